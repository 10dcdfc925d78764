#include "dialogs/exchange_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/message_box.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/form_model.h"

namespace nvx {

namespace {

// The file of the directory whose name differs only in letter case, or the
// path itself.
QString ExistingCase(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return path;
    for (const QString& name : info.dir().entryList(QDir::Files))
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0) return info.dir().filePath(name);
    return path;
}

}  // namespace

ExchangeDialog::ExchangeDialog(bool import, FormInfo* form, CardTypeTable* context,
                               std::function<QString(const QString&, const QString&, const QString&)> lookup,
                               QWidget* parent)
    : QDialog(parent), import_(import), form_(form), context_(context), lookup_(std::move(lookup)) {
    setWindowTitle(import ? QStringLiteral("Import Transactions") : QStringLiteral("Export Transactions"));
    format = new QComboBox(this);
    format->addItem(QStringLiteral("Comma separated text (*.csv)"), kCommaText);
    format->addItem(QStringLiteral("Tab separated text (*.txt)"), kTabText);
    if (!import) {
        format->addItem(QStringLiteral("SQLite database (*.db)"), kSqlite);
        format->addItem(QStringLiteral("dBase III table (*.dbf)"), kDbase);
    }
    offered_.append({QStringLiteral("^^^"), ResString(16423), 99, 1, 0});
    if (form) {
        for (const auto& t : form->transactions) {
            if (!t || t->displayFlag != 1) continue;
            for (const auto& f : t->fields) {
                if (!f || !f->displayFlag || f->tag.startsWith(QLatin1String("00"))) continue;
                bool known = false;
                for (const ExchangeColumn& c : offered_) known = known || (c.tag == f->tag && c.fieldIndex == f->fieldIndex);
                if (!known) offered_.append({f->tag, f->label, f->fieldIndex, f->fieldType, f->maxLength});
            }
        }
    }
    if (!import) offered_.append({QStringLiteral("$$$"), QStringLiteral("Stored reply"), 99, 1, 0});
    columns = new QListWidget(this);
    for (int i = 0; i < offered_.size(); ++i) {
        const ExchangeColumn& c = offered_.at(i);
        auto* item = new QListWidgetItem(c.label, columns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.tag == QLatin1String("$$$") ? Qt::Unchecked : Qt::Checked);
        // The offered column, wherever a loaded list moves the entry.
        item->setData(Qt::UserRole, i);
    }
    auto* saveList = new QPushButton(QStringLiteral("&Save list..."), this);
    auto* loadList = new QPushButton(QStringLiteral("&Load list..."), this);
    auto* lists = new QHBoxLayout;
    lists->addWidget(saveList);
    lists->addWidget(loadList);
    lists->addStretch(1);
    connect(saveList, &QPushButton::clicked, this, &ExchangeDialog::OnSaveList);
    connect(loadList, &QPushButton::clicked, this, &ExchangeDialog::OnLoadList);
    clearAccount = new QCheckBox(QStringLiteral("Card numbers in clear (the file is readable by you alone)"), this);
    clearAccount->setVisible(!import);
    path = new QLineEdit(this);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    auto* file = new QHBoxLayout;
    file->addWidget(path, 1);
    file->addWidget(browse);
    auto* formLayout = new QFormLayout;
    formLayout->addRow(QStringLiteral("Format"), format);
    formLayout->addRow(QStringLiteral("Columns"), columns);
    formLayout->addRow(QString(), lists);
    formLayout->addRow(QString(), clearAccount);
    formLayout->addRow(QStringLiteral("File"), file);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(formLayout);
    layout->addWidget(buttons);
    connect(browse, &QPushButton::clicked, this, &ExchangeDialog::OnBrowse);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExchangeDialog::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QList<ExchangeColumn> ExchangeDialog::ChosenColumns() const {
    QList<ExchangeColumn> out;
    for (int i = 0; i < columns->count(); ++i) {
        const QListWidgetItem* item = columns->item(i);
        const int at = item->data(Qt::UserRole).toInt();
        if (item->checkState() == Qt::Checked && at >= 0 && at < offered_.size())
            out.append(offered_.at(at));
    }
    return out;
}

bool ExchangeDialog::SaveColumnList(const QString& file) const {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    for (int i = 0; i < columns->count(); ++i)
        if (columns->item(i)->checkState() == Qt::Checked) f.write(columns->item(i)->text().toUtf8() + '\n');
    return f.error() == QFileDevice::NoError;
}

bool ExchangeDialog::LoadColumnList(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QList<QListWidgetItem*> chosen;
    for (QString line : QString::fromUtf8(f.readAll()).split('\n')) {
        while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
        if (line.isEmpty()) continue;
        for (int i = 0; i < columns->count(); ++i) {
            QListWidgetItem* item = columns->item(i);
            if (item->text() == line && !chosen.contains(item)) {
                chosen.append(item);
                break;
            }
        }
    }
    // The named columns first, in the file's order, the others after them
    // and not chosen.
    QList<QListWidgetItem*> rest;
    while (columns->count() > 0) {
        QListWidgetItem* item = columns->takeItem(0);
        if (!chosen.contains(item)) rest.append(item);
    }
    for (QListWidgetItem* item : chosen) {
        item->setCheckState(Qt::Checked);
        columns->addItem(item);
    }
    for (QListWidgetItem* item : rest) {
        item->setCheckState(Qt::Unchecked);
        columns->addItem(item);
    }
    return true;
}

void ExchangeDialog::OnSaveList() {
    QString chosen = QFileDialog::getSaveFileName(this, ResString(15823), QString(),
                                                  ResString(import_ ? 14122 : 14121));
    if (chosen.isEmpty()) return;
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += '.' + ResString(import_ ? 15478 : 15479);
    if (!SaveColumnList(chosen))
        ShowMessageBox(QStringLiteral("The file %1 could not be written.").arg(chosen), BoxIcon::Exclamation);
}

void ExchangeDialog::OnLoadList() {
    const QString chosen = QFileDialog::getOpenFileName(this, ResString(15823), QString(),
                                                        ResString(import_ ? 14122 : 14121));
    if (chosen.isEmpty()) return;
    if (!LoadColumnList(chosen))
        ShowMessageBox(QStringLiteral("The file %1 could not be read.").arg(chosen), BoxIcon::Exclamation);
}

QStringList ExchangeDialog::BatchFiles() const {
    QStringList files;
    if (!context_) return files;
    const QString stem = OwnString(context_->training == 1 ? 15301 : 15300);
    QString dir = context_->batchDirectory.isEmpty() ? context_->dataDirectory : context_->batchDirectory;
    if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
    for (QChar letter : context_->creditLetters) files.append(ExistingCase(dir + (stem + letter + QStringLiteral(".000")).toLower()));
    return files;
}

int ExchangeDialog::Run(QString& message) {
    const QString target = path->text().trimmed();
    const QList<ExchangeColumn> chosen = ChosenColumns();
    const int key = format->currentData().toInt();
    if (target.isEmpty() || chosen.isEmpty() || !form_) {
        message = QStringLiteral("Choose the columns and the file.");
        return -1;
    }
    const QChar separator = key == kTabText ? QChar('\t') : QChar(',');
    if (import_) {
        ImportOptions options;
        options.separator = separator;
        options.amountLimit = 9999999.99;
        const QString log = QFileInfo(target).dir().filePath(QStringLiteral("import.log"));
        const QString offline = context_ ? context_->fileName : QString();
        if (offline.isEmpty()) {
            message = QStringLiteral("The engine named no offline file.");
            return -1;
        }
        const ImportResult r = ImportTransactions(target, *form_, chosen, offline, log, options);
        message = r.appended >= 0 ? QStringLiteral("%1 transactions imported.").arg(r.appended)
                                  : QStringLiteral("Nothing was imported; the problems are in %1.").arg(log);
        return r.appended;
    }
    ExportOptions options;
    options.separator = separator;
    options.clearAccount = clearAccount->isChecked();
    options.lookup = lookup_;
    int count = -1;
    switch (key) {
        case kSqlite:
            count = ExportTransactionsToDatabase(BatchFiles(), *form_, chosen, target, options);
            break;
        case kDbase:
            count = ExportTransactionsToDbase(BatchFiles(), *form_, chosen, target, options, QDate::currentDate());
            break;
        default:
            count = ExportTransactions(BatchFiles(), *form_, chosen, target, options);
            break;
    }
    message = count >= 0 ? QStringLiteral("%1 transactions exported.").arg(count)
                         : QStringLiteral("The file %1 could not be written.").arg(target);
    return count;
}

void ExchangeDialog::OnBrowse() {
    const QString filter = format->currentText();
    const QString chosen = import_ ? QFileDialog::getOpenFileName(this, windowTitle(), path->text(), filter)
                                   : QFileDialog::getSaveFileName(this, windowTitle(), path->text(), filter);
    if (!chosen.isEmpty()) path->setText(chosen);
}

void ExchangeDialog::OnOk() {
    QString message;
    const int count = Run(message);
    ShowMessageBox(message, count >= 0 ? BoxIcon::Information : BoxIcon::Exclamation);
    if (count >= 0) accept();
}

}  // namespace nvx
