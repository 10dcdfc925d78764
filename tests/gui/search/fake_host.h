// A stand-in for the main window behind the search: a batch-file context,
// form sets, and a record of what the search asked of the main window.
#pragma once
#include <QStringList>
#include <functional>

#include "forms/card_records.h"
#include "forms/form_model.h"
#include "search/search_host.h"

namespace searchtest {

// Answers the search from public members that a test fills beforehand and inspects afterwards.
// Calls that matter to a test leave their trace in lists or a counter, while the other overrides
// give fixed values or do nothing. The batch context and last transaction are handed out as
// pointers into this object, so it must outlive whoever holds them.
class FakeHost : public nvx::SearchHost {
  public:
    nvx::CardTypeTable context;
    // Borrowed, never deleted here: the test keeps the form sets alive.
    nvx::FormInfo* forms[3] = {nullptr, nullptr, nullptr};
    bool offline = false;
    QStringList requests;
    std::function<QString(const QString&)> answer;
    QList<nvx::BatchRecord> shown;
    QList<int> opened;
    int refreshes = 0;
    nvx::FoundTransaction last;

    nvx::CardTypeTable* GetBatchFileContext() override { return &context; }
    nvx::FormInfo* GetCreditForm() override { return forms[0]; }
    nvx::FormInfo* GetForm(int type) override {
        // GetForm(3) or GetForm(-1) gives null, as does a slot left unset.
        return type >= 0 && type < 3 ? forms[type] : nullptr;
    }
    bool OfflineMode() override { return offline; }
    void ShowFindTransaction(nvx::BatchRecord* preset) override {
        // A call without a preset leaves no entry, so the list can be shorter than the number of
        // calls.
        if (preset) shown.append(*preset);
    }
    bool SendRequest(const QString& request, QString& a) override {
        requests.append(request);
        // With no answer set the send fails and a stays untouched, yet the request is already
        // recorded.
        if (!answer) return false;
        a = answer(request);
        return true;
    }
    void OpenTransactionForm(int mode, nvx::BatchRecord*, nvx::FoundTransaction*) override {
        opened.append(mode);
    }
    void PrintReceipt(nvx::FoundTransaction*) override {}
    void RefreshTransactionList() override { ++refreshes; }
    nvx::FoundTransaction* GetLastTransaction() override { return &last; }
    bool AllowsTransaction(const QString&) override { return true; }
    bool MasksAccounts() override { return true; }
    bool LineItemMode() override { return false; }
    bool LargeFonts() override { return false; }
    void SetTimeStamp(const QString&) override {}
    void OpenHelpFile() override {}
    void TakeFocusBack() override {}
    QStringList LineItemRequests(const QString&) override { return {}; }
    bool ShowsAddressCheck() override { return false; }
};

}  // namespace searchtest
