/*
 * Lets the clerk search the stored history files by date, criteria and ticked lists, and print the
 * receipt of a found transaction again. ShowDialog first has SyncWithView take the credit form and
 * the batch context from the host; until that has succeeded OnSearch has no form and does nothing.
 * OnSearch then copies the controls into search_, runs it, and ListRows and OfferNextSearch show
 * the outcome and choose the next button. The tree and search_.rows are kept in step, because each
 * tree item holds only the index of its row. OnReprint follows that index back to the file and
 * offset and reads the record from there.
 */
#include "search/history_dialog.h"

#include <QApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/dialog_base.h"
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

// The dialog's texts: the title, the labels and the buttons.
enum Text {
    kTitle = 16440,
    kFrom = 16441,
    kTo = 16442,
    kCardNumber = 16443,
    kExpiry = 16444,
    kAmount = 16445,
    kName = 16446,
    kKinds = 16447,
    kCards = 16448,
    kStatuses = 16449,
    kFindAll = 16450,
    kOneAtATime = 16451,
    kSearch = 16452,
    kFindNext = 16453,
    kNewSearch = 16454,
    kClear = 16455,
    kReprint = 16456,
    kHelp = 16457,
    kCloseToView = 16458,
    kDone = 16459,
};

// Passing the list as parent appends the item and gives the list its ownership, so callers may
// ignore the returned pointer.
QListWidgetItem* AddCheckItem(QListWidget* list, const QString& text, bool checked) {
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A label that names the control the clerk reaches with its mnemonic.
QLabel* LabelFor(int text, QWidget* buddy, QWidget* parent) {
    // An ampersand in a QLabel's text works as a mnemonic only when the label has a buddy.
    auto* label = new QLabel(ResString(text), parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

// Builds the controls once, and Qt's parent ownership frees them. The list of transaction kinds
// stays empty here, since its entries come from the form that SyncWithView fetches later.
HistoryFindDialog::HistoryFindDialog(SearchHost* host, QWidget* parent) : QDialog(parent), host_(host) {
    setWindowTitle(ResString(kTitle));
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
    firstLabel->setBuddy(firstValue);
    secondLabel->setBuddy(secondValue);
    nameLabel = LabelFor(kName, name, this);
    grid->addWidget(LabelFor(kFrom, fromDate, this), 0, 0);
    grid->addWidget(fromDate, 0, 1);
    grid->addWidget(LabelFor(kTo, toDate, this), 0, 2);
    grid->addWidget(toDate, 0, 3);
    grid->addWidget(firstLabel, 1, 0);
    grid->addWidget(firstValue, 1, 1);
    grid->addWidget(secondLabel, 1, 2);
    grid->addWidget(secondValue, 1, 3);
    grid->addWidget(LabelFor(kCardNumber, cardNumber, this), 2, 0);
    grid->addWidget(cardNumber, 2, 1);
    grid->addWidget(LabelFor(kExpiry, expiry, this), 2, 2);
    grid->addWidget(expiry, 2, 3);
    grid->addWidget(LabelFor(kAmount, amount, this), 3, 0);
    grid->addWidget(amount, 3, 1);
    grid->addWidget(nameLabel, 3, 2);
    grid->addWidget(name, 3, 3);
    kinds = new QListWidget(this);
    cardTypes = new QListWidget(this);
    statuses = new QListWidget(this);
    // The string ids from 12010 on run in the order of kStatusLetters, and Checks turns a ticked
    // row into its letter by position, so the two must keep the same order. At the start just the
    // first status is ticked, as ClearCriteria leaves it.
    for (size_t i = 0; i < std::size(kStatusLetters); ++i)
        AddCheckItem(statuses, ResString(12010 + int(i)), i == 0);
    statuses->setCurrentRow(0);
    findAll = new QRadioButton(ResString(kFindAll), this);
    oneAtATime = new QRadioButton(ResString(kOneAtATime), this);
    findAll->setChecked(true);
    auto* lists = new QGridLayout;
    const struct {
        int text;
        QListWidget* list;
    } columns[] = {{kKinds, kinds}, {kCards, cardTypes}, {kStatuses, statuses}};
    // The lists are as tall as the nine entries of the split card types.
    const int listHeight = 9 * (fontMetrics().height() + 2) + 8;
    // The first two lists span grid rows 1 to 3, while the status list takes row 1 only and leaves
    // rows 2 and 3 for the two radio buttons. With a font height of 16 the tall lists get 9 * 18 +
    // 8 = 170 pixels and the status list 4 * 18 + 8 = 80.
    for (int c = 0; c < 3; ++c) {
        lists->addWidget(LabelFor(columns[c].text, columns[c].list, this), 0, c);
        lists->addWidget(columns[c].list, 1, c, c == 2 ? 1 : 3, 1, Qt::AlignTop);
        columns[c].list->setFixedHeight(c == 2 ? 4 * (fontMetrics().height() + 2) + 8 : listHeight);
    }
    lists->addWidget(findAll, 2, 2);
    lists->addWidget(oneAtATime, 3, 2);
    // Only the card-type column has a stretch factor, so it takes the extra width when the window
    // grows.
    lists->setColumnStretch(1, 2);
    searchButton = new QPushButton(ResString(kSearch), this);
    findNextButton = new QPushButton(ResString(kFindNext), this);
    newSearchButton = new QPushButton(ResString(kNewSearch), this);
    clearButton = new QPushButton(ResString(kClear), this);
    reprintButton = new QPushButton(ResString(kReprint), this);
    helpButton = new QPushButton(ResString(kHelp), this);
    closeToViewButton = new QPushButton(ResString(kCloseToView), this);
    doneButton = new QPushButton(ResString(kDone), this);
    // Enter in an edit neither searches nor closes the dialog.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    findNextButton->setEnabled(false);
    newSearchButton->setEnabled(false);
    reprintButton->setEnabled(false);
    auto* searching = new QHBoxLayout;
    for (QPushButton* b : {searchButton, findNextButton, newSearchButton, clearButton})
        searching->addWidget(b);
    searching->addStretch();
    results = new QTreeWidget(this);
    results->setRootIsDecorated(false);
    results->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* actions = new QHBoxLayout;
    actions->addWidget(reprintButton);
    actions->addStretch();
    for (QPushButton* b : {helpButton, closeToViewButton, doneButton}) actions->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(lists);
    layout->addLayout(searching);
    layout->addWidget(results, 1);
    layout->addLayout(actions);
    connect(searchButton, &QPushButton::clicked, this, &HistoryFindDialog::OnSearch);
    connect(findNextButton, &QPushButton::clicked, this, &HistoryFindDialog::OnFindNext);
    connect(newSearchButton, &QPushButton::clicked, this, &HistoryFindDialog::OnNewSearch);
    connect(clearButton, &QPushButton::clicked, this, &HistoryFindDialog::OnClear);
    connect(reprintButton, &QPushButton::clicked, this, &HistoryFindDialog::OnReprint);
    connect(helpButton, &QPushButton::clicked, this, [this] {
        if (host_) host_->OpenHelpFile();
    });
    connect(closeToViewButton, &QPushButton::clicked, this, &HistoryFindDialog::OnCloseToView);
    // Hiding also runs hideEvent, which clears the search.
    connect(doneButton, &QPushButton::clicked, this, &QDialog::hide);
    // The two radio buttons share a parent and exclude each other, so the toggled signal of this
    // one reports both choices. It was checked before this connection existed, and OnSearch
    // therefore reads the button again before it runs.
    connect(findAll, &QRadioButton::toggled, this, [this](bool on) { search_.findAll = on; });
    connect(results, &QTreeWidget::currentItemChanged, this, [this] { UpdateReprint(); });
    // This signal reports focus changes of the whole application; OnFocusChanged picks out those
    // within this window.
    connect(qApp, &QApplication::focusChanged, this, &HistoryFindDialog::OnFocusChanged);
    // Starts with the plain card types; SyncWithView changes to the split ones when the industry
    // in the batch context asks for them.
    SetCardTypeLayout(false);
    resize(720, 540);
}

// The base class drops the connections by itself only in the QObject destructor, which runs after
// QWidget has deleted the children.
HistoryFindDialog::~HistoryFindDialog() {
    // The focus moves while the children go: no signal may reach the
    // dialog any more.
    disconnect(qApp, nullptr, this, nullptr);
}

// Runs again at each ShowDialog, so a changed date setting reaches the edits. For 5 March 2024,
// format 1 shows 05-03-2024, format 2 shows 2024-03-05 and any other value shows 03-05-2024. An
// edit that already has the right format is not touched.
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
    // A maximum of 0 or less means that the form sets no limit, and 32767 is QLineEdit's own
    // default. It has to be set again here, or the limit of an earlier form would stay.
    firstValue->setMaxLength(layout.firstMax > 0 ? layout.firstMax : 32767);
    secondValue->setMaxLength(layout.secondMax > 0 ? layout.secondMax : 32767);
    amount->setMaxLength(layout.amountMax > 0 ? layout.amountMax : 32767);
    // A name carried in the second field is searched through that field.
    name->setMaxLength(layout.nameMax > 0 ? layout.nameMax : 40);
    // The enabled state is more than looks: OnSearch passes the name on only while the field is
    // enabled.
    for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(nameLabel)}) {
        w->setEnabled(layout.nameUsable);
        w->setVisible(layout.nameUsable);
    }
}

void HistoryFindDialog::SetCardTypeLayout(bool split) {
    // Without this return every sync would refill the list and lose the clerk's ticks. A real
    // change of layout starts with all types ticked.
    if (int(split) == split_) return;
    // split_ must always tell which table filled the list, because Checks uses it to turn row
    // numbers into card-type letters.
    split_ = split ? 1 : 0;
    search_.split = split_;
    cardTypes->clear();
    if (split)
        for (const CardTypeEntry& e : kSplitCardTypes)
            AddCheckItem(cardTypes, ResString(e.stringId), true);
    else
        for (const CardTypeEntry& e : kPlainCardTypes)
            AddCheckItem(cardTypes, ResString(e.stringId), true);
    cardTypes->setCurrentRow(0);
    // Every card type is read whole.
    int widest = 0;
    for (int i = 0; i < cardTypes->count(); ++i)
        widest =
            qMax(widest, cardTypes->fontMetrics().horizontalAdvance(cardTypes->item(i)->text()));
    // Room for the text, the frame on both sides and 32 pixels more: a widest text of 150 with a
    // frame of 1 gives 184.
    cardTypes->setMinimumWidth(widest + 2 * cardTypes->frameWidth() + 32);
}

// Resets the controls and the position of the search but leaves the tree alone; OnClear calls
// OnNewSearch right after it to empty the tree as well.
void HistoryFindDialog::ClearCriteria() {
    for (QLineEdit* e : {firstValue, secondValue, cardNumber, expiry, amount, name}) e->clear();
    for (QListWidget* l : {kinds, cardTypes})
        for (int i = 0; i < l->count(); ++i) l->item(i)->setCheckState(Qt::Checked);
    for (int i = 0; i < statuses->count(); ++i)
        statuses->item(i)->setCheckState(i == 0 ? Qt::Checked : Qt::Unchecked);
    for (QListWidget* l : {kinds, cardTypes, statuses}) l->scrollToTop();
    kinds->horizontalScrollBar()->setValue(0);
    // When this changes the choice, the toggled signal also sets search_.findAll.
    findAll->setChecked(true);
    // No one-at-a-time search goes on any more.
    search_.rows.clear();
    search_.currentIndex = 0;
    search_.lineOffset = 0;
    // today_ is invalid until the first sync, so the system date stands in for it.
    const QDate today = today_.isValid() ? today_ : QDate::currentDate();
    fromDate->setDate(today);
    toDate->setDate(today);
}

// The edits become read-only instead of disabled, while lists, dates and radio buttons are
// disabled. ShowDialog reads the enabled state of fromDate and kinds to learn whether a search
// holds the criteria. Find next goes off in both directions; OfferNextSearch turns it on again
// after a match.
void HistoryFindDialog::SetCriteriaEditable(bool editable) {
    for (QLineEdit* e : {firstValue, secondValue, cardNumber, expiry, amount, name})
        e->setReadOnly(!editable);
    for (QListWidget* l : {kinds, cardTypes, statuses}) {
        l->scrollToTop();
        l->setEnabled(editable);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{fromDate, toDate, findAll, oneAtATime})
        w->setEnabled(editable);
    findNextButton->setEnabled(false);
}

// Checks an edit as the focus leaves it. Changes to or from another window, a message box for
// instance, are passed over, so such a box does not set off another check. The results are not
// used here, since OnSearch checks all four fields again.
void HistoryFindDialog::OnFocusChanged(QWidget* old, QWidget* now) {
    if (!isVisible() || !old || !now || old->window() != this || now->window() != this) return;
    // A clerk who goes to one of these buttons is not held up by an unfinished entry.
    for (QWidget* w :
         std::initializer_list<QWidget*>{helpButton, clearButton, closeToViewButton, doneButton})
        if (now == w) return;
    if (auto* e = qobject_cast<QLineEdit*>(old); e && e->isReadOnly()) return;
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
    // The chain stops at the first field refused, so the fields after it are not checked in that
    // pass.
    return CheckCardNumberCriterion(cardNumber) && CheckExpiryCriterion(expiry) &&
           CheckAmountCriterion(amount) && CheckNameCriterion(name);
}

// Brings the dialog into line with the main window. When the host has no form or no context it
// returns false before anything is changed, and ShowDialog then leaves the window as it was.
bool HistoryFindDialog::SyncWithView(const QDate& today) {
    FormInfo* form = host_ ? host_->GetCreditForm() : nullptr;
    CardTypeTable* context = host_ ? host_->GetBatchFileContext() : nullptr;
    if (!form || !context) return false;
    const bool firstSync = !today_.isValid();
    today_ = today;
    const bool training = context->training == 1;
    files_.Sync(context->dataDirectory, BatchSearch::BatchStem(training, context->fileName), today);
    search_.dateFormat = CurrentDateFormat();
    SetCardTypeLayout(SplitsCardTypes(context->industry));
    // Another form brings other labels and transaction names, so the old criteria and rows are
    // dropped. With the same form both stay as the clerk left them.
    if (search_.form != form) {
        search_.form = form;
        const SearchFormLayout layout = search_.BuildTagLists();
        ArrangeCriteria(layout);
        kinds->clear();
        for (const QString& n : layout.transactionNames) AddCheckItem(kinds, n, true);
        kinds->setCurrentRow(0);
        OnClear();
        // The rows were emptied by OnClear, so this call only lays out the headings of the new
        // form.
        ListRows();
    }
    // The range is wider than the files, which leaves CheckHistoryDateRange in OnSearch to judge
    // the dates. With an earliest date of 1 April 2023 and today 15 June 2024, the edits take 1
    // April 2022 to 15 June 2025.
    for (QDateEdit* d : {fromDate, toDate}) d->setDateRange(files_.Earliest().addYears(-1), today.addYears(1));
    if (firstSync) {
        fromDate->setDate(today);
        toDate->setDate(today);
    }
    return true;
}

void HistoryFindDialog::ShowDialog() {
    const bool shown = isVisible();
    // Must come before the test of Find next below: a new form clears the search and turns that
    // button off.
    if (!SyncWithView(QDate::currentDate())) return;
    ApplyDateFormat();
    // The command given again while a one-at-a-time search goes on finds
    // the next match.
    if (shown && findNextButton->isEnabled()) OnFindNext();
    // A window already on the screen stays where the clerk has moved it.
    if (!shown) CentreOnOwner(this);
    // New search has nothing to undo while the criteria can be changed.
    if (!fromDate->isEnabled() || !kinds->isEnabled()) {
        newSearchButton->setEnabled(true);
    } else {
        newSearchButton->setEnabled(false);
        searchButton->setEnabled(true);
    }
    show();
    raise();
    activateWindow();
    // While results are listed Search is disabled, and the focus stays where OfferNextSearch put
    // it.
    if (searchButton->isEnabled()) searchButton->setFocus(Qt::OtherFocusReason);
}

void HistoryFindDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // The dialog closed by the clerk (not with the main window) forgets
    // its search: shown again it starts from cleared criteria.
    if (!event->spontaneous()) OnClear();
}

void HistoryFindDialog::OnCloseToView() {
    // Hiding comes first and clears the search through hideEvent; only then does the main window
    // get the focus.
    hide();
    if (host_) host_->TakeFocusBack();
}

// Appends to the three strings, so they must come in empty. Kinds are joined by their text with an
// underscore before each, so ticked entries AA and BB give _AA_BB; card types and statuses add the
// letters found at the same row of their tables. The result is false as soon as one of the three
// lists has contributed nothing.
bool HistoryFindDialog::Checks(QString& codes, QString& types, QString& states) const {
    for (int i = 0; i < kinds->count(); ++i)
        if (kinds->item(i)->checkState() == Qt::Checked &&
            !kinds->item(i)->text().trimmed().isEmpty())
            codes += '_' + kinds->item(i)->text().trimmed();
    const CardTypeEntry* entries = split_ == 1 ? kSplitCardTypes : kPlainCardTypes;
    const int count =
        split_ == 1 ? int(std::size(kSplitCardTypes)) : int(std::size(kPlainCardTypes));
    for (int i = 0; i < cardTypes->count() && i < count; ++i)
        if (cardTypes->item(i)->checkState() == Qt::Checked)
            types += QLatin1String(entries[i].letters);
    for (int i = 0; i < statuses->count() && i < int(std::size(kStatusLetters)); ++i)
        if (statuses->item(i)->checkState() == Qt::Checked)
            states += QLatin1String(kStatusLetters[i]);
    return !codes.isEmpty() && !types.isEmpty() && !states.isEmpty();
}

void HistoryFindDialog::OnSearch() {
    lastMessage.clear();
    if (!search_.form || !CheckCriteria()) return;
    const QDate from = fromDate->date(), to = toDate->date();
    const int refused = CheckHistoryDateRange(from, to, today_, files_.Earliest());
    // Zero means that the dates are accepted; any other value is the id of the message, whose %s
    // takes the earliest date in the format of the edits. Messages 11952 and 11953 send the focus
    // to the end date, the others to the start date. The return comes before the results are
    // touched.
    if (refused != 0) {
        lastMessage = ResString(refused);
        lastMessage.replace(QStringLiteral("%s"), files_.Earliest().toString(fromDate->displayFormat()));
        ShowMessageBox(lastMessage, BoxIcon::None);
        (refused == 11952 || refused == 11953 ? toDate : fromDate)->setFocus();
        return;
    }
    results->clear();
    search_.rows.clear();
    reprintButton->setEnabled(false);
    findNextButton->setEnabled(false);
    newSearchButton->setEnabled(true);
    searchButton->setEnabled(false);
    QString codes, types, states;
    // Nothing ticked in a list: nothing to look for until New search or
    // Clear.
    if (!Checks(codes, types, states)) return;
    SetCriteriaEditable(false);
    search_.criteria.Clear();
    search_.criteria.firstField = firstValue->text().trimmed();
    search_.criteria.secondField = secondValue->text().trimmed();
    search_.criteria.cardNumber = cardNumber->text().trimmed();
    search_.criteria.expiry = expiry->text().trimmed();
    search_.criteria.amount = amount->text().trimmed();
    // Text left in a hidden name field must not reach the search.
    search_.criteria.name = name->isEnabled() ? name->text().trimmed() : QString();
    search_.codeFilter = codes;
    search_.cardTypeFilter = types;
    search_.statusFilter = states;
    // UpdateReprint looks for these same strings, 12010 onwards, in the status column.
    for (int i = 0; i < 4; ++i) search_.statusNames[i] = ResString(12010 + i);
    search_.voidedName = ResString(12014);
    search_.history = true;
    search_.offline = false;
    search_.creditPayment = false;
    search_.dateFormat = CurrentDateFormat();
    search_.files.clear();
    // The paths keep the order of files_, since both fileInWindow and the fileIndex of a row are
    // used as indexes into files_.
    for (int i = 0; i < files_.Count(); ++i) search_.files.append(files_.Path(i));
    search_.fromDate = from;
    search_.toDate = to;
    // The dates are captured by value because search_ keeps this function after OnSearch has
    // returned, when its local variables are gone.
    search_.fileInWindow = [this, from, to](int i) { return files_.IsMonthInRange(i, from, to); };
    search_.findAll = findAll->isChecked();
    search_.Run();
    ListRows();
    OfferNextSearch();
}

void HistoryFindDialog::OnFindNext() {
    // A search for all matches has no next step.
    if (search_.findAll) return;
    // The tree is emptied for the next match, but the position held in search_ is left alone, as
    // the search goes on from there.
    results->clear();
    reprintButton->setEnabled(false);
    findNextButton->setEnabled(false);
    searchButton->setEnabled(false);
    search_.FindNext();
    ListRows();
    OfferNextSearch();
}

void HistoryFindDialog::OfferNextSearch() {
    const bool found = !search_.rows.empty();
    findNextButton->setEnabled(found && !search_.findAll);
    // Results listed hold the criteria they were found by; with none, the
    // criteria stay as they are and Search can run again.
    searchButton->setEnabled(!found);
    // A match in a one-at-a-time search leads to Find next, a full list to New search, and no
    // match back to Search.
    QPushButton* next =
        found && !search_.findAll ? findNextButton : (found ? newSearchButton : searchButton);
    next->setFocus(Qt::OtherFocusReason);
}

void HistoryFindDialog::OnNewSearch() {
    SetCriteriaEditable(true);
    newSearchButton->setEnabled(false);
    results->clear();
    search_.rows.clear();
    searchButton->setEnabled(true);
    // This also runs from SyncWithView before the window is first shown, when there is no focus to
    // move.
    if (isVisible()) searchButton->setFocus(Qt::OtherFocusReason);
    reprintButton->setEnabled(false);
    findNextButton->setEnabled(false);
}

void HistoryFindDialog::OnClear() {
    ClearCriteria();
    OnNewSearch();
}

// Appends to the tree without emptying it, so each caller clears it beforehand. Four fixed columns
// come first and then one for each label of the form: three labels make seven columns.
void HistoryFindDialog::ListRows() {
    const FormInfo* form = search_.form;
    QStringList headings{ResString(11585), ResString(16420), ResString(16419), ResString(16423)};
    if (form) headings += form->labels;
    results->setColumnCount(int(headings.size()));
    results->setHeaderLabels(headings);
    for (size_t r = 0; r < search_.rows.size(); ++r) {
        const SearchRow& row = search_.rows[r];
        QStringList cells{row.status, row.storedDate, row.storedTime, row.transactionName};
        // The cells follow the order of the labels in the headings, which keeps each value under
        // its own label.
        if (form)
            for (const QString& label : form->labels) cells.append(row.cells.value(label));
        auto* item = new QTreeWidgetItem(results, cells);
        // OnReprint uses this index to get back to the SearchRow.
        item->setData(0, Qt::UserRole, int(r));
    }
    if (results->topLevelItemCount() > 0) results->setCurrentItem(results->topLevelItem(0));
    // Needed for an empty list too, where no current item is set that could trigger the update.
    UpdateReprint();
}

void HistoryFindDialog::UpdateReprint() {
    QTreeWidgetItem* item = results->currentItem();
    const QString status = item ? item->text(0) : QString();
    // Approved, referred and voided transactions have a receipt to print
    // again; declined and deleted ones do not.
    reprintButton->setEnabled(!status.isEmpty() && (status.contains(ResString(12010)) ||
                                                    status.contains(ResString(12013)) ||
                                                    status.contains(ResString(12014))));
}

// Goes from the current item to its SearchRow, from there to the file and offset, and on to the
// record and the receipt. Each missing link ends the method without printing.
void HistoryFindDialog::OnReprint() {
    QTreeWidgetItem* item = results->currentItem();
    if (!item || !search_.form || !host_) return;
    const int r = item->data(0, Qt::UserRole).toInt();
    if (r < 0 || r >= int(search_.rows.size())) return;
    const SearchRow& row = search_.rows[size_t(r)];
    CardTypeTable* context = host_->GetBatchFileContext();
    if (!context || row.fileIndex < 0 || row.fileIndex >= files_.Count()) return;
    BatchRecord record;
    // The row holds only what the list shows, so the whole record is read again from its file at
    // the stored offset.
    if (!LoadHistoryRecord(BatchSearch::ResolveFileCase(files_.Path(row.fileIndex)), row.offset, *search_.form,
                           search_.tags, host_, record))
        return;
    // Printing goes on only when the context's paymentType is 0 or less.
    if (context->paymentType > 0) return;
    FoundTransaction found;
    // Without a last transaction the main window has told the clerk.
    if (!FillHistoryReceipt(record, *search_.form, search_.tags, host_, 0, context->training == 1, found)) return;
    host_->PrintReceipt(&found);
}

}  // namespace nvx
