/*
 * Turns a key into display text in two steps: the bundle's index tables lead from the key to a
 * message id, and that message is then unescaped and cut to length. Generated control ids need a
 * step before that: the registered form view names the tag or code behind the id, and a search for
 * the message with that first line gives the key. The view is one pointer shared by all providers,
 * so the mapping depends on which view is registered at the time of the call. A provider holds a
 * bare pointer into the registered bundle and must not outlive its registration.
 */
#include "app/resource_text.h"

#include <QListWidget>

#include "app/resources.h"
#include "app/split_array.h"

namespace nvx {

namespace {

// The view is not owned here: it must stay alive while registered, and null must be set before it
// is destroyed.
TextKeySource*& KeySource() {
    static TextKeySource* source = nullptr;
    return source;
}

constexpr int kLoadTextLimit = 1023;
constexpr int kFormatLimit = 4095;
constexpr int kFieldTagFirst = 30000;
constexpr int kFieldTagLast = 30410;
constexpr int kCodeFirst = 30500;
constexpr int kCodeLast = 30566;

// Reads the low 16 bits as a signed number, so 65531 and -5 both give -5 and a key kept as an
// unsigned word still matches its negative form.
int Low16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

}  // namespace

void SetActiveTextKeySource(TextKeySource* source) { KeySource() = source; }
TextKeySource* ActiveTextKeySource() { return KeySource(); }

CResourceText::CResourceText(const QString& moduleName) : module_(FindResourceModule(moduleName)) {}

CResourceText::~CResourceText() { module_ = nullptr; }

QString CResourceText::LoadText(int id) const {
    if (!module_) return QString();
    return module_->strings.value(id).left(kLoadTextLimit);
}

QString CResourceText::LoadTextPadded(int id) const {
    return LoadText(id).leftJustified(kFormatLimit, ' ');
}

QString CResourceText::FormatMessageText(int messageId) const {
    if (!module_) return QString();
    const QString raw = module_->messages.value(messageId);
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QChar c = raw.at(i);
        // "%" before a digit stays with the digit, so inserts survive: "5%% of %1" becomes "5% of
        // %1". A lone "%" at the end is kept as well.
        if (c == '%' && i + 1 < raw.size() && !raw.at(i + 1).isDigit()) {
            out.append(raw.at(++i));
            continue;
        }
        out.append(c);
    }
    return out.left(kFormatLimit);
}

int CResourceText::LookupTable9001(int key, int kind) const {
    if (!module_ || !module_->table9001.valid) return 0;
    // The first record with the key decides. If its id is 0, GetMessageId takes it as not found
    // and goes on to table 9000.
    for (const HelpRecord& r : module_->table9001.records)
        if (r.key == key) return kind == LongHelp ? r.longHelp : r.shortText;
    return 0;
}

int CResourceText::LookupTable9000(int key, int kind) const {
    if (!module_ || !module_->table9000.valid) return 0;
    const int k = Low16(key);
    for (const HelpRecord& r : module_->table9000.records)
        if (Low16(r.key) == k) return (kind == LongHelp ? r.longHelp : r.shortText) & 0xFFFF;
    return 0;
}

int CResourceText::GetMessageId(int key, int kind) const {
    if (int id = LookupTable9001(key, kind)) return id;
    if (int id = LookupTable9000(key, kind)) return id;
    return kind == LongHelp ? MessageId(kEmptyLongHelp) : MessageId(kEmptyShortText);
}

QString CResourceText::GetText(int key, int kind) const {
    return FormatMessageText(GetMessageId(key, kind));
}

QString CResourceText::GetFirstLine(const QString& text) {
    qsizetype i = text.indexOf('\n');
    if (i < 0) return text;
    if (i == 0) return QString();
    // The cut takes the character before the line feed too, so the text must use CR LF, as
    // MessageFromText makes it: "ab\r\ncd" has its line feed at 3 and gives "ab".
    return text.left(i - 1);
}

void CResourceText::SetFirstLine(const QString& text, QString* out) {
    if (!out) return;
    out->clear();
    *out = GetFirstLine(text);
}

int CResourceText::FindFieldTagId(const QString& tag) const {
    // Each call formats up to 411 messages until one matches, so keep it out of tight loops.
    for (int id = kFieldTagFirst; id <= kFieldTagLast; ++id)
        if (GetFirstLine(FormatMessageText(id)) == tag) return id;
    return kEmptyShortText;
}

int CResourceText::FindTransactionCodeId(const QString& code) const {
    for (int id = kCodeFirst; id <= kCodeLast; ++id)
        if (GetFirstLine(FormatMessageText(id)) == code) return id;
    return kEmptyShortText;
}

int CResourceText::MapFieldControlId(int controlId) const {
    TextKeySource* view = KeySource();
    if (!view) return kEmptyShortText;
    return FindFieldTagId(view->GetFieldTagForControl(controlId));
}

int CResourceText::MapDialogId(int dialogId) const {
    TextKeySource* view = KeySource();
    if (!view) return kEmptyShortText;
    return FindTransactionCodeId(view->GetTransactionCodeForDialog(dialogId));
}

int CResourceText::GetFieldFallbackKey(int controlId) const {
    TextKeySource* view = KeySource();
    return view ? view->GetTextKeyForWindow(controlId) : kEmptyShortText;
}

int CResourceText::MapControlId(int controlId) const {
    if (controlId >= 3200 && controlId <= 4199) {
        // Only field controls have a second source: when the tag leads to no message, the view's
        // own key is used, such as -5. An entry dialog without a match stays at 17208.
        int key = MapFieldControlId(controlId);
        return key == kEmptyShortText ? GetFieldFallbackKey(controlId) : key;
    }
    if (controlId >= 3000 && controlId <= 3199) return MapDialogId(controlId);
    return controlId;
}

int CResourceText::MenuTextToCommand(const QString& menuText) const {
    const QString text = RemoveChar('&', menuText);
    if (text == LoadText(StringId(16304))) return 31910;
    if (text == LoadText(StringId(16305))) return 31813;
    if (text == LoadText(StringId(16306))) return 31814;
    return 0;
}

void CResourceText::FillListBox(const QString& text, QListWidget* list) {
    if (!list) return;
    list->clear();
    QString rest = text;
    // For "a\r\n\r\nb" the passes add "a", then an empty item (the line feed is at 1, so nothing
    // is left before the carriage return), then "b".
    while (!rest.isEmpty()) {
        qsizetype lf = rest.indexOf('\n');
        if (lf < 0) {
            list->addItem(rest);
            break;
        }
        // The character before the line feed is the line's carriage return.
        list->addItem(lf == 0 ? QString() : rest.left(lf - 1));
        rest = rest.mid(lf + 1);
    }
}

void CResourceText::FillListBoxFromMessage(int messageId, QListWidget* list) const {
    FillListBox(FormatMessageText(messageId), list);
}

void GetShortTextFor(QString& out, int key) {
    // The provider is made anew for each call, so it finds the bundle registered at that moment.
    CResourceText(GetResourceModuleName()).GetShortText(out, key);
}
void GetHelpTextFor(QString& out, int key) {
    CResourceText(GetResourceModuleName()).GetHelpText(out, key);
}
void GetTextFor(QString& out, int key, int kind) {
    out = CResourceText(GetResourceModuleName()).GetText(key, kind);
}

}  // namespace nvx
