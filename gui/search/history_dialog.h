// The history search dialog: the clerk picks a date range, transaction
// kinds, card types, statuses and optionally a card number, and the settled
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
    QLineEdit* cardNumber = nullptr;
    QListWidget* kinds = nullptr;
    QListWidget* cardTypes = nullptr;
    QListWidget* statuses = nullptr;
    QCheckBox* oneAtATime = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* findNextButton = nullptr;
    QPushButton* newSearchButton = nullptr;
    QPushButton* reprintButton = nullptr;
    QTreeWidget* results = nullptr;
    // The message of the last refused search (empty when it ran).
    QString lastMessage;

  private:
    void ListRows();
    void UpdateReprint();
    bool Checks(QString& codes, QString& types, QString& states) const;

    SearchHost* host_;
    HistoryFileSet files_;
    BatchSearch search_;
    QDate today_;
};

}  // namespace nvx
