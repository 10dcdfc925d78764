#include "dialogs/exchange_dialog.h"

#include <fcntl.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/file_utils.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"
#include "forms/form_model.h"
#include "search/batch_search.h"
#include "search/history_files.h"

namespace nvx {

namespace {

// The file of the directory whose name differs only in letter case, or the
// path itself.
QString ExistingCase(const QString& path) {
    const QFileInfo info(path);
    if (info.exists()) return path;
    for (const QString& name : info.dir().entryList(QDir::Files))
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return info.dir().filePath(name);
    return path;
}

// The name of the looked-up stored reply's column.
QString StoredReplyLabel() { return QStringLiteral("Stored reply"); }

}  // namespace

ExchangeDialog::ExchangeDialog(bool import, std::array<FormInfo*, 3> forms, CardTypeTable* context,
                               Lookup lookup, QWidget* parent)
    : QDialog(parent),
      import_(import),
      forms_(forms),
      context_(context),
      lookup_(std::move(lookup)) {
    setWindowTitle(import ? QStringLiteral("Import Transactions")
                          : QStringLiteral("Export Transactions"));
    format = new QComboBox(this);
    format->addItem(QStringLiteral("Comma separated text (*.csv)"), kCommaText);
    format->addItem(QStringLiteral("Tab separated text (*.txt)"), kTabText);
    format->addItem(QStringLiteral("SQLite database (*.db)"), kSqlite);
    format->addItem(QStringLiteral("dBase III table (*.dbf)"), kDbase);
    auto* kindRow = new QHBoxLayout;
    for (int k = 0; k < 3; ++k) {
        kinds[k] = new QRadioButton(ResString(13003 + k), this);
        kinds[k]->setEnabled(forms_[k] != nullptr);
        kindRow->addWidget(kinds[k]);
        connect(kinds[k], &QRadioButton::toggled, this, [this, k](bool on) {
            if (on && batchKind_ != k) SetBatchKind(k);
        });
    }
    kindRow->addStretch(1);
    columns = new QListWidget(this);
    auto* saveList = new QPushButton(QStringLiteral("&Save list..."), this);
    auto* loadList = new QPushButton(QStringLiteral("&Load list..."), this);
    // The order of the columns in the file is the list's: the current
    // entry moves up or down and stays current.
    moveUp = new QPushButton(QStringLiteral("&Up"), this);
    moveDown = new QPushButton(QStringLiteral("Do&wn"), this);
    auto* lists = new QHBoxLayout;
    lists->addWidget(moveUp);
    lists->addWidget(moveDown);
    lists->addSpacing(12);
    lists->addWidget(saveList);
    lists->addWidget(loadList);
    lists->addStretch(1);
    connect(moveUp, &QPushButton::clicked, this, [this] { MoveColumn(-1); });
    connect(moveDown, &QPushButton::clicked, this, [this] { MoveColumn(1); });
    connect(saveList, &QPushButton::clicked, this, &ExchangeDialog::OnSaveList);
    connect(loadList, &QPushButton::clicked, this, &ExchangeDialog::OnLoadList);
    separator = new QLineEdit(QStringLiteral(","), this);
    quote = new QLineEdit(QStringLiteral("\""), this);
    for (QLineEdit* e : {separator, quote}) {
        e->setMaxLength(1);
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("MMM")) + 12);
    }
    auto* characters = new QHBoxLayout;
    characters->addWidget(separator);
    // Labels with a mnemonic name the edit it takes the focus to.
    auto labelFor = [this](const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text, this);
        label->setBuddy(buddy);
        return label;
    };
    characters->addWidget(labelFor(QStringLiteral("&Quote"), quote));
    characters->addWidget(quote);
    characters->addStretch(1);
    firstRow = new QCheckBox(QStringLiteral("&First row holds the column names"), this);
    firstRow->setChecked(true);
    clearAccount = new QCheckBox(
        QStringLiteral("Card numbers in clear (the file is readable by you alone)"), this);
    target = new QLineEdit(this);
    targetBrowse = new QPushButton(QStringLiteral("B&rowse..."), this);
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(target, 1);
    targetRow->addWidget(targetBrowse);
    path = new QLineEdit(this);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    auto* file = new QHBoxLayout;
    file->addWidget(path, 1);
    file->addWidget(browse);
    auto* formLayout = new QFormLayout;
    formLayout->addRow(QStringLiteral("Format"), format);
    formLayout->addRow(QStringLiteral("Batch"), kindRow);
    formLayout->addRow(QStringLiteral("Columns"), columns);
    formLayout->addRow(QString(), lists);
    formLayout->addRow(labelFor(QStringLiteral("&Separator"), separator), characters);
    formLayout->addRow(QString(), firstRow);
    formLayout->addRow(QString(), clearAccount);
    formLayout->addRow(labelFor(QStringLiteral("Import &into"), target), targetRow);
    formLayout->addRow(QStringLiteral("File"), file);
    // One dialog for both: the rows of the other mode are hidden. Both
    // read or write the column-name row of a text file.
    for (QLayout* row : {static_cast<QLayout*>(kindRow), static_cast<QLayout*>(characters)})
        formLayout->setRowVisible(row, !import);
    formLayout->setRowVisible(clearAccount, !import);
    formLayout->setRowVisible(targetRow, import);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(formLayout);
    layout->addWidget(buttons);
    connect(format, &QComboBox::currentIndexChanged, this, &ExchangeDialog::OnFormatChanged);
    connect(browse, &QPushButton::clicked, this, &ExchangeDialog::OnBrowse);
    connect(targetBrowse, &QPushButton::clicked, this, &ExchangeDialog::OnBrowseTarget);
    connect(buttons, &QDialogButtonBox::accepted, this, &ExchangeDialog::OnOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ListOwnFiles();
    // The import goes to the engine's offline file unless the clerk names
    // another.
    if (import && context_) target->setText(context_->fileName);
    // Credit wins when its form is there, then debit, then check.
    int first = 0;
    for (int k = 2; k >= 0; --k)
        if (forms_[k]) first = k;
    batchKind_ = first;
    kinds[first]->setChecked(true);
    ListColumns();
    OnFormatChanged();
}

void ExchangeDialog::SetBatchKind(int kind) {
    if (kind < 0 || kind > 2 || !forms_[kind]) return;
    batchKind_ = kind;
    if (!kinds[kind]->isChecked()) kinds[kind]->setChecked(true);
    ListColumns();
    if (isVisible()) ReportEmptyBatch(kind);
}

QString ExchangeDialog::EmptyBatchText(int kind) const {
    // A batch file holds its opening date line; a transaction is more.
    for (const QString& path : BatchFiles(kind)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        int lines = 0;
        while (!f.atEnd() && lines < 2)
            if (!f.readLine().trimmed().isEmpty()) ++lines;
        if (lines > 1) return QString();
    }
    return ResString(13003 + kind) + QStringLiteral(": ") + ResString(11389);
}

bool ExchangeDialog::ReportEmptyBatch(int kind) {
    if (import_) return false;
    const QString text = EmptyBatchText(kind);
    if (text.isEmpty()) return false;
    ShowMessageBox(text, BoxIcon::None, BoxButtons::Ok, QString(), 0, this);
    return true;
}

void ExchangeDialog::MoveColumn(int step) {
    const int row = columns->currentRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= columns->count()) return;
    QListWidgetItem* item = columns->takeItem(row);
    columns->insertItem(to, item);
    columns->setCurrentRow(to);
}

void ExchangeDialog::ListOwnFiles() {
    owned_ = OwnedFiles();
    CNVXgui32App* app = NvxApp();
    if (app)
        owned_.AddPath(
            app->m_strSetFile, QStringLiteral("the settings file the program opens"),
            OwnedSource::Settings,
            QStringLiteral("the start switch P, else NORVALEX.SET in the working directory"));
    if (!context_) return;
    owned_.AddPath(context_->fileName, QStringLiteral("the engine's offline file"),
                   OwnedSource::EngineAnswer, QStringLiteral("\"UI\",\"13\""),
                   QStringLiteral("offline"));
    // The open batch of every letter and its twin, by whatever name or
    // link they are reached.
    for (int k = 0; k < 3; ++k)
        for (const QString& batch : BatchFiles(k)) {
            const QString origin = QStringLiteral(
                "the data directory (\"UI\",\"20\") and the card "
                "types the engine confirmed (\"UI\",\"24\")");
            owned_.AddPath(batch, QStringLiteral("an open batch"), OwnedSource::EngineAnswer,
                           origin);
            owned_.AddPath(ExistingCase(batch.left(batch.size() - 3) + QStringLiteral("999")),
                           QStringLiteral("an open batch's twin"), OwnedSource::EngineAnswer,
                           origin);
        }
    // What the engine names under names of the settings' choosing: its
    // results file, the settings file it reads and its card ranges. A
    // remote engine's paths are the server's.
    if (!app || context_->remote == 1) return;
    const struct {
        const char* request;
        const char* what;
    } asked[] = {{"\"UI\",\"14\"", "the engine's results file"},
                 {"\"UI\",\"99\",\"236\"", "the settings file the engine reads"},
                 {"\"UI\",\"99\",\"414\"", "the engine's card ranges"}};
    for (const auto& a : asked) {
        QString answer;
        if (app->ProcessRequest(QLatin1String(a.request), answer, 260, false, false, false) != 0)
            continue;
        answer = answer.trimmed();
        if (answer.size() < 2 || !answer.startsWith('Y')) continue;
        QString file = answer.mid(1).trimmed();
        file.replace('\\', '/');
        if (QFileInfo(file).isRelative() && !context_->dataDirectory.isEmpty())
            file = context_->dataDirectory + file;
        owned_.AddPath(file, QLatin1String(a.what), OwnedSource::EngineAnswer,
                       QLatin1String(a.request));
    }
}

bool ExchangeDialog::IsImportTargetAllowed(const QString& path) const {
    const OwnedFile* owner = owned_.Owner(path);
    if (!owner) return true;
    if (owner->key != QLatin1String("offline") || !context_) return false;
    // The offline file itself, not another file whose name differs only in
    // letter case (which the engine, finding its files in any case, might
    // take for it).
    auto exact = [](const QString& p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return exact(path) == exact(context_->fileName);
}

QString ExchangeDialog::CheckedTarget(const QString& typed, QString& message) const {
    const QString offline = typed.trimmed();
    if (offline.isEmpty()) {
        message = QStringLiteral("Name the file that receives the transactions.");
        return QString();
    }
    // The rows go into the engine's offline file, or into a file of the
    // clerk's own: never into a batch, a schedule, a definition or any other
    // file the program or the engine reads, where they would stand as sales
    // nobody sent, or break what reads the file.
    if (!IsImportTargetAllowed(offline)) {
        message = ResFormat(15877, QFileInfo(offline).fileName(),
                            context_ ? context_->fileName : QString()) +
                  '\n' + ResString(15861);
        return QString();
    }
    if (QFileInfo(offline).isDir()) {
        message = ResFormat(15878, offline) + '\n' + ResString(15861);
        return QString();
    }
    return offline;
}

void ExchangeDialog::ListColumns() {
    offered_.clear();
    columns->clear();
    // The export lists the chosen batch's form; the import takes rows of
    // every kind, so it lists the fields of all three.
    QList<QPair<int, const FormInfo*>> listed;
    if (import_) {
        for (int k = 0; k < 3; ++k)
            if (forms_[k]) listed.append({k, forms_[k]});
    } else if (forms_[batchKind_]) {
        listed.append({batchKind_, forms_[batchKind_]});
    }
    CNVXgui32App* app = NvxApp();
    // The recurring, deferred and debt-payment flags are offered only where
    // the merchant's setup turns them on, and only for credit.
    auto setupAllows = [app](int kind, const QString& tag) {
        if (tag != QLatin1String("RER") && tag != QLatin1String("DEF") &&
            tag != QLatin1String("DPM"))
            return true;
        if (kind != 0 || !app) return false;
        const int flag = tag == QLatin1String("RER")   ? app->m_bRecurringField
                         : tag == QLatin1String("DEF") ? app->m_bDeferredField
                                                       : app->m_bDebtPaymentField;
        return flag == 1;
    };
    for (const auto& [kind, form] : listed) {
        for (const auto& t : form->transactions) {
            if (!t || t->displayFlag != 1) continue;
            for (const auto& f : t->fields) {
                if (!f || f->label.isEmpty() || !f->displayFlag) continue;
                if (f->tag.left(2).trimmed().isEmpty() || f->tag.startsWith(QLatin1String("00")))
                    continue;
                if (!setupAllows(kind, f->tag)) continue;
                // A verification value never leaves the batch.
                if (!import_ && (f->tag == QLatin1String("CVV") || f->tag == QLatin1String("CVv")))
                    continue;
                // The same field again is offered once; another field under
                // a label already offered carries its transaction's name.
                bool same = false, sameLabel = false;
                for (const ExchangeColumn& c : offered_) {
                    if (c.label != f->label) continue;
                    if (c.tag == f->tag) same = true;
                    sameLabel = true;
                }
                if (same) continue;
                ExchangeColumn column{f->tag, f->label, f->fieldIndex, f->fieldType, f->maxLength};
                if (sameLabel) column.text = f->label + QStringLiteral(" <") + t->name + '>';
                offered_.append(column);
            }
        }
    }
    if (!offered_.isEmpty()) offered_.prepend({QStringLiteral("^^^"), ResString(16423), 99, 1, 0});
    if (!import_ && batchKind_ == 0 && !offered_.isEmpty())
        offered_.append({QStringLiteral("$$$"), StoredReplyLabel(), 99, 1, 0});
    for (int i = 0; i < offered_.size(); ++i) {
        const ExchangeColumn& c = offered_.at(i);
        auto* item = new QListWidgetItem(ExchangeColumnText(c), columns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.tag == QLatin1String("$$$") ? Qt::Unchecked : Qt::Checked);
        // The offered column, wherever a loaded list moves the entry.
        item->setData(Qt::UserRole, i);
    }
    if (columns->count() > 0) columns->setCurrentRow(0);
}

void ExchangeDialog::OnFormatChanged() {
    const int key = format->currentData().toInt();
    if (key == kCommaText || key == kTabText) {
        separator->setText(key == kTabText ? QStringLiteral("\t") : QStringLiteral(","));
        quote->setText(QStringLiteral("\""));
    }
    // Comma-separated text takes the clerk's characters; tab-separated text
    // keeps its tab; a database has neither.
    separator->setEnabled(key == kCommaText);
    quote->setEnabled(key == kCommaText || key == kTabText);
    firstRow->setEnabled(key == kCommaText || key == kTabText);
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
    QFile f;
    if (!OpenRegularQFile(f, file, O_WRONLY | O_CREAT | O_TRUNC)) return false;
    for (int i = 0; i < columns->count(); ++i)
        if (columns->item(i)->checkState() == Qt::Checked)
            f.write(columns->item(i)->text().toUtf8() + '\n');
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
        ShowMessageBox(QStringLiteral("The file %1 could not be written.").arg(chosen),
                       BoxIcon::Exclamation, BoxButtons::Ok, QString(), 0, this);
}

void ExchangeDialog::OnLoadList() {
    const QString chosen = QFileDialog::getOpenFileName(this, ResString(15823), QString(),
                                                        ResString(import_ ? 14122 : 14121));
    if (chosen.isEmpty()) return;
    if (!LoadColumnList(chosen))
        ShowMessageBox(QStringLiteral("The file %1 could not be read.").arg(chosen),
                       BoxIcon::Exclamation, BoxButtons::Ok, QString(), 0, this);
}

QStringList ExchangeDialog::BatchFiles(int kind) const {
    QStringList files;
    if (!context_) return files;
    // The engine's training batches carry their own stem (the prefix's
    // first three letters and "TRAI"), live ones the live stem.
    const QString stem = OwnString(context_->training == 1 ? 15301 : 15300);
    QString dir =
        context_->batchDirectory.isEmpty() ? context_->dataDirectory : context_->batchDirectory;
    if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
    const QString letters = kind == 0 ? context_->creditLetters : QString(kind == 1 ? 'd' : 'g');
    for (QChar letter : letters)
        files.append(ExistingCase(dir + (stem + letter + QStringLiteral(".000")).toLower()));
    return files;
}

int ExchangeDialog::Run(QString& message) {
    const QString file = path->text().trimmed();
    const QList<ExchangeColumn> chosen = ChosenColumns();
    const int key = format->currentData().toInt();
    const bool text = key == kCommaText || key == kTabText;
    FormInfo* form = forms_[import_ ? 0 : batchKind_];
    if (!form) form = forms_[batchKind_];
    // An import whose first row names the columns takes them from there.
    const bool namedColumns = import_ && text && firstRow->isChecked();
    if (file.isEmpty() || (chosen.isEmpty() && !namedColumns) || !form) {
        message = QStringLiteral("Choose the columns and the file.");
        return -1;
    }
    // No file of the program's own is ever written over or read as
    // transactions.
    if (IsProgramFilePath(file)) {
        message = ResFormat(import_ ? 15860 : 15859, QFileInfo(file).fileName()) + '\n' +
                  ResString(15861);
        return -1;
    }
    // A folder is neither read nor replaced.
    if (QFileInfo(file).isDir()) {
        message = ResFormat(15878, file) + '\n' + ResString(15861);
        return -1;
    }
    if (import_) {
        for (const char* tag : {"^^^", "AMT"}) {
            bool present = namedColumns;
            for (const ExchangeColumn& c : chosen) present = present || c.tag == QLatin1String(tag);
            if (!present) {
                message = QStringLiteral("The columns must hold the transaction and the amount.");
                return -1;
            }
        }
        const QString offline = CheckedTarget(target->text(), message);
        if (offline.isEmpty()) return -1;
        if (QFileInfo(offline).absoluteFilePath() == QFileInfo(file).absoluteFilePath()) {
            message = ResFormat(15860, QFileInfo(file).fileName()) + '\n' + ResString(15866);
            return -1;
        }
        ImportOptions options;
        options.separator = key == kTabText ? QChar('\t') : QChar(',');
        options.source = key == kSqlite || key == kDbase ? key : 0;
        // Amounts and dates are checked in the merchant's own formats.
        options.amountLimit = CurrentAmountLimit() > 0.0 ? CurrentAmountLimit() : 9999999.99;
        options.amountMode = CurrentAmountMode();
        options.dateFormat = CurrentDateFormat();
        for (int k = 0; k < 3; ++k)
            if (forms_[k] && forms_[k] != form) options.moreForms.append(forms_[k]);
        options.firstRowNames = namedColumns;
        options.offered = offered_;
        options.passedOver = StoredReplyLabel();
        // A row the batches, their twins or the offline file hold already
        // would be charged twice.
        for (int k = 0; k < 3; ++k)
            for (const QString& batch : BatchFiles(k))
                options.storedFiles
                    << batch << ExistingCase(batch.left(batch.size() - 3) + QStringLiteral("999"));
        options.storedFiles << offline;
        options.settledFiles = SettledArchives();
        // Yes would charge the customers again: No is what Enter says.
        options.confirmStored = [this](const QStringList& stored) {
            return ShowMessageBox(ResFormat(15867, stored.join('\n')), BoxIcon::Exclamation,
                                  BoxButtons::YesNo, QString(), BoxNo, this) == BoxYes;
        };
        const QString log = QFileInfo(file).dir().filePath(ImportLogName());
        const ImportResult r = ImportTransactions(file, *form, chosen, offline, log, options);
        if (r.refusedStored) {
            message = QStringLiteral("Nothing was imported: %1 is stored already.")
                          .arg(r.stored.value(0));
            return -1;
        }
        if (r.appended < 0) {
            // The first problem names the row; the log holds them all, when
            // it could be written.
            message = r.logWritten
                          ? QStringLiteral("Nothing was imported: %1. The problems are in %2.")
                                .arg(r.problems.value(0), log)
                          : QStringLiteral("Nothing was imported: %1. %2")
                                .arg(r.problems.value(0), ResFormat(15879, log));
            return -1;
        }
        if (r.appended == 0 && r.lockTimedOut) {
            message = ResFormat(15873, offline);
            return -1;
        }
        if (r.appended == 0 && !r.refusal.isEmpty()) {
            message = QStringLiteral("Nothing was imported: %1").arg(r.refusal);
            return -1;
        }
        if (r.appended == 0) {
            message = QStringLiteral("Nothing was imported: the file %1 could not be written.")
                          .arg(offline);
            return -1;
        }
        message = QStringLiteral("%1 transactions imported.").arg(r.appended);
        return r.appended;
    }
    // A batch that holds nothing is said to, and no empty file is made.
    const QString empty = EmptyBatchText(batchKind_);
    if (!empty.isEmpty()) {
        message = empty;
        return -1;
    }
    ExportOptions options;
    options.separator = key == kTabText
                            ? QChar('\t')
                            : (separator->text().isEmpty() ? QChar(',') : separator->text().at(0));
    options.quote = quote->text().isEmpty() ? QChar('"') : quote->text().at(0);
    options.headerRow = firstRow->isChecked();
    options.clearAccount = clearAccount->isChecked();
    options.lookup = lookup_;
    if (options.separator == options.quote) {
        message = QStringLiteral("The separator and the quote must differ.");
        return -1;
    }
    // A link is never written through; any other file is replaced only when
    // the clerk says so (Browse asked already for the file it gave).
    if (IsRefusedName(file)) {
        message = ResFormat(15871, QFileInfo(file).fileName()) + '\n' + ResString(15861);
        return -1;
    }
    if (QFileInfo::exists(file) && QFileInfo(file).absoluteFilePath() != browsedPath_ &&
        ShowMessageBox(ResFormat(15872, file), BoxIcon::Question, BoxButtons::YesNo, QString(),
                       BoxNo, this) != BoxYes) {
        message.clear();
        return -1;
    }
    int count = -1;
    switch (key) {
        case kSqlite:
            count = ExportTransactionsToDatabase(BatchFiles(), *form, chosen, file, options);
            break;
        case kDbase:
            count = ExportTransactionsToDbase(BatchFiles(), *form, chosen, file, options,
                                              QDate::currentDate());
            break;
        default:
            count = ExportTransactions(BatchFiles(), *form, chosen, file, options);
            break;
    }
    message = count >= 0 ? QStringLiteral("%1 transactions exported.").arg(count)
                         : QStringLiteral("The file %1 could not be written.").arg(file);
    return count;
}

void ExchangeDialog::OnBrowseTarget() {
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Import into"), target->text(), QString(),
                                     nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return;
    // The file dialog's choice is checked as a typed name is.
    QString message;
    if (CheckedTarget(chosen, message).isEmpty()) {
        ShowMessageBox(message, BoxIcon::Exclamation, BoxButtons::Ok, QString(), 0, this);
        return;
    }
    target->setText(chosen);
}

void ExchangeDialog::OnBrowse() {
    const QString filter = format->currentText();
    const QString chosen =
        import_ ? QFileDialog::getOpenFileName(this, windowTitle(), path->text(), filter)
                : QFileDialog::getSaveFileName(this, windowTitle(), path->text(), filter);
    if (chosen.isEmpty()) return;
    path->setText(chosen);
    // The file dialog asked before it gave a file that exists.
    if (!import_) browsedPath_ = QFileInfo(chosen).absoluteFilePath();
}

QStringList ExchangeDialog::SettledArchives() const {
    QStringList files;
    if (!context_) return files;
    // Every month the settlements left, whatever the clock says today: the
    // stem, a batch letter, ".", the year's last digit and the month (01 to
    // 12), which no open batch (".000") or twin (".999") has.
    const QString stem = BatchSearch::BatchStem(context_->training == 1, context_->fileName);
    const QRegularExpression archive(
        QStringLiteral("^%1[%2]\\.\\d(0[1-9]|1[0-2])$")
            .arg(QRegularExpression::escape(stem), QLatin1String(HistoryFileSet::kLetters)),
        QRegularExpression::CaseInsensitiveOption);
    const QDir dir(context_->dataDirectory.isEmpty() ? QStringLiteral(".")
                                                     : context_->dataDirectory);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (archive.match(name).hasMatch()) files.append(dir.filePath(name));
    return files;
}

void ExchangeDialog::OnOk() {
    QString message;
    const int count = Run(message);
    // A question the clerk answered No leaves the dialog as it stands.
    if (message.isEmpty()) return;
    // The outcome opens over the dialog that ran it.
    ShowMessageBox(message, count >= 0 ? BoxIcon::Information : BoxIcon::Exclamation,
                   BoxButtons::Ok, QString(), 0, this);
    if (count >= 0) accept();
}

}  // namespace nvx
