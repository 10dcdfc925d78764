#include "search/history_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/message_box.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"
#include "forms/form_model.h"
#include "search/criteria_checks.h"
#include "search/history_reprint.h"
#include "search/search_host.h"

namespace nvx {

namespace {

// Card-type entries of the plain list and the letters each stands for.
const struct {
    int text;
    const char* letters;
} kCardTypes[] = {{11933, "Vv"}, {11935, "Mm"}, {11937, "Aa"}, {11939, "D"}, {11940, "BJ"}, {11949, "O"}};

// Status entries: approved, declined, deleted, referral.
const struct {
    int text;
    const char* letters;
} kStatuses[] = {{12010, "AC"}, {12011, "N"}, {12012, "D"}, {12013, "VR"}};

QListWidgetItem* AddCheckItem(QListWidget* list, const QString& text, bool checked) {
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

}  // namespace

HistoryFindDialog::HistoryFindDialog(SearchHost* host, QWidget* parent) : QDialog(parent), host_(host) {
    setWindowTitle(QStringLiteral("History Search"));
    setModal(false);
    auto* grid = new QGridLayout;
    fromDate = new QDateEdit(this);
    toDate = new QDateEdit(this);
    for (QDateEdit* d : {fromDate, toDate}) d->setCalendarPopup(true);
    ApplyDateFormat();
    firstValue = new QLineEdit(this);
    secondValue = new QLineEdit(this);
    cardNumber = new QLineEdit(this);
    cardNumber->setMaxLength(19);
    expiry = new QLineEdit(this);
    expiry->setMaxLength(5);
    amount = new QLineEdit(this);
    name = new QLineEdit(this);
    name->setMaxLength(40);
    firstLabel = new QLabel(this);
    secondLabel = new QLabel(this);
    nameLabel = new QLabel(QStringLiteral("Name"), this);
    grid->addWidget(new QLabel(QStringLiteral("From"), this), 0, 0);
    grid->addWidget(fromDate, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("To"), this), 0, 2);
    grid->addWidget(toDate, 0, 3);
    grid->addWidget(firstLabel, 1, 0);
    grid->addWidget(firstValue, 1, 1);
    grid->addWidget(secondLabel, 1, 2);
    grid->addWidget(secondValue, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Card number"), this), 2, 0);
    grid->addWidget(cardNumber, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Expiry"), this), 2, 2);
    grid->addWidget(expiry, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Amount"), this), 3, 0);
    grid->addWidget(amount, 3, 1);
    grid->addWidget(nameLabel, 3, 2);
    grid->addWidget(name, 3, 3);
    kinds = new QListWidget(this);
    cardTypes = new QListWidget(this);
    statuses = new QListWidget(this);
    for (const auto& c : kCardTypes) AddCheckItem(cardTypes, ResString(c.text), true);
    for (size_t i = 0; i < std::size(kStatuses); ++i) AddCheckItem(statuses, ResString(kStatuses[i].text), i == 0);
    auto* lists = new QHBoxLayout;
    for (QListWidget* l : {kinds, cardTypes, statuses}) {
        l->setMaximumHeight(120);
        lists->addWidget(l);
    }
    oneAtATime = new QCheckBox(QStringLiteral("One at a time"), this);
    searchButton = new QPushButton(QStringLiteral("&Search"), this);
    findNextButton = new QPushButton(QStringLiteral("Find &next"), this);
    newSearchButton = new QPushButton(QStringLiteral("&New search"), this);
    reprintButton = new QPushButton(QStringLiteral("&Reprint"), this);
    auto* close = doneButton = new QPushButton(QStringLiteral("&Done"), this);
    // Enter in an edit neither searches nor closes the dialog.
    for (QPushButton* b : {searchButton, findNextButton, newSearchButton, reprintButton, close}) b->setAutoDefault(false);
    findNextButton->setEnabled(false);
    newSearchButton->setEnabled(false);
    reprintButton->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(oneAtATime);
    buttons->addStretch();
    for (QPushButton* b : {searchButton, findNextButton, newSearchButton, reprintButton, close}) buttons->addWidget(b);
    results = new QTreeWidget(this);
    results->setRootIsDecorated(false);
    results->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    layout->addWidget(results, 1);
    connect(searchButton, &QPushButton::clicked, this, &HistoryFindDialog::OnSearch);
    connect(findNextButton, &QPushButton::clicked, this, &HistoryFindDialog::OnFindNext);
    connect(newSearchButton, &QPushButton::clicked, this, &HistoryFindDialog::OnNewSearch);
    connect(reprintButton, &QPushButton::clicked, this, &HistoryFindDialog::OnReprint);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    connect(results, &QTreeWidget::currentItemChanged, this, [this] { UpdateReprint(); });
    connect(qApp, &QApplication::focusChanged, this, &HistoryFindDialog::OnFocusChanged);
    resize(760, 520);
}

HistoryFindDialog::~HistoryFindDialog() {
    // The focus moves while the children go: no signal may reach the
    // dialog any more.
    disconnect(qApp, nullptr, this, nullptr);
}

void HistoryFindDialog::ApplyDateFormat() {
    const int format = CurrentDateFormat();
    const QString display = format == 1   ? QStringLiteral("dd-MM-yyyy")
                            : format == 2 ? QStringLiteral("yyyy-MM-dd")
                                          : QStringLiteral("MM-dd-yyyy");
    for (QDateEdit* d : {fromDate, toDate})
        if (d->displayFormat() != display) d->setDisplayFormat(display);
}

void HistoryFindDialog::ArrangeCriteria(const SearchFormLayout& layout) {
    firstLabel->setText(layout.firstLabels);
    secondLabel->setText(layout.secondLabels);
    firstValue->setMaxLength(layout.firstMax > 0 ? layout.firstMax : 32767);
    secondValue->setMaxLength(layout.secondMax > 0 ? layout.secondMax : 32767);
    amount->setMaxLength(layout.amountMax > 0 ? layout.amountMax : 32767);
    // A name carried in the second field is searched through that field.
    name->setMaxLength(layout.nameMax > 0 ? layout.nameMax : 40);
    for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(nameLabel)}) {
        w->setEnabled(layout.nameUsable);
        w->setVisible(layout.nameUsable);
    }
    for (QLineEdit* e : {firstValue, secondValue, cardNumber, expiry, amount, name}) e->clear();
}

void HistoryFindDialog::OnFocusChanged(QWidget* old, QWidget* now) {
    if (!isVisible() || !old || !now || old->window() != this || now->window() != this) return;
    if (now == doneButton) return;
    if (old == cardNumber)
        CheckCardNumberCriterion(cardNumber);
    else if (old == expiry)
        CheckExpiryCriterion(expiry);
    else if (old == amount)
        CheckAmountCriterion(amount);
    else if (old == name)
        CheckNameCriterion(name);
}

bool HistoryFindDialog::CheckCriteria() {
    return CheckCardNumberCriterion(cardNumber) && CheckExpiryCriterion(expiry) &&
           CheckAmountCriterion(amount) && CheckNameCriterion(name);
}

bool HistoryFindDialog::SyncWithView(const QDate& today) {
    FormInfo* form = host_ ? host_->GetCreditForm() : nullptr;
    CardTypeTable* context = host_ ? host_->GetBatchFileContext() : nullptr;
    if (!form || !context) return false;
    today_ = today;
    const bool training = context->training == 1;
    files_.Sync(context->dataDirectory, BatchSearch::BatchStem(training, context->fileName), today);
    if (search_.form != form) {
        search_.form = form;
        ArrangeCriteria(search_.BuildTagLists());
        kinds->clear();
        for (const auto& t : form->transactions)
            if (t && t->displayFlag == 1) AddCheckItem(kinds, t->name, true);
    }
    for (QDateEdit* d : {fromDate, toDate}) d->setDateRange(files_.Earliest().addYears(-1), today.addYears(1));
    if (!fromDate->date().isValid() || fromDate->date() == fromDate->minimumDate()) fromDate->setDate(today);
    if (!toDate->date().isValid() || toDate->date() == toDate->minimumDate()) toDate->setDate(today);
    return true;
}

void HistoryFindDialog::ShowDialog() {
    if (!SyncWithView(QDate::currentDate())) return;
    ApplyDateFormat();
    show();
    raise();
    activateWindow();
}

bool HistoryFindDialog::Checks(QString& codes, QString& types, QString& states) const {
    for (int i = 0; i < kinds->count(); ++i)
        if (kinds->item(i)->checkState() == Qt::Checked) codes += '_' + kinds->item(i)->text().trimmed();
    for (int i = 0; i < cardTypes->count() && i < int(std::size(kCardTypes)); ++i)
        if (cardTypes->item(i)->checkState() == Qt::Checked) types += QLatin1String(kCardTypes[i].letters);
    for (int i = 0; i < statuses->count() && i < int(std::size(kStatuses)); ++i)
        if (statuses->item(i)->checkState() == Qt::Checked) states += QLatin1String(kStatuses[i].letters);
    return !codes.isEmpty() && !types.isEmpty() && !states.isEmpty();
}

void HistoryFindDialog::OnSearch() {
    lastMessage.clear();
    if (!search_.form || !CheckCriteria()) return;
    const QDate from = fromDate->date(), to = toDate->date();
    const int refused = CheckHistoryDateRange(from, to, today_, files_.Earliest());
    if (refused != 0) {
        lastMessage = ResString(refused);
        lastMessage.replace(QStringLiteral("%s"), files_.Earliest().toString(fromDate->displayFormat()));
        ShowMessageBox(lastMessage, BoxIcon::None);
        (refused == 11952 || refused == 11953 ? toDate : fromDate)->setFocus();
        return;
    }
    results->clear();
    reprintButton->setEnabled(false);
    findNextButton->setEnabled(false);
    QString codes, types, states;
    if (!Checks(codes, types, states)) return;
    search_.criteria.Clear();
    search_.criteria.firstField = firstValue->text().trimmed();
    search_.criteria.secondField = secondValue->text().trimmed();
    search_.criteria.cardNumber = cardNumber->text().trimmed();
    search_.criteria.expiry = expiry->text().trimmed();
    search_.criteria.amount = amount->text().trimmed();
    search_.criteria.name = name->isEnabled() ? name->text().trimmed() : QString();
    search_.codeFilter = codes;
    search_.cardTypeFilter = types;
    search_.statusFilter = states;
    for (int i = 0; i < 4; ++i) search_.statusNames[i] = ResString(kStatuses[i].text);
    search_.history = true;
    search_.offline = false;
    search_.creditPayment = false;
    search_.files.clear();
    for (int i = 0; i < files_.Count(); ++i) search_.files.append(files_.Path(i));
    search_.fromDate = from;
    search_.toDate = to;
    search_.fileInWindow = [this, from, to](int i) { return files_.IsMonthInRange(i, from, to); };
    search_.findAll = oneAtATime->checkState() != Qt::Checked;
    search_.Run();
    ListRows();
    newSearchButton->setEnabled(true);
    findNextButton->setEnabled(!search_.findAll && !search_.rows.empty());
}

void HistoryFindDialog::OnFindNext() {
    results->clear();
    reprintButton->setEnabled(false);
    search_.FindNext();
    ListRows();
    findNextButton->setEnabled(!search_.rows.empty());
}

void HistoryFindDialog::OnNewSearch() {
    results->clear();
    search_.rows.clear();
    reprintButton->setEnabled(false);
    findNextButton->setEnabled(false);
    newSearchButton->setEnabled(false);
    searchButton->setEnabled(true);
}

void HistoryFindDialog::ListRows() {
    const FormInfo* form = search_.form;
    QStringList headings{ResString(11585), ResString(16420), ResString(16419), ResString(16423)};
    if (form) headings += form->labels;
    results->setColumnCount(int(headings.size()));
    results->setHeaderLabels(headings);
    for (size_t r = 0; r < search_.rows.size(); ++r) {
        const SearchRow& row = search_.rows[r];
        QStringList cells{row.status, row.storedDate, row.storedTime, row.transactionName};
        if (form)
            for (const QString& label : form->labels) cells.append(row.cells.value(label));
        auto* item = new QTreeWidgetItem(results, cells);
        item->setData(0, Qt::UserRole, int(r));
    }
    if (results->topLevelItemCount() > 0) results->setCurrentItem(results->topLevelItem(0));
    UpdateReprint();
}

void HistoryFindDialog::UpdateReprint() {
    QTreeWidgetItem* item = results->currentItem();
    const QString status = item ? item->text(0) : QString();
    // Approved and referred transactions have a receipt to print again.
    reprintButton->setEnabled(!status.isEmpty() &&
                              (status.contains(ResString(12010)) || status.contains(ResString(12013))));
}

void HistoryFindDialog::OnReprint() {
    QTreeWidgetItem* item = results->currentItem();
    if (!item || !search_.form || !host_) return;
    const int r = item->data(0, Qt::UserRole).toInt();
    if (r < 0 || r >= int(search_.rows.size())) return;
    const SearchRow& row = search_.rows[size_t(r)];
    CardTypeTable* context = host_->GetBatchFileContext();
    if (!context || row.fileIndex < 0 || row.fileIndex >= files_.Count()) return;
    BatchRecord record;
    if (!LoadHistoryRecord(BatchSearch::ResolveFileCase(files_.Path(row.fileIndex)), row.offset, *search_.form,
                           search_.tags, host_, record))
        return;
    if (context->paymentType > 0) return;
    FoundTransaction found;
    // Without a last transaction the main window has told the clerk.
    if (!FillHistoryReceipt(record, *search_.form, search_.tags, host_, 0, context->training == 1, found)) return;
    host_->PrintReceipt(&found);
}

}  // namespace nvx
