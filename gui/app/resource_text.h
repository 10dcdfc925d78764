// CResourceText: the short labels and long help texts of fields,
// transactions, dialog controls and menu commands. A key (a field tag's
// message id, a transaction code's message id, a control, template or
// command id) leads through index table 9001, then 9000, to a short-text and
// a long-help message; a key in neither gives the empty texts 17208 and
// 27204. Tool tips, the help list, the menu help and the field help dialog
// all go through it.
#pragma once
#include <QString>

class QListWidget;

namespace nvx {

struct ResourceModule;

// What the provider asks of the form view to map a generated control or
// dialog to its key. The view registers itself; without a view the
// generated ids map to the empty short text.
class TextKeySource {
  public:
    virtual ~TextKeySource() = default;
    // The tag of the field whose label or control has this id ("" if none).
    virtual QString GetFieldTagForControl(int controlId) = 0;
    // The code of the transaction whose entry dialog has this id ("" if none).
    virtual QString GetTransactionCodeForDialog(int dialogId) = 0;
    // The key of a control whose tag has no help of its own: -5 for the item
    // button of a line-item grid, else 17208.
    virtual int GetTextKeyForWindow(int controlId) = 0;
};
void SetActiveTextKeySource(TextKeySource* source);
TextKeySource* ActiveTextKeySource();

class CResourceText {
  public:
    enum Kind { LongHelp = 1, ShortText = 2 };
    static constexpr int kEmptyShortText = 17208;
    static constexpr int kEmptyLongHelp = 27204;

    // A provider on the named bundle, which must already be registered; on a
    // bundle that is not, every text is empty and no table is found.
    explicit CResourceText(const QString& moduleName);
    ~CResourceText();

    // A text of the bundle's string table, at most 1023 characters.
    QString LoadText(int id) const;
    // LoadText followed by blanks up to 4095 characters.
    QString LoadTextPadded(int id) const;
    // A message of the message table: "%." reads as a period and "%" before
    // any other non-digit as that character; at most 4095 characters; an id
    // the table lacks gives the empty text.
    QString FormatMessageText(int messageId) const;

    // The message id of that kind for a key: table 9001 first, then 9000,
    // then 27204 (long help) or 17208 (any other kind).
    int GetMessageId(int key, int kind) const;
    // The id of that kind from one table; 0 when the key is absent or the
    // table does not begin with its marker. Table 9000 compares keys and
    // reads ids on their low 16 bits.
    int LookupTable9001(int key, int kind) const;
    int LookupTable9000(int key, int kind) const;

    void GetShortText(QString& out, int key) const { out = GetText(key, ShortText); }
    void GetHelpText(QString& out, int key) const { out = GetText(key, LongHelp); }
    QString GetText(int key, int kind) const;

    // The first line of a message text, without its carriage return.
    static QString GetFirstLine(const QString& text);
    static void SetFirstLine(const QString& text, QString* out);

    // The message id in 30000..30410 whose first line is the tag (case
    // matters; the lowest first); 17208 when none.
    int FindFieldTagId(const QString& tag) const;
    // The message id in 30500..30566 whose first line is the code; 17208
    // when none.
    int FindTransactionCodeId(const QString& code) const;

    // The key of a control: generated field controls (3200..4199) by their
    // field's tag, entry dialogs (3000..3199) by their transaction's code,
    // any other id itself.
    int MapControlId(int controlId) const;
    int MapFieldControlId(int controlId) const;
    int MapDialogId(int dialogId) const;
    int GetFieldFallbackKey(int controlId) const;
    static int GetInstallmentDialogKey(int tool) { return tool == 1 ? 5021 : 5020; }

    // The command whose help a popup menu titled with this text shows (the
    // title without "&" against strings 16304..16306), else 0.
    int MenuTextToCommand(const QString& menuText) const;

    // The list emptied, then one line per line of the text (a text that ends
    // with a line end adds no empty last line).
    static void FillListBox(const QString& text, QListWidget* list);
    void FillListBoxFromMessage(int messageId, QListWidget* list) const;

  private:
    const ResourceModule* module_;
};

// The same through a provider made for the call on the program's bundle.
void GetShortTextFor(QString& out, int key);
void GetHelpTextFor(QString& out, int key);
void GetTextFor(QString& out, int key, int kind);

}  // namespace nvx
