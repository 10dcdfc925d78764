// The bases of the program's dialogs and setup pages, and the one
// application-wide key filter.
//
// Every dialog derives from NXDialog, every setup page from NXPropertyPage,
// the setup sheet is an NXPropertySheet. A dialog is built from its
// template in the bundle (or, for the entry pages, from one made in code)
// and addressed by control ids. The bases give every dialog the view's
// generated hot keys (Alt and a tab's letter) and fixed accelerator tables,
// tell the form view about commands and edit changes, and forward
// accelerator commands from 30000 up to the view.
//
// Keys: KeyRouter is installed once on the application. For a key press it
// first applies the program's routing rules (which keys go straight to the
// focused control: arrows in lists, Enter in a combo box ...), then offers
// the key to every KeyTranslator from the focused widget up through its
// parents (a dialog, the view, the main frame) until one takes it. It also
// claims such keys before Qt's own shortcuts (tab-bar and menu mnemonics)
// can, so that one table decides what a key does.
#pragma once
#include <QDialog>
#include <QObject>
#include <QTabWidget>

#include "app/dialog_template.h"

class QKeyEvent;

namespace nvx {

class CCustomToolTipCtrl;

class CHotKeyTable;
struct ACCEL;

// A window that turns keys into commands.
class KeyTranslator {
  public:
    virtual ~KeyTranslator() = default;
    // With execute false only says whether the key would be taken.
    virtual bool TranslateKey(QKeyEvent* event, bool execute) = 0;
};

// Offers the key to a table on behalf of a window: a matched entry with a
// handler runs the handler; one without is delivered to the window's
// command handler with notification code 1.
bool TranslateWithTable(const CHotKeyTable* table, QKeyEvent* event, bool execute,
                        const std::function<void(int command)>& deliver);

// What the program's routing does with a key press before any table sees
// it (the focused widget given).
enum class KeyRoute { Pass, Base };
KeyRoute RouteKey(const QKeyEvent* event, const QWidget* focus);

// Centres a window on its owner's window and keeps it whole on the owner's
// screen (its frame and title bar included): centred on a small or
// far-placed main window it would hang over the screen's edge.
void CentreOnOwner(QWidget* window);

class KeyRouter : public QObject {
    Q_OBJECT
  public:
    // Installs the router on the application (once).
    static void Install();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class NXDialog : public QDialog, public KeyTranslator {
    Q_OBJECT
  public:
    // Notification codes of a command.
    enum {
        kClicked = 0,
        kAccelerator = 1,
        kSetFocus = 0x100,
        kKillFocus = 0x200,
        kChange = 0x300,
        kUpdate = 0x400
    };
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    // A dialog on that template of the bundle; modal is the starting value
    // of the modal flag (DoModal sets it, Create clears it).
    NXDialog(int templateId, QWidget* parent, bool modal);
    // A dialog whose controls are made in code (the entry pages).
    explicit NXDialog(QWidget* parent = nullptr);

    // Makes the dialog's window modeless on the template; false when the
    // template cannot be found.
    bool Create(int templateId, QWidget* parent);
    // Runs the dialog modally; IDOK, IDCANCEL or the value given to
    // EndDialog.
    virtual int DoModal();
    void EndDialog(int result) { done(result); }

    int TemplateId() const { return m_nTemplateId; }
    bool IsModalFlag() const { return m_bModal; }
    QWidget* GetDlgItem(int id) const;

    bool TranslateKey(QKeyEvent* event, bool execute) override;

  protected:
    // Called once the controls exist, before the dialog shows.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // A command of a control or an accelerator: tells the view, forwards
    // accelerator commands from 30000 up to it, and hands the rest to
    // OnDialogCommand; true when it was handled.
    virtual bool OnCommand(int id, int code);
    virtual bool OnDialogCommand(int id, int code);
    // Makes a control of the template; null for the standard one.
    virtual QWidget* CreateControl(const DlgItem& item, QWidget* parent);

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    // The bases' own ends of OK and Cancel.
    void BaseOK() { QDialog::accept(); }
    void BaseCancel() { QDialog::reject(); }

    int m_nTemplateId = 0;
    bool m_bModal = false;
    // The dialog's tool tip, made once its controls are in (owned by the
    // dialog as a child object).
    CCustomToolTipCtrl* m_pToolTip = nullptr;

  private:
    bool BuildControls();
    void WireControl(QWidget* w);
    bool m_bBuilt = false;
};

// A page of the setup sheet.
class NXPropertyPage : public QWidget, public KeyTranslator {
    Q_OBJECT
  public:
    NXPropertyPage(int templateId, int captionId, bool modal, QWidget* parent = nullptr);

    int TemplateId() const { return m_nTemplateId; }
    // The page's accelerator table: 13, 12 or 14 for the device, substation
    // and clock pages, 11 for any other.
    static int AcceleratorTableFor(int templateId);
    // The control an accelerator command of a page focuses.
    static int AcceleratorTarget(int command);
    // Gives the focus to that control of the page when it exists and is
    // enabled.
    static void FocusAcceleratorTarget(QWidget* page, int command);

    bool TranslateKey(QKeyEvent* event, bool execute) override;
    virtual bool OnInitDialog();
    // An accelerator focuses its control; a click or an edit's change goes
    // to OnPageCommand.
    virtual bool OnCommand(int id, int code);
    // The sheet shows the page; false keeps the sheet where it was.
    virtual bool OnSetActive() { return true; }
    // The sheet leaves the page (another page, or OK); false keeps it
    // there, the page having told the clerk why.
    virtual bool OnKillActive() { return true; }
    // The sheet's OK, after the page in front was left.
    virtual void OnOK() {}

    // Makes the page's controls from its template (once) and wires clicks
    // and edit changes to OnCommand; false when the template is missing.
    bool BuildControls();
    QWidget* GetDlgItem(int id) const;
    // The template's caption, the page's tab text.
    QString Caption() const { return m_strCaption; }

    // Makes the page's tool tip once its controls are in.
    void CreateToolTips();

  protected:
    virtual bool OnPageCommand(int /*id*/, int /*code*/) { return false; }

    int m_nTemplateId = 0;
    bool m_bModal = true;
    CCustomToolTipCtrl* m_pToolTip = nullptr;
    QString m_strCaption;
    bool m_bBuilt = false;
};

// The setup sheet: its pages as tabs.
class NXPropertySheet : public QDialog, public KeyTranslator {
    Q_OBJECT
  public:
    NXPropertySheet(const QString& caption, QWidget* parent, int firstPage = 0);
    void AddPage(NXPropertyPage* page, const QString& title);
    NXPropertyPage* GetActivePage() const;
    // Shows the page at that index when the page in front may be left.
    bool SetActivePage(int index);
    int DoModal();

    bool TranslateKey(QKeyEvent* event, bool execute) override;

  protected:
    // OK: the page in front must let itself be left; then every page takes
    // its values, in page order.
    void accept() override;

  private:
    void OnTabChanged(int index);
    QTabWidget* m_pages;
    int m_nFirstPage = 0;
    int m_nActive = -1;
    bool m_bReverting = false;
};

}  // namespace nvx
