// FindTransaction: the modeless window in which the clerk looks for stored
// transactions of the open batch (or of the offline file) and acts on one:
// uses it for a new transaction, opens it, starts a follow-up, reprints its
// receipt, marks it deleted or restores it. The criteria, the transaction
// types and the result columns come from the credit form set; the reading
// and matching are BatchSearch's; the main window is reached through its
// SearchHost. The window lives as long as the main window and is only ever
// hidden.
#pragma once
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include "app/dialog_base.h"
#include "forms/card_records.h"
#include "search/batch_search.h"

class QMenu;
class QLineEdit;

namespace nvx {

class CCheckList;
class CListCtrlEx;
class SearchHost;

// The clerk's message that a change of a stored transaction was not made
// (12000, 12001), with the batch's reason on a line of its own.
QString RewriteRefusal(int message, const QString& why);

class FindTransaction : public NXDialog {
    Q_OBJECT
  public:
    enum {
        IDD = 5032,
        IDC_FIRSTFIELD = 6504,
        IDC_FIRSTLABEL = 6500,
        IDC_SECONDFIELD = 6505,
        IDC_SECONDLABEL = 6502,
        IDC_CARDNUMBER = 6503,
        IDC_EXPIRY = 6535,
        IDC_AMOUNT = 6506,
        IDC_NAME = 6527,
        IDC_NAMELABEL = 6508,
        kCardNumberLabel = 6560,
        kExpiryLabel = 6561,
        kAmountLabel = 6562,
        IDC_TYPES = 6543,
        IDC_CARDTYPES = 6544,
        IDC_STATUSES = 6545,
        IDC_FINDALL = 6522,
        IDC_ONEATATIME = 6523,
        IDC_RESULTS = 6510,
        IDC_FIND = 6507,
        IDC_FINDNEXT = 6520,
        IDC_NEWSEARCH = 6521,
        IDC_CLEARCRITERIA = 6516,
        IDC_CLOSE = 10208,
        IDC_HELPBUTTON = 6524,
        IDC_USE = 10006,
        IDC_OPEN = 6526,
        IDC_REPRINT = 6525,
        IDC_FOLLOWUP = 6541,
        IDC_DELETE = 6542,
        IDC_RESTORE = 6532,
    };
    // Commands of the follow-up menu.
    static constexpr int kFirstFollowUpCommand = 500;

    FindTransaction(SearchHost* host, QWidget* parent);
    ~FindTransaction() override;

    // Shows (with a record to preset the criteria from, or none) or hides
    // the window; false when it cannot be shown.
    bool ShowDialog(bool show, BatchRecord* preset);
    // The focus where the clerk starts: the first criterion, else the
    // found rows, else Find.
    void FocusFirstCriterion();

    bool RefreshBatchContext();
    void BuildCriteriaFromForms();
    void SetCardTypeLayout(int split);
    void ResetCriteria();
    void SetCriteriaEditable(bool editable);
    void PreselectFromRecord(BatchRecord* record);

    void OnFind();
    void OnFindNext();
    void OnNewSearch();
    void OnClear();
    void OnSearchModeChanged();
    void OnHelp();
    void OnClose();

    // ---- actions on the found transaction
    bool SelectFocusedRecord();
    void LoadRecordDetails(BatchRecord* record);
    void OnItemChanged();
    bool HasFollowUps(const QString& code) const;
    void OnUse();
    void OnOpenRecord();
    void OnReprint();
    void OnFollowUpMenu();
    void OnFollowUpCommand(int index);
    void OnDeleteRecord();
    void OnRestoreRecord();
    void FillFoundTransaction();
    bool CheckOutExceedsAuthorization(const QString& request) const;
    // Mode 0 delete, 1 restore, 2 replace with the request; the record is
    // named by the lines it had when it was taken. False when the batch
    // refused the change: why (when given) says why in the batch's words.
    bool RewriteBatchRecord(BatchRecord* record, int mode, const QString* replacement,
                            QString* why = nullptr);

    // The follow-up codes offered for a stored code, in menu order.
    static QStringList FollowUpCodes(const QString& code);

    // Read by the main window and the tests.
    BatchSearch& Search() { return m_search; }
    BatchRecord& Record() { return m_record; }
    FoundTransaction& Found() { return m_found; }
    CListCtrlEx* ResultList() const { return m_listResults; }
    QMenu* FollowUpMenu() const { return m_pMenu; }
    // The dialog's copy of the batch-file context.
    const CardTypeTable& Context() const { return m_context; }

  protected:
    void changeEvent(QEvent* event) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int code) override;
    bool OnDialogCommand(int id, int code) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;

  private:
    void CaptureCriteria();
    void ShowCriteria();
    bool CheckCardNumberEdit();
    bool CheckAmountEdit();
    bool CheckNameEdit();
    bool CheckExpiryEdit();
    void OnFocusChanged(QWidget* old, QWidget* now);
    void FillResultList();
    // Runs the search (or its next one-at-a-time step), lists what it found
    // and offers the next search.
    void ListSearch(bool next);
    // The identity, size and time of each file searched: what the rows
    // listed were read from.
    QString BatchStamp() const;
    // Runs the search again when its files changed since the rows listed
    // were read; true when it ran.
    bool RefreshResults();
    void OfferNextSearch();
    void EnableActions(bool on);
    void Enable(int id, bool on);
    QLineEdit* Edit(int id) const;
    int FileIndexOfLetter(const QString& letter) const;
    bool CheckOutMode() const { return m_context.findMode == 1; }
    bool Substation() const { return m_context.remote == 1; }
    bool Offline() const { return m_context.offline == 1; }
    int LabelCount() const;

    SearchHost* m_pHost;
    BatchSearch m_search;
    SearchFormLayout m_layout;
    CardTypeTable m_context;
    FormInfo* m_pForm = nullptr;
    BatchRecord m_record;
    FoundTransaction m_found;
    // Approved, declined, deleted, referral, voided: the status list.
    QString m_statusNames[5];
    int m_nSplit = -1;
    // The tops of the criteria rows as the template places them; rows not
    // offered leave no gap.
    QList<QPair<int, int>> m_rowTops;
    void ArrangeCriteriaRows();
    void WidenCardTypeList();
    int m_nColumns = 0;
    QString m_searchStamp;
    bool m_bClosing = false;
    // The height the template gives the card-type list.
    int m_nCardListRoom = 0;
    CCheckList* m_listTypes = nullptr;
    CCheckList* m_listCardTypes = nullptr;
    CCheckList* m_listStatuses = nullptr;
    CListCtrlEx* m_listResults = nullptr;
    QMenu* m_pMenu = nullptr;
};

}  // namespace nvx
