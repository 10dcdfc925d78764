// What the search dialogs need of the main window, behind one small
// interface: the main window (its form view and frame) implements it, so
// the search never reaches into their members and a test can stand in for
// pieces of it.
#pragma once
#include <QString>

namespace nvx {

struct BatchRecord;
struct CardTypeTable;
struct FoundTransaction;
class FormInfo;

class SearchHost {
  public:
    virtual ~SearchHost() = default;

    // The batch-file context (paths, batch letters, modes); null after the
    // main window told the clerk that the engine gave no paths.
    virtual CardTypeTable* GetBatchFileContext() = 0;
    // The same context for the lists the main window keeps on screen: null
    // while the engine's paths are not known, without asking the engine or
    // the clerk.
    virtual CardTypeTable* GetListContext() { return GetBatchFileContext(); }
    // The credit form set, or null.
    virtual FormInfo* GetCreditForm() = 0;
    // The form set of a payment type (0 credit, 1 debit, 2 check), or null.
    virtual FormInfo* GetForm(int paymentType) = 0;
    // The main window works offline (stored transactions wait for sending).
    virtual bool OfflineMode() = 0;
    // Opens the batch search with a stored record's values as criteria.
    virtual void ShowFindTransaction(BatchRecord* preset) = 0;
    // One request line through the program's request wrapper (answer room
    // of 255 characters); true with the answer when the call completed.
    virtual bool SendRequest(const QString& request, QString& answer) = 0;
    // Hands a stored transaction to the entry page: mode 1 use it, 2 open
    // it, 3 start a follow-up or check-out from it.
    virtual void OpenTransactionForm(int mode, BatchRecord* record, FoundTransaction* found) = 0;
    virtual void PrintReceipt(FoundTransaction* found) = 0;
    virtual void RefreshTransactionList() = 0;
    // The main window's record of its last transaction, or null (the
    // clerk was told).
    virtual FoundTransaction* GetLastTransaction() = 0;
    // The main window offers the transaction code on its current payment
    // type.
    virtual bool AllowsTransaction(const QString& code) = 0;
    virtual bool MasksAccounts() = 0;
    virtual bool LineItemMode() = 0;
    virtual bool LargeFonts() = 0;
    // Stored date + "/" + stored time for the next update of the record.
    virtual void SetTimeStamp(const QString& stamp) = 0;
    virtual void OpenHelpFile() = 0;
    // The search was cancelled: the main window takes the focus back.
    virtual void TakeFocusBack() = 0;
    // The line items of the main window's line-item list as request lines
    // (the transaction's request given for the first); empty rows left
    // out.
    virtual QStringList LineItemRequests(const QString& request) = 0;
    // How stored replies are split for the entry page.
    virtual bool ShowsAddressCheck() = 0;
};

}  // namespace nvx
