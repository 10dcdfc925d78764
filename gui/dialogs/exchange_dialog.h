// The export and import dialog: the format (comma- or tab-separated text,
// and for the export SQLite or dBase III), the columns (the credit form's
// fields, the transaction's name, and for the export the stored reply),
// whether the export carries the account in clear, and the file. The export
// reads the open batch files of the credit card types; the import appends
// to the engine's offline file.
#pragma once
#include <QDialog>
#include <QList>

#include "dialogs/transaction_exchange.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace nvx {

class FormInfo;
struct CardTypeTable;

// No signals of its own: it needs no meta-object.
class ExchangeDialog : public QDialog {
  public:
    enum Format { kCommaText = 0, kTabText = 2, kSqlite = 4, kDbase = 6 };

    // lookup answers the stored-reply column ("UI","23"); it may be empty.
    ExchangeDialog(bool import, FormInfo* form, CardTypeTable* context,
                   std::function<QString(const QString&, const QString&, const QString&)> lookup, QWidget* parent);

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
    QStringList BatchFiles() const;

    QComboBox* format = nullptr;
    QListWidget* columns = nullptr;
    QCheckBox* clearAccount = nullptr;
    QLineEdit* path = nullptr;

  private:
    void OnOk();
    void OnBrowse();
    void OnSaveList();
    void OnLoadList();

    bool import_;
    FormInfo* form_;
    CardTypeTable* context_;
    QList<ExchangeColumn> offered_;
    std::function<QString(const QString&, const QString&, const QString&)> lookup_;
};

}  // namespace nvx
