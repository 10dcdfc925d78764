// The history search dialog: the clerk picks a date range, transaction
// kinds, card types (plain and commercial cards apart for the industries
// that tell them apart), statuses and optionally the values of the form's
// first and second fields, a card number, an expiry, an amount and a name
// (each checked as the clerk leaves it), and the settled months' files are
// searched for all matches, or one at a time with Find next. While results
// are listed the criteria are locked and Search waits for New search or
// Clear; hiding the dialog clears the criteria, and the command given while
// it is shown goes on with a one-at-a-time search. Accounts are listed
// masked to their last four digits; a found approved, referred or voided
// transaction can have its receipt printed again. The dialog is modeless
// and lives as long as the main window's search host; its texts are the
// program's strings.
#pragma once
#include <QDialog>
#include <QPointer>

#include "search/batch_search.h"
#include "search/history_files.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace nvx {

class SearchHost;

// No signals of its own: it needs no meta-object.
class HistoryFindDialog : public QDialog {
  public:
    HistoryFindDialog(SearchHost* host, QWidget* parent);
    ~HistoryFindDialog() override;

    // Takes the form and the files of the main window's current state and
    // shows the dialog; shown already with a one-at-a-time search going
    // on, it finds the next match.
    void ShowDialog();
    // The file set and form are taken again; false without a credit form.
    bool SyncWithView(const QDate& today);

    void OnSearch();
    void OnFindNext();
    void OnNewSearch();
    void OnClear();
    void OnReprint();
    void OnCloseToView();

    // For the clerk's criteria and for tests.
    QDateEdit* fromDate = nullptr;
    QDateEdit* toDate = nullptr;
    QLineEdit* firstValue = nullptr;
    QLineEdit* secondValue = nullptr;
    QLineEdit* cardNumber = nullptr;
    QLineEdit* expiry = nullptr;
    QLineEdit* amount = nullptr;
    QLineEdit* name = nullptr;
    QLabel* firstLabel = nullptr;
    QLabel* secondLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QListWidget* kinds = nullptr;
    QListWidget* cardTypes = nullptr;
    QListWidget* statuses = nullptr;
    QRadioButton* findAll = nullptr;
    QRadioButton* oneAtATime = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* findNextButton = nullptr;
    QPushButton* newSearchButton = nullptr;
    QPushButton* clearButton = nullptr;
    QPushButton* reprintButton = nullptr;
    QPushButton* helpButton = nullptr;
    QPushButton* closeToViewButton = nullptr;
    QPushButton* doneButton = nullptr;
    QTreeWidget* results = nullptr;
    // The message of the last refused search (empty when it ran).
    QString lastMessage;

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    // The pickers show dates in the program's date format.
    void ApplyDateFormat();
    // The form's criteria: the labels of its first and second fields, the
    // edits' limits, and whether the name is searched on its own.
    void ArrangeCriteria(const SearchFormLayout& layout);
    // The card-type list of the merchant's industry (split or plain).
    void SetCardTypeLayout(bool split);
    // Every criterion back to its start: the values empty, every
    // transaction kind and card type and only the first status ticked,
    // both dates today, no search going on.
    void ClearCriteria();
    // The criteria can be changed, or are held while results are listed.
    void SetCriteriaEditable(bool editable);
    // A criterion edit left for another control of the dialog is checked;
    // leaving for Help, Clear, Close to view or Done is no reason to
    // complain.
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool CheckCriteria();
    void ListRows();
    // After a search: Find next while a one-at-a-time search found one,
    // else Search once nothing is listed.
    void OfferNextSearch();
    void UpdateReprint();
    bool Checks(QString& codes, QString& types, QString& states) const;

    SearchHost* host_;
    HistoryFileSet files_;
    BatchSearch search_;
    QDate today_;
    int split_ = -1;
};

}  // namespace nvx
