// The export and import dialog: the format (comma- or tab-separated text,
// SQLite or dBase III), the columns (the chosen batch's form fields, the
// transaction's name, and for the export of credit the stored reply) in the
// order the clerk puts them, whether the export carries the account in
// clear, and the file, which is never one of the program's own (nor written
// through a link; one that exists is replaced only when the clerk says so). The export
// reads the open batch files of the batch kind chosen (credit: one file per
// card type; debit; check) in the live or training stem, with its separator,
// quote character and an optional column-name row, and says so when the
// batch holds nothing; the import reads a text file (whose column-name row,
// when it has one, names its columns), an SQLite table or a dBase file and
// appends to the import target, by default the engine's offline file.
#pragma once
#include <QDialog>
#include <QList>
#include <array>

#include "app/program_files.h"
#include "dialogs/transaction_exchange.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace nvx {

class FormInfo;
struct CardTypeTable;

// No signals of its own: it needs no meta-object.
class ExchangeDialog : public QDialog {
  public:
    enum Format { kCommaText = 0, kTabText = 2, kSqlite = 4, kDbase = 6 };

    using Lookup = std::function<QString(const QString&, const QString&, const QString&)>;
    // The forms of the credit, debit and check batches (any may be null);
    // lookup answers the stored-reply column ("UI","23"); it may be empty.
    ExchangeDialog(bool import, std::array<FormInfo*, 3> forms, CardTypeTable* context,
                   Lookup lookup, QWidget* parent);
    // A dialog of the credit form alone.
    ExchangeDialog(bool import, FormInfo* form, CardTypeTable* context, Lookup lookup,
                   QWidget* parent)
        : ExchangeDialog(import, {form, nullptr, nullptr}, context, std::move(lookup), parent) {}

    // Runs the export or import with the dialog's choices; the number of
    // transactions, or -1; message receives what the clerk is told.
    int Run(QString& message);
    QList<ExchangeColumn> ChosenColumns() const;
    // The chosen columns' texts, one a line; false when the file cannot
    // be written.
    bool SaveColumnList(const QString& file) const;
    // The columns named by the file's lines, in its order, chosen and put
    // first; a line that names no offered column is dropped. false when
    // the file cannot be read.
    bool LoadColumnList(const QString& file);
    // The open batch files of the batch kind (0 credit, 1 debit, 2 check)
    // in the stem of the mode in force (live or training).
    QStringList BatchFiles(int kind) const;
    QStringList BatchFiles() const { return BatchFiles(batchKind_); }
    // Lists the columns of the batch kind's form (export) and remembers the
    // kind.
    void SetBatchKind(int kind);
    int BatchKind() const { return batchKind_; }
    // The format key's separator and quote, and which edits it opens.
    void OnFormatChanged();
    // The text that says the batch kind's files hold no transaction, or
    // empty; ReportEmptyBatch shows it (export only) and says whether it
    // did.
    QString EmptyBatchText(int kind) const;
    bool ReportEmptyBatch(int kind);
    // Whether the path names one of the program's or the engine's own
    // files (by its name, or as the very file of a batch, a batch's twin,
    // the offline file, the results file, the settings or the card ranges
    // under another name or through a link).
    bool IsProgramFilePath(const QString& path) const { return owned_.Owner(path) != nullptr; }
    // Whether the path may receive imported transactions: any file but
    // the program's and the engine's own, except the engine's offline file.
    bool IsImportTargetAllowed(const QString& path) const;
    // The list of the program's and the engine's files the dialog refuses:
    // the fixed names, and the files the settings and the engine named.
    const OwnedFiles& OwnFiles() const { return owned_; }
    // The merchant's settled archives in the mode in force (the months the
    // settlements left, as the history search reads them).
    QStringList SettledArchives() const;

    QComboBox* format = nullptr;
    QListWidget* columns = nullptr;
    // Move the current column up or down the list.
    QPushButton* moveUp = nullptr;
    QPushButton* moveDown = nullptr;
    QCheckBox* clearAccount = nullptr;
    QLineEdit* path = nullptr;
    // Export: the batch kind, the separator and quote characters. Both:
    // the column-name row of a text file. Import: the file that receives
    // the transactions.
    std::array<QRadioButton*, 3> kinds{};
    QLineEdit* separator = nullptr;
    QLineEdit* quote = nullptr;
    QCheckBox* firstRow = nullptr;
    QLineEdit* target = nullptr;
    QPushButton* targetBrowse = nullptr;

  private:
    void ListOwnFiles();
    // The import target as the clerk gave it, checked: empty with the
    // refusal in message when it may not receive transactions.
    QString CheckedTarget(const QString& typed, QString& message) const;
    void OnOk();
    void MoveColumn(int step);
    void OnBrowse();
    void OnBrowseTarget();
    void OnSaveList();
    void OnLoadList();
    void ListColumns();

    bool import_;
    std::array<FormInfo*, 3> forms_;
    int batchKind_ = 0;
    CardTypeTable* context_;
    QList<ExchangeColumn> offered_;
    Lookup lookup_;
    // The export file the file dialog gave (and asked about), whole.
    QString browsedPath_;
    OwnedFiles owned_;
};

}  // namespace nvx
