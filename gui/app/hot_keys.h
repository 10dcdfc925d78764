// Generated accelerators and mnemonics. The transaction tabs are built from
// the form definitions at run time, so their names carry no hand-picked
// access keys: every tab name of a payment type gets a letter of its own
// that clashes neither with another tab name nor with the letters of the
// main menu bar, underlined ("&" before it), and Alt with that letter
// selects the tab.
//
// CHotKeyTable holds one accelerator table: loaded from the bundle
// (accel/<id>.txt, one "flags key command" a line) or made from entries, each
// entry with the handler that runs its command.
#pragma once
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class QKeyEvent;

namespace nvx {

// Flags of an accelerator entry.
enum AccelFlags : uint8_t { FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };

struct ACCEL {
    uint8_t fVirt = 0;
    uint16_t key = 0;  // virtual key: the upper-case letter or digit itself, VK_F1 0x70 ...
    uint16_t cmd = 0;
};

using HotKeyHandler = int (*)(uint16_t command);

class CHotKeyTable {
  public:
    // Accelerator table 10 of the bundle.
    CHotKeyTable();
    // That accelerator table of the bundle.
    explicit CHotKeyTable(int resourceId);
    // Entries Alt + key i with command i and handler i.
    CHotKeyTable(const uint16_t* keys, const int* commands, const QList<HotKeyHandler>& handlers,
                 int count);
    CHotKeyTable(bool fromResource, const uint16_t* keys, const int* commands,
                 const QList<HotKeyHandler>& handlers, int count);
    // The entries as given, with their own flags.
    CHotKeyTable(const QList<ACCEL>& entries, const QList<HotKeyHandler>& handlers, int count);
    CHotKeyTable(const CHotKeyTable&) = delete;
    CHotKeyTable& operator=(const CHotKeyTable&) = delete;

    // The table, or null when loading or making it failed.
    const QList<ACCEL>* GetHandle() const { return valid_ ? &entries_ : nullptr; }
    bool IsFromResource() const { return fromResource_; }
    int Count() const { return static_cast<int>(entries_.size()); }

    // A copy of the first entry with the command (null for none or for a
    // loaded table); the record is shared by all calls.
    const ACCEL* FindCommand(int command) const;
    HotKeyHandler FindHandler(int command) const;
    // Runs the command's handler; 0 when it has none.
    int DispatchCommand(int command) const;
    // 1 when the key press matches an entry: its handler has then run.
    int Translate(const QKeyEvent* event) const;
    // The entry the key press matches (and its handler, null for a loaded
    // table), or null; nothing runs.
    const ACCEL* Match(const QKeyEvent* event, HotKeyHandler* handler = nullptr) const;
    static int TranslateWith(const CHotKeyTable* table, const QKeyEvent* event);

  private:
    void LoadFromResource(int resourceId);
    void FillEntries(const uint16_t* keys, const int* commands,
                     const QList<HotKeyHandler>& handlers, int count);

    QList<ACCEL> entries_;
    QList<HotKeyHandler> handlers_;
    bool fromResource_ = false;
    bool valid_ = false;
};

// The virtual key of a key press (letters upper-case, digits, function and
// movement keys); 0 for a key without one.
uint16_t VirtualKeyOf(const QKeyEvent* event);

// Letter operations over labels. Blanking a character replaces it by a
// blank; letters are compared on their upper-case forms.
QChar GetMnemonicChar(const QString& label);
void RemoveTakenMnemonics(int m, const QStringList& fixedLabels, int n, QStringList& labels);
void RemoveRepeatedLetters(int n, QStringList& labels);
void RemoveLettersInSet(int n, QStringList& labels, const QString& set);
int LetterUsedElsewhere(int n, const QStringList& labels, QChar c, int own);
void RemoveBlanks(QString& label);
void RemoveBlanksAll(int n, QStringList& labels);
void AssignMnemonics(int n, QStringList& labels, QList<QChar>& keys);
void AssignFromRemaining(int n, QList<QChar>& keys, QStringList& labels);
void InsertMnemonicMarkers(int n, QStringList& labels, const QList<QChar>& keys);

// The whole assignment for one payment type: the menu bar's labels (with
// their "&"), the tab names in definition order. The names come back upper
// case with their markers, keys one letter (or a blank) per name.
void AssignTabMnemonics(const QStringList& menuLabels, QStringList& tabNames, QList<QChar>& keys);

// A payment tab's table: the entries of the base table first, unchanged,
// then Alt + key n with command 30000 + n for each tab; every entry runs the
// handler.
CHotKeyTable* BuildTabHotKeyTable(const CHotKeyTable* base, const QList<QChar>& keys,
                                  HotKeyHandler handler);

}  // namespace nvx
