// CNVXgui32View: the one view of norvalex, on template 5033. It carries a
// tab control per payment type (credit, debit, check) whose tabs are the
// transactions of that payment type, the page area where the selected
// transaction's entry page lies, the response panel, the Send, Clear, help
// and list buttons, the help list and the mode line. It owns the form model
// built at start from the form definitions, the engine's paths and card
// types, the accelerator tables of the tabs, and the focus ring the keys
// move over.
//
// Seams for what comes later: an entry page is the TransactionInfo's
// entryDialog, laid at PageArea(); the key commands are the table of
// HandleKeyCommand; the transaction lists are the search's CDynamicListCtrl
// on the template's places; panels have their places and no widget yet.
#pragma once
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "addons/purchase_db.h"
#include "app/dialog_base.h"
#include "app/focus_ring.h"
#include "app/hot_keys.h"
#include "app/list_ctrl_ex.h"
#include "app/resource_text.h"
#include "app/tool_tips.h"
#include "app/view_link.h"
#include "forms/card_records.h"
#include "forms/card_swipe.h"
#include "forms/form_definitions.h"
#include "forms/form_model.h"

class QLabel;
class QFrame;

namespace nvx {

class CDynamicListCtrl;
class CMainFrame;
class TransactionDialog;
class CMuResponse;
class CTabCtrl;
class NVXInfoBox;
class CNVXgui32App;

// Whether an engine status text is one for the clerk (not a prompt of the
// engine's character-mode screens).
bool IsClerkStatusText(const QString& text);

class CNVXgui32View : public QWidget, public ViewLink, public KeyTranslator, public TextKeySource {
    Q_OBJECT
  public:
    // Control ids of the form.
    enum {
        IDC_SEND = 6410,
        IDC_CLEAR = 6409,
        IDC_SHOWHELP = 6411,
        IDC_SHOWLIST = 6412,
        IDC_HELPLIST = 6404,
        IDC_LISTCREDIT = 6400,
        IDC_LISTDEBIT = 6401,
        IDC_LISTCHECK = 6402,
        IDC_LISTINSTALLMENTS = 6403,
        IDC_LISTLINEITEMS = 6414,
        IDC_TABCREDIT = 6405,
        IDC_TABDEBIT = 6406,
        IDC_TABCHECK = 6407,
        IDC_TABINSTALLMENTS = 6408,
        IDC_SELECTPROMPT = 6416,
        IDC_MODELINE = 6417,
    };
    // Payment types.
    enum { kNone = -1, kCredit = 0, kDebit = 1, kCheck = 2, kInstallments = 3 };

    explicit CNVXgui32View(CMainFrame* frame);
    ~CNVXgui32View() override;
    void resizeEvent(QResizeEvent* event) override;

    // Creation and the first showing.
    void OnInitialUpdate();
    // Becoming the view that keys, swipes and status texts serve.
    void OnActivateView(bool activate);

    // ---- structure
    void SelectPaymentType(int index);
    void OnSelchangeTransactionTab();
    // The clerk chose a tab: the page changes, and a tab that acts on a
    // stored transaction opens the batch search.
    void OnTabChosen();
    // After an approval: the reference, date and time the batch stored with
    // the answer of the request just sent go into the last transaction.
    void TakeStoredAnswer();
    // A tab chosen by its access key; the page's entry field takes the focus.
    int ChooseTabByKey(int index);
    void FocusEntryField();
    void OnClear();
    void OnShowHelp();
    void OnShowList();
    // The stored transactions of the open batch, one list per payment type
    // (0 credit, 1 debit, 2 check; null for any other).
    CDynamicListCtrl* TransactionList(int paymentType) const;
    // The three lists take their columns from their form sets and load.
    void SetupListColumns();
    // The list of the selected payment type reads its batch files again.
    void RefreshTransactionList();
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnEditUndo();
    bool CanCopyOrCut() const;
    bool CanPaste() const;
    bool CanUndo() const;

    // ---- engine queries
    int QueryEnginePaths();
    int QueryCardTypeLetters();
    int QueryCardRanges();
    int GetCardTypes(QString& letters, QStringList& names);
    int QueryReceiptHeader(FoundTransaction& record);
    FoundTransaction* GetLastTransaction();
    CardTypeTable* GetBatchFileContext();
    void ClearEnginePaths();
    static int EngineStatusCallback(const QString& text);

    // ---- building the forms
    int BuildTransactionForms(char industry, char credit, char debit, char check);
    void TearDownForms();
    int BuildForms();
    void AssignTabMnemonics(const QList<CDYNGUIDATA>& definitions, QList<QChar>& keys,
                            QHash<QString, QString>& texts);
    void BuildTabAccelerators(int index, const QList<QChar>* keys);
    void BuildViewAccelerators();
    static int HotKeyCommandHandler(uint16_t command);
    void AdjustProcessorMenus();
    void RebuildTransactionTabs();
    int CheckTransactionPassword(const QString& name, const QString& code);
    QString GetTabTransactionCode(int tab) const;

    // ---- command routing and navigation
    bool OnCommand(int command, int code);
    int HandleKeyCommand(int command);
    int FindTabForAccelerator(int command);
    int SelectTab(int index);
    int SelectPreviousTab();
    int SelectNextTab();
    void BuildFocusRing();
    int FocusNextControl();
    // The focus ring's place put on the control that has the focus.
    void FollowFocusInRing();
    int FocusPreviousControl();
    int FocusNextInGroup();
    int FocusPreviousInGroup();
    int ScrollEntryPage(int code);
    int PressFocusedButton();
    CTabCtrl* GetCurrentTabControl() const;
    QWidget* GetCurrentTransactionDialog() const;
    void UpdateModeIndicator();
    void SetBatchEditMode(bool on);
    void ShowEntryControls(bool show);
    void EnableSendClear(bool enable);
    void ResumeEntry();
    void OnSelectFirstTab();

    // ---- help
    // The field help dialog for the generated field that holds the focus
    // (the combo box for its edit part); 1 when it was shown.
    int ShowFieldHelp();
    // The help key: field help on a field, else the help window at the
    // focused control's text.
    int ShowHelpKey();

    // ---- sending a sale and reading its answer
    void OnSend();
    // After an approval at a commercial level ('Q', 'B', 'C'): the card
    // becomes commercial and, for a purchase card approved without its
    // items, the page's line-item button takes them.
    void OfferLateLineItems(TransactionDialog* page, char flag, const QString& code);
    // A decline naming a duplicate: offers the forced-duplicate resend.
    void OfferDuplicateOverride(const QString& answer);
    // The entry page of a shown transaction, made once and kept.
    void CreateEntryPage(TransactionInfo* t);
    // Hands the swipe records to the selected entry page (kind 1 payment
    // card, 3 identity card).
    void ApplySwipe(int kind);
    // The next card of the demonstration file, laid on the entry page as a
    // swipe (training or the demo-swipe option only).
    void OnDemoSwipes();
    // Prints the customer receipt of the record (the last transaction when
    // none is given); forced prints exactly one copy.
    void PrintReceipt(FoundTransaction* record, bool force);

    // ---- the customer and country files behind the choice lists
    bool OpenCustomerFile();
    void CloseCustomerFile();
    void LoadCustomerList();
    // Reloads the customer list and refills the customer choice of every
    // entry page of the payment type.
    void RefreshCustomerLists(int paymentType);
    // The customer line whose account and name match, else the one line
    // that matches either (several: the clerk's pick), else the empty text.
    QString FindCustomer(const QString& account, const QString& name);
    bool AppendCustomer(const QString& line);
    bool OpenCountryFile();
    void CloseCountryFile();
    void LoadCountryList();
    // Fills the clerk, VAT rate and country lists of a payment type's pages.
    void RefreshChoiceLists(int paymentType);
    // A new customer for the customer choice of every page of the selected
    // payment type.
    void AddChoiceToDialogs(const QString& text, const QString& value);
    // ---- line items of a purchase-card sale
    // The account of a credit request line (empty when the form does not
    // know its transaction or it has no account).
    void GetRequestAccount(QString& account, const QString& request);
    // Columns of the line-item list for the card letter ('v', 'm', 'a') and
    // the layout letter; the rows are emptied.
    void SetupLineItemColumns(char cardLetter, char layoutLetter);
    // The line-item list in sight where the view lays its credit
    // transactions.
    void ShowLineItemList();
    // One request per row after the approved sale; the first refused row
    // ends the sending with a notice.
    void SendLineItems(const QString& request);
    // The request line of a row with its line feed; row 0 starts a
    // sequence from the sale's request, the rows after it follow it.
    void BuildLineItemRequest(QString& text, int row, const QString* request);
    // Stored line-item lines back into the list.
    void LoadLineItems(const QStringList& lines, char cardLetter);
    // A new entry starts without line items: the list emptied and put away,
    // the transaction list back in its place.
    void ResetLineItemControls();
    // The rows of the line-item list belong to the page and the card they
    // were entered for (a grid, an addendum, a stored sale's items): they
    // never go with another page's sale or another card's.
    void TakeLineItemsFor(TransactionDialog* page, const QString& account);
    bool LineItemsBelongTo(const TransactionDialog* page, const QString& account) const;
    // A tab change: the rows leave the list with the page they belong to,
    // and come back into it when that page is shown again.
    void KeepLineItemsWith(TransactionDialog* page);
    void BringBackLineItems(TransactionDialog* page);
    // The line-item database beside the working files, opened at its first
    // use: the start and every sale without line items do without it. A
    // file that cannot be used is left as it is, and every use learns so
    // from it (IsOpen, LastError).
    CPurchaseDB& PurchaseDB();
    // The flag the unit and commodity pages set for the inventory page, and
    // what the line-item grid is opened with.
    int m_bLookupTablesChanged = 0;
    int m_bMasterCardItems = 0;
    int m_nLineItemsBefore = 0;
    // Set by the approval of a commercial card that may still take its
    // line items, until Clear; while it is set the card check makes a
    // plain Visa, MasterCard or American Express number commercial.
    int m_bLineItemsPending = 0;
    // A grid or addendum closed with the sale's items in the list; the
    // page's reset clears it.
    int m_bLineItemGridFlag = 0;
    // Whom the list's rows belong to, and the layout they are shown in.
    QPointer<TransactionDialog> m_pLineItemsPage;
    QString m_strLineItemsAccount;
    char m_chLineItemCard = 0;
    char m_chLineItemLayout = 0;

    // ---- updates of a stored transaction
    // The tax of a commercial card entered after the approval: the stored
    // record is updated with it ("TU").
    void UpdateStoredTax(const QString& tax);
    // The entry and commercial-card dialogs' update of the stored record;
    // the current request keeps its own code with the verification value
    // masked.
    void SendTransactionUpdate(const QString& request);
    // Appends the time-stamp tag that names the stored record (credit only).
    void AddTimestampTag(QString& request);
    // The request (empty: the current one) with the field of the tag set,
    // the field's control showing the value; empty when the current
    // transaction does not send that field.
    QString SetRequestField(const QString& request, const QString& tag, const QString& value);
    QString GetLastRequest() const { return m_strRequest; }
    QString GetFieldControlText(const QString& tag) const;
    bool SetFieldControlText(const QString& tag, const QString& text);

    // The area, in the view's co-ordinates, where an entry page lies.
    QRect PageArea() const;

    // ViewLink
    const CHotKeyTable* GetHotKeyTable(int index) override;
    int OnDialogControl(QWidget* control) override;
    void OnAcceleratorCommand(int command) override;
    void OnControlFocused(QWidget* control) override;
    void OnShowHelpText(int key) override;
    // KeyTranslator
    bool TranslateKey(QKeyEvent* event, bool execute) override;
    // TextKeySource
    QString GetFieldTagForControl(int controlId) override;
    QString GetTransactionCodeForDialog(int dialogId) override;
    int GetTextKeyForWindow(int controlId) override;

    // The request line of the last Send, the answer it got, and the state
    // of a request under way.
    QString m_strRequest;
    QString m_strLastAnswer;
    int m_bSending = 0;
    int m_bOverrideDuplicate = 0;
    int m_bStoredOffline = 0;
    int m_bTransmitNow = 0;
    // The swipe records the card reader fills.
    CardSwipeData m_swipe;
    // A driver's licence or identity card, read on the check page.
    IdSwipeData m_idSwipe;
    // Members the main frame, the dialogs and the tests read.
    CMainFrame* m_pMainFrame = nullptr;
    CMuResponse* m_pResponse = nullptr;
    int m_bActivated = 0;
    int m_nNextControlId = 3200;
    int m_nNextDialogId = 3000;
    char m_chIndustry = '-';
    char m_chCreditProcessor = '-';
    char m_chDebitProcessor = '-';
    char m_chCheckProcessor = '-';
    int m_bPinPadSetting4 = 0;
    std::unique_ptr<FormInfo> m_pForms[3];
    int m_bShipEnabled = 0;
    int m_bLineItemMode = 0;
    // The last request went out with line items entered for it: they follow
    // the sale once it is approved.
    int m_bLineItemsEntered = 0;
    // The stored date, "/" and stored time for the next time-stamp tag;
    // emptied by each use and by Clear.
    QString m_strTimeStamp;
    // The answer line of the stored transaction last shown or found (its
    // fields 0 and 1 are the stored date and time), and the look-up the
    // batch search offers for a stored transaction of a request (it fills
    // the answer line and says whether it found one).
    QString m_strStoredAnswer;
    std::function<bool(const QString& request)> m_findStoredTransaction;
    int m_bMaskAccount = 0;
    int m_bLidTotal = 0;
    CardTypeTable m_cardTypes;
    FoundTransaction m_lastTransaction;
    // The record that opens the batch search for a tab that acts on a
    // stored transaction (a follow-up of this tab's transaction).
    BatchRecord m_followUpRecord;
    // The customer file and its choice list (entries "name *stored
    // account"), the pair a customer search looks for, and the country file
    // and its choice list ("name *code").
    QString m_strCustomerFile;
    QFile m_fileCustomers;
    QStringList m_arrCustomers;
    int m_nCustomerState = 0;
    QString m_strCustomerSearchAccount;
    QString m_strCustomerSearchName;
    QString m_strCountryFile;
    QFile m_fileCountries;
    QStringList m_arrCountries;
    // The receipt values the frame's settings load: copies and text.
    int m_nReceiptCopies = 1;
    QString m_strReceiptText;
    QStringList m_arrVatRates;
    std::unique_ptr<CHotKeyTable> m_pAccel[5];
    int m_nPaymentType = kNone;
    int m_nTransactionTab = -1;
    std::unique_ptr<CFocusRing> m_pFocusRing;

    CTabCtrl* m_tabCredit = nullptr;
    CTabCtrl* m_tabDebit = nullptr;
    CTabCtrl* m_tabCheck = nullptr;
    CTabCtrl* m_tabInstallments = nullptr;
    QFrame* m_pageFrame = nullptr;
    QLabel* m_staticSelectPrompt = nullptr;
    NVXInfoBox* m_infoMode = nullptr;
    QPushButton* m_btnSend = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnShowHelp = nullptr;
    QPushButton* m_btnShowList = nullptr;
    QListWidget* m_listHelp = nullptr;
    CDynamicListCtrl* m_listCredit = nullptr;
    CDynamicListCtrl* m_listDebit = nullptr;
    CDynamicListCtrl* m_listCheck = nullptr;
    CListCtrlEx* m_listInstallments = nullptr;
    CListCtrlEx* m_listLineItems = nullptr;
    // The view's own tool tip over its lists and its Send and Clear
    // buttons; a child object of the view.
    CCustomToolTipCtrl* m_pToolTip = nullptr;

  private:
    CTabCtrl* TabFor(int paymentType) const;
    TransactionInfo* SelectedTransaction() const;
    QWidget* PageOfTab(int paymentType, int tabIndex) const;
    void LayoutControls();
    QWidget* CreateFormControl(const DlgItem& item, QWidget* parent);
    bool QueryValue(const QString& request, QString& value, bool& failed);
    void SetStatus(int stringId);
    FieldInfo MakeField(const CFIELDDATA& d, int paymentType, TransactionInfo* t);
    void CompactOptionFields(FieldInfo& field, const TransactionInfo& t);

    FormInfo* SelectedForm() const;
    void SendUpdate(TransactionInfo* t, QString update, bool keepMasked);
    QString LineItemRequest(const TransactionInfo& t, int row, const QString& mainCode,
                            bool creditReturnRule) const;
    // The line-item sequence that BuildLineItemRequest's row 0 starts.
    TransactionInfo* m_pSequenceItem = nullptr;
    QString m_strSequenceCode;

    // Where cut and paste happened last, per payment type, for Undo.
    struct UndoRecord {
        QPointer<QWidget> dialog;
        int controlId = 0;
    };
    UndoRecord m_undo[4];
    // The clerk's text carried from one entry page to the next.
    QString m_strClerk;
    // The line-item database, where it lies (taken at the first showing)
    // and whether it was opened yet.
    CPurchaseDB m_purchaseDB;
    QString m_strPurchaseDBPath;
    bool m_bPurchaseDBOpened = false;
};

// The view pointer of the program: the view that keys, swipes and status
// texts serve.
extern CNVXgui32View* g_pMainView;
extern QPointer<QWidget> g_pLastFocus;

// The field that owns the control id among the displayed transactions of
// the form, or null.
FieldInfo* FindFieldByControlId(FormInfo* form, int controlId);

// Title-cases a transaction name, a tab text or a field label in place
// (ACCOUNT NUMBER: Account Number; CARD ID: Card ID; VAT RATE: VAT Rate).
void NormalizeLabel(QString& text);

}  // namespace nvx
