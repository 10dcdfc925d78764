// The history search dialog: the clerk picks a date range, transaction
// kinds, card types, statuses and optionally the values of the form's first
// and second fields, a card number, an expiry, an amount and a name (each
// checked as the clerk leaves it), and the settled
// months' files are searched (all matches, or one at a time with Find
// next). Accounts are listed masked to their last four digits; a found
// approved or referred transaction can have its receipt printed again. The
// dialog is modeless and lives as long as the main window's search host.
#pragma once
#include <QDialog>
#include <QPointer>

#include "search/batch_search.h"
#include "search/history_files.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace nvx {

class SearchHost;

// No signals of its own: it needs no meta-object.
class HistoryFindDialog : public QDialog {
  public:
    HistoryFindDialog(SearchHost* host, QWidget* parent);
    ~HistoryFindDialog() override;

    // Takes the form and the files of the main window's current state and
    // shows the dialog.
    void ShowDialog();
    // The file set and form are taken again; false without a credit form.
    bool SyncWithView(const QDate& today);

    void OnSearch();
    void OnFindNext();
    void OnNewSearch();
    void OnReprint();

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
    QCheckBox* oneAtATime = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* findNextButton = nullptr;
    QPushButton* newSearchButton = nullptr;
    QPushButton* reprintButton = nullptr;
    QPushButton* doneButton = nullptr;
    QTreeWidget* results = nullptr;
    // The message of the last refused search (empty when it ran).
    QString lastMessage;

  private:
    // The pickers show dates in the program's date format.
    void ApplyDateFormat();
    // The form's criteria: the labels of its first and second fields, the
    // edits' limits, and whether the name is searched on its own.
    void ArrangeCriteria(const SearchFormLayout& layout);
    // A criterion edit left for another control of the dialog is checked;
    // leaving for Done is no reason to complain.
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool CheckCriteria();
    void ListRows();
    void UpdateReprint();
    bool Checks(QString& codes, QString& types, QString& states) const;

    SearchHost* host_;
    HistoryFileSet files_;
    BatchSearch search_;
    QDate today_;
};

}  // namespace nvx
