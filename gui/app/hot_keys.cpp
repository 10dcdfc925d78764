/*
 * Picks access letters for tab names and matches key presses to accelerator entries.
 * AssignTabMnemonics runs the label functions in a fixed order over working copies of the names:
 * blank the letters that cannot serve, hand out letters found in a single name, then share out the
 * rest. BuildTabHotKeyTable turns the letters into Alt entries of a CHotKeyTable, whose Translate
 * finds the entry for a key press through Match and VirtualKeyOf. A table is filled by its
 * constructor and not changed later; entries_ and handlers_ run in parallel, so an entry added
 * needs its handler slot, even a null one.
 */
#include "app/hot_keys.h"

#include <QFile>
#include <QKeyEvent>

#include "app/resources.h"

namespace nvx {

namespace {

constexpr int kTabCommandBase = 30000;
constexpr int kDefaultTable = 10;

// Characters that never become keys: the digits, the punctuation a tab
// name may hold, and the backslash.
const QString kNeverKeys = QStringLiteral("0123456789~`|!@#$%^&*()_-+=[]{}<>,.?;:'/\"\\");

// Two blanks compare equal as well, so callers that search for a letter test for ' ' themselves.
bool SameLetter(QChar a, QChar b) { return a.toUpper() == b.toUpper(); }

struct KeyMap {
    int qtKey;
    uint16_t vk;
};
constexpr KeyMap kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Return, 0x0D},
    {Qt::Key_Enter, 0x0D},     {Qt::Key_Escape, 0x1B},   {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},     {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
};

}  // namespace

// Letters and digits have the same code in Qt as in the virtual keys and pass through; function
// keys are computed from F1, so F5 gives 0x70 + 4 = 0x74; the rest go through kKeys.
uint16_t VirtualKeyOf(const QKeyEvent* event) {
    if (!event) return 0;
    const int k = event->key();
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return static_cast<uint16_t>(k);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint16_t>(0x70 + (k - Qt::Key_F1));
    for (const KeyMap& m : kKeys)
        if (m.qtKey == k) return m.vk;
    return 0;
}

CHotKeyTable::CHotKeyTable() { LoadFromResource(kDefaultTable); }

CHotKeyTable::CHotKeyTable(int resourceId) { LoadFromResource(resourceId); }

CHotKeyTable::CHotKeyTable(const uint16_t* keys, const int* commands,
                           const QList<HotKeyHandler>& handlers, int count) {
    FillEntries(keys, commands, handlers, count);
}

CHotKeyTable::CHotKeyTable(bool fromResource, const uint16_t* keys, const int* commands,
                           const QList<HotKeyHandler>& handlers, int count) {
    if (fromResource)
        LoadFromResource(kDefaultTable);
    else
        FillEntries(keys, commands, handlers, count);
}

// The count must lie between 1 and the number of entries; otherwise the table stays empty and
// GetHandle gives null. A short handler list is filled up with null.
CHotKeyTable::CHotKeyTable(const QList<ACCEL>& entries, const QList<HotKeyHandler>& handlers,
                           int count) {
    if (count <= 0 || count > entries.size()) return;
    entries_ = entries.mid(0, count);
    for (int i = 0; i < count; ++i) handlers_.append(i < handlers.size() ? handlers[i] : nullptr);
    valid_ = true;
}

void CHotKeyTable::FillEntries(const uint16_t* keys, const int* commands,
                               const QList<HotKeyHandler>& handlers, int count) {
    if (count <= 0) return;
    if (keys && commands) {
        for (int i = 0; i < count; ++i) {
            ACCEL a;
            a.fVirt = FVIRTKEY | FALT;
            a.key = keys[i];
            // Commands are kept in 16 bits, and the lookups cut their argument the same way, so a
            // larger number still finds its entry.
            a.cmd = static_cast<uint16_t>(commands[i] & 0xFFFF);
            entries_.append(a);
            handlers_.append(i < handlers.size() ? handlers[i] : nullptr);
        }
    }
    valid_ = true;
}

// Either early return leaves valid_ false. Once the file is open the table counts as valid, even
// when no line of it yields an entry.
void CHotKeyTable::LoadFromResource(int resourceId) {
    fromResource_ = true;
    const ResourceModule* m = FindResourceModule(GetResourceModuleName());
    if (!m) return;
    QFile f(QStringLiteral(":/nvx/%1/accel/%2.txt").arg(m->name).arg(resourceId));
    if (!f.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QList<QByteArray> parts = raw.trimmed().split(' ');
        // Exactly one blank must stand between the parts, since a second one adds an empty part
        // and the line is skipped. The '#' test is for comment lines that happen to have three
        // words.
        if (parts.size() != 3 || raw.trimmed().startsWith('#')) continue;
        bool ok1 = false, ok2 = false, ok3 = false;
        ACCEL a;
        // Base 0 accepts hexadecimal as well as decimal: "0x11 0x43 100" is Alt (0x10) with a
        // virtual key (0x01), the letter C and command 100.
        a.fVirt = static_cast<uint8_t>(parts[0].toInt(&ok1, 0));
        a.key = static_cast<uint16_t>(parts[1].toInt(&ok2, 0));
        a.cmd = static_cast<uint16_t>(parts[2].toInt(&ok3, 0));
        if (ok1 && ok2 && ok3) {
            entries_.append(a);
            handlers_.append(nullptr);
        }
    }
    valid_ = true;
}

const ACCEL* CHotKeyTable::FindCommand(int command) const {
    // The static record serves every table, so a pointer from an earlier call shows the newer
    // entry after the next hit; copy the record to keep it.
    static ACCEL shared;
    if (!valid_ || fromResource_) return nullptr;
    for (const ACCEL& a : entries_)
        if (a.cmd == static_cast<uint16_t>(command)) {
            shared = a;
            return &shared;
        }
    return nullptr;
}

HotKeyHandler CHotKeyTable::FindHandler(int command) const {
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i].cmd == static_cast<uint16_t>(command)) return handlers_.value(i);
    return nullptr;
}

// Returns the handler's own result, so 0 can also come from a handler that ran.
int CHotKeyTable::DispatchCommand(int command) const {
    HotKeyHandler h = FindHandler(command);
    return h ? h(static_cast<uint16_t>(command)) : 0;
}

// Unlike DispatchCommand this reports the match, not the handler's result: a matching entry
// without a handler still gives 1.
int CHotKeyTable::Translate(const QKeyEvent* event) const {
    HotKeyHandler handler = nullptr;
    const ACCEL* a = Match(event, &handler);
    if (!a) return 0;
    if (handler) handler(a->cmd);
    return 1;
}

// The first matching entry wins, so in a tab's table the base entries go before the tab letters.
// The pointer returned leads into the table and lasts as long as the table does.
const ACCEL* CHotKeyTable::Match(const QKeyEvent* event, HotKeyHandler* handler) const {
    if (handler) *handler = nullptr;
    if (!valid_ || !event) return nullptr;
    const uint16_t vk = VirtualKeyOf(event);
    if (vk == 0) return nullptr;
    // FVIRTKEY is set from the start, so an entry without that flag matches no key press.
    uint8_t mods = FVIRTKEY;
    const Qt::KeyboardModifiers m = event->modifiers();
    if (m & Qt::AltModifier) mods |= FALT;
    if (m & Qt::ControlModifier) mods |= FCONTROL;
    if (m & Qt::ShiftModifier) mods |= FSHIFT;
    for (int i = 0; i < entries_.size(); ++i) {
        const ACCEL& a = entries_[i];
        // The modifiers must agree exactly: Alt+C gives 0x11 and does not match an entry for
        // Alt+Shift+C, which is 0x15.
        if (a.key != vk || (a.fVirt & (FVIRTKEY | FALT | FCONTROL | FSHIFT)) != mods) continue;
        if (handler) *handler = handlers_.value(i);
        return &a;
    }
    return nullptr;
}

int CHotKeyTable::TranslateWith(const CHotKeyTable* table, const QKeyEvent* event) {
    return table ? table->Translate(event) : 0;
}

QChar GetMnemonicChar(const QString& label) {
    const qsizetype amp = label.indexOf('&');
    // A blank stands for "no mnemonic", also when the '&' is the last character.
    if (amp < 0 || amp + 1 >= label.size()) return ' ';
    return label.at(amp + 1);
}

// With the menu label "&File", "TRANSFER" becomes "TRANS ER"; blanking instead of removing keeps
// the positions.
void RemoveTakenMnemonics(int m, const QStringList& fixedLabels, int n, QStringList& labels) {
    for (int f = 0; f < m && f < fixedLabels.size(); ++f) {
        const QChar taken = GetMnemonicChar(fixedLabels[f]);
        if (taken == ' ') continue;
        for (int i = 0; i < n && i < labels.size(); ++i)
            for (QChar& c : labels[i])
                if (SameLetter(c, taken)) c = ' ';
    }
}

// Keeps the first occurrence of a letter within its own name and blanks the later ones: "BOOK"
// becomes "BO K".
void RemoveRepeatedLetters(int n, QStringList& labels) {
    for (int i = 0; i < n && i < labels.size(); ++i) {
        QString& s = labels[i];
        const QString original = s;
        for (qsizetype j = 1; j < s.size(); ++j)
            for (qsizetype k = 0; k < j; ++k)
                if (SameLetter(original.at(k), original.at(j))) {
                    s[j] = ' ';
                    break;
                }
    }
}

// The set must hold its letters in upper case, because the label's character is raised before the
// search.
void RemoveLettersInSet(int n, QStringList& labels, const QString& set) {
    for (int i = 0; i < n && i < labels.size(); ++i)
        for (QChar& c : labels[i])
            if (set.contains(c.toUpper())) c = ' ';
}

int LetterUsedElsewhere(int n, const QStringList& labels, QChar c, int own) {
    for (int i = 0; i < n && i < labels.size(); ++i) {
        if (i == own) continue;
        for (QChar d : labels[i])
            if (d != ' ' && SameLetter(d, c)) return 1;
    }
    return 0;
}

void RemoveBlanks(QString& label) { label.remove(' '); }

void RemoveBlanksAll(int n, QStringList& labels) {
    for (int i = 0; i < n && i < labels.size(); ++i) RemoveBlanks(labels[i]);
}

// Gives each name its first letter that stands in no other name: for "CARD" and "CASH" the keys
// are R and S. The labels are not altered here, so two names cannot get the same key; a name
// without such a letter keeps the blank key it came with.
void AssignMnemonics(int n, QStringList& labels, QList<QChar>& keys) {
    for (int i = 0; i < n && i < labels.size() && i < keys.size(); ++i)
        for (QChar c : labels[i])
            if (c != ' ' && !LetterUsedElsewhere(n, labels, c, i)) {
                keys[i] = c;
                break;
            }
}

// Names with few letters choose first, as they have the least choice. Two names "CASH" show the
// rest: the first takes C, which is blanked in the second, and that one takes A.
void AssignFromRemaining(int n, QList<QChar>& keys, QStringList& labels) {
    struct NVXKEY {
        int index;
        int length;
        QString text;
        QChar key;
    };
    QList<NVXKEY> records;
    for (int i = 0; i < n && i < labels.size() && i < keys.size(); ++i)
        records.append({i, static_cast<int>(labels[i].size()), labels[i], keys[i]});
    // Shortest first; records of equal length keep their order.
    for (qsizetype i = 0; i < records.size(); ++i)
        for (qsizetype b = records.size() - 1; b > i; --b)
            if (records[b].length < records[b - 1].length) records.swapItemsAt(b, b - 1);
    for (qsizetype r = 0; r < records.size(); ++r) {
        NVXKEY& rec = records[r];
        if (rec.key != ' ') continue;
        QChar chosen = ' ';
        for (QChar c : rec.text)
            if (c != ' ') {
                chosen = c;
                break;
            }
        // All its letters are gone: the name keeps a blank key and later gets no marker.
        if (chosen == ' ') continue;
        rec.key = chosen;
        rec.text.fill(' ');
        for (qsizetype later = r + 1; later < records.size(); ++later)
            for (QChar& c : records[later].text)
                if (SameLetter(c, chosen)) c = ' ';
    }
    // The records were sorted, so the stored index leads each result back to its own name.
    for (const NVXKEY& rec : records) {
        labels[rec.index] = rec.text;
        keys[rec.index] = rec.key;
    }
}

void InsertMnemonicMarkers(int n, QStringList& labels, const QList<QChar>& keys) {
    for (int i = 0; i < n && i < labels.size() && i < keys.size(); ++i) {
        if (keys[i] == ' ') continue;
        for (qsizetype p = 0; p < labels[i].size(); ++p)
            if (SameLetter(labels[i].at(p), keys[i])) {
                labels[i].insert(p, '&');
                // Leaving the loop is essential: the insertion moves the letter to p + 1, where it
                // would match again and get another '&' without end.
                break;
            }
    }
}

// With the menu "&File", the tabs "Cash" and "Fees" lose F, get the keys C and E and come back as
// "&CASH" and "F&EES".
void AssignTabMnemonics(const QStringList& menuLabels, QStringList& tabNames, QList<QChar>& keys) {
    const int n = static_cast<int>(tabNames.size());
    keys = QList<QChar>(n, ' ');
    for (QString& name : tabNames) name = name.toUpper();
    QStringList display = tabNames;
    RemoveTakenMnemonics(static_cast<int>(menuLabels.size()), menuLabels, n, tabNames);
    RemoveRepeatedLetters(n, tabNames);
    RemoveLettersInSet(n, tabNames, kNeverKeys);
    // A '&' of the name itself would otherwise look like a marker in the finished label.
    RemoveLettersInSet(n, display, QStringLiteral("&"));
    AssignMnemonics(n, tabNames, keys);
    // Names that have a key are emptied, and the blanks of the others removed, so that the lengths
    // sorted next count usable letters.
    for (int i = 0; i < n; ++i)
        if (keys[i] != ' ') tabNames[i].fill(' ');
    RemoveBlanksAll(n, tabNames);
    AssignFromRemaining(n, keys, tabNames);
    tabNames = display;
    InsertMnemonicMarkers(n, tabNames, keys);
}

// The caller owns the new table. It does not count as loaded even when the base was, so
// FindCommand works on it. With no base entries and no keys the count is 0 and the table has no
// handle.
CHotKeyTable* BuildTabHotKeyTable(const CHotKeyTable* base, const QList<QChar>& keys,
                                  HotKeyHandler handler) {
    QList<ACCEL> entries;
    if (base && base->GetHandle()) entries = *base->GetHandle();
    for (int i = 0; i < keys.size(); ++i) {
        ACCEL a;
        a.fVirt = FVIRTKEY | FALT;
        a.key = keys[i].toUpper().unicode();
        a.cmd = static_cast<uint16_t>(kTabCommandBase + i);
        entries.append(a);
    }
    QList<HotKeyHandler> handlers(entries.size(), handler);
    return new CHotKeyTable(entries, handlers, static_cast<int>(entries.size()));
}

}  // namespace nvx
