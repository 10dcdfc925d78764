/*
 * Runs the search window for stored credit transactions and the actions on a found one. ShowDialog
 * first brings the window in line with the host through RefreshBatchContext, which rebuilds
 * controls and file list when forms or files changed. OnFind turns edits and check marks into the
 * filters of m_search, ListSearch runs it and FillResultList shows the rows. An action starts with
 * SelectFocusedRecord, which reads the record from disk again into m_record; that record then goes
 * to the host's form, to a receipt or to the batch rewrite. Two hidden columns tie a row to its
 * file and request line.
 */
#include "search/find_transaction.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>

#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/file_utils.h"
#include "app/line_fields.h"
#include "app/list_ctrl_ex.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/card_swipe.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"
#include "search/batch_rewrite.h"
#include "search/criteria_checks.h"
#include "search/history_reprint.h"
#include "search/search_host.h"
#include "search/stored_display.h"

namespace nvx {

namespace {

// APV counts in any letter case, the other tags only as written. Such a column gets no width
// instead of being left out, so the cell of label i stays at i + 2 and its value still reaches
// m_record when the clerk acts on the row.
bool IsHiddenColumnTag(const QString& tag) {
    return tag.compare(QLatin1String("APV"), Qt::CaseInsensitive) == 0 ||
           tag == QLatin1String("REF") || tag == QLatin1String("RER") ||
           tag == QLatin1String("DEF") || tag == QLatin1String("DPM") ||
           tag == QLatin1String("CVV") || tag == QLatin1String("CVv") ||
           tag.startsWith(QLatin1String("RF"));
}

bool OneOf(const QString& text, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (text == QLatin1String(s)) return true;
    return false;
}

// Where a stored request line begins in the file's bytes: at position when
// the line there is it, else where it first stands whole (another program
// rewrote the file since it was read); -1 when it is no longer there. No
// line given: the line at position.
qsizetype StoredLineStart(const QByteArray& all, const QString& line, qsizetype position) {
    // Gives the line without its end, for both kinds of line end and for a last line with none: in
    // "ab\r\ncd" offset 0 gives "ab" and offset 4 gives "cd".
    const auto lineAt = [&all](qsizetype at) {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0) end = all.size();
        if (end > at && all.at(end - 1) == '\r') --end;
        return all.mid(at, end - at);
    };
    // An offset counts only at byte 0 or right after a line feed. In "ab\ncd" offset 3 begins a
    // line and offset 4 does not, so a stale offset that now falls inside a line is not taken.
    const bool lineStart =
        position >= 0 && position < all.size() && (position == 0 || all.at(position - 1) == '\n');
    if (line.isEmpty()) return lineStart ? position : -1;
    // The text was made from the bytes as Latin-1, so turning it back the same way gives a
    // comparison byte for byte.
    const QByteArray wanted = line.toLatin1();
    // The remembered offset is tried before the scan: where two stored lines are equal, the scan
    // would stop at the first of them, though the clerk may have chosen the second.
    if (lineStart && lineAt(position) == wanted) return position;
    for (qsizetype at = 0; at < all.size();) {
        if (lineAt(at) == wanted) return at;
        const qsizetype end = all.indexOf('\n', at);
        if (end < 0) break;
        at = end + 1;
    }
    return -1;
}

// The transaction codes a follow-up can follow.
QStringList FollowedCodes(const QString& followUp) {
    // This table is the inverse of FollowUpCodes, and the two must change together: C2 lists C5
    // here because C5 lists C2 there. An unknown code gives an empty list, so PreselectFromRecord
    // then checks no transaction type.
    if (followUp == QLatin1String("CO")) return {"C4"};
    if (followUp == QLatin1String("C2")) return {"C1", "C4", "CO", "C5"};
    if (followUp == QLatin1String("CR")) return {"C3"};
    if (followUp == QLatin1String("C5")) return {"C6"};
    if (followUp == QLatin1String("CX")) return {"C1", "C4", "CO"};
    if (followUp == QLatin1String("CS")) return {"C5"};
    return {};
}

QString TrimRight(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

// The destructor gives the cursor back on every way out, which OnFind needs with its many early
// returns. Qt stacks override cursors, so the nested use in OnFind and ListSearch comes out even.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

FindTransaction::FindTransaction(SearchHost* host, QWidget* parent)
    : NXDialog(IDD, parent, false), m_pHost(host) {
    setWindowFlags(Qt::Dialog);
    m_search.findAll = true;
    // The payment types in use start at 0, so -1 makes the first RefreshBatchContext see a
    // difference and build the criteria.
    m_context.paymentType = -1;
    // The search knows nothing of the host; without one, a request counts as a call that did not
    // complete.
    m_search.sendRequest = [this](const QString& request, QString& answer) {
        return m_pHost && m_pHost->SendRequest(request, answer);
    };
    connect(qApp, &QApplication::focusChanged, this, &FindTransaction::OnFocusChanged);
}

FindTransaction::~FindTransaction() {
    // The focus moves while the dialog's children go, after this part of the
    // object is gone: no signal may reach it any more.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_listResults) m_listResults->disconnect(this);
}

QWidget* FindTransaction::CreateControl(const DlgItem& item, QWidget* parent) {
    switch (item.id) {
        case IDC_TYPES:
            return m_listTypes = new CCheckList(parent);
        case IDC_CARDTYPES:
            return m_listCardTypes = new CCheckList(parent);
        case IDC_STATUSES:
            return m_listStatuses = new CCheckList(parent);
        case IDC_RESULTS:
            return m_listResults = new CListCtrlEx(parent);
        default:
            return nullptr;
    }
}

bool FindTransaction::OnInitDialog() {
    NXDialog::OnInitDialog();
    if (m_listTypes) m_listTypes->SetCheckBitmap(216);
    if (m_listCardTypes) m_listCardTypes->SetCheckBitmap(217);
    if (m_listStatuses) {
        m_listStatuses->SetCheckBitmap(218);
        m_listStatuses->clear();
        for (int i = 0; i < kStatusEntries; ++i) {
            // The position in this array has a fixed meaning for the rest of the window: 0
            // approved, 1 declined, 2 deleted, 3 referral, 4 voided. OnItemChanged looks for these
            // names in a row's status text, and OnFind uses the same index into kStatusLetters.
            m_statusNames[i] = ResString(12010 + i);
            auto* item = new QListWidgetItem(m_statusNames[i], m_listStatuses);
            CCheckList::SetCheckState(item, 0);
        }
        m_listStatuses->setCurrentRow(0);
    }
    // Approved, declined, deleted, referral, voided: the order of the
    // status list.
    for (int i = 0; i < 4; ++i) m_search.statusNames[i] = m_statusNames[i];
    m_search.voidedName = m_statusNames[4];
    if (m_listResults) {
        m_listResults->setSelectionMode(QAbstractItemView::SingleSelection);
        // Hidden columns are columns of no width.
        m_listResults->header()->setMinimumSectionSize(0);
        connect(m_listResults, &QTreeWidget::currentItemChanged, this, [this] { OnItemChanged(); });
        connect(m_listResults->header(), &QHeaderView::sectionClicked, m_listResults,
                &CListCtrlEx::OnColumnClick);
    }
    if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_FINDALL))) r->setChecked(true);
    hide();
    return true;
}

QLineEdit* FindTransaction::Edit(int id) const { return qobject_cast<QLineEdit*>(GetDlgItem(id)); }

void FindTransaction::Enable(int id, bool on) {
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(on);
}

void FindTransaction::EnableActions(bool on) {
    for (int id : {IDC_USE, IDC_OPEN, IDC_REPRINT, IDC_DELETE, IDC_RESTORE, IDC_FOLLOWUP})
        Enable(id, on);
}

// The result columns are reckoned from this count: the labels stand in columns 2 to n + 1, the
// batch letter in n + 2 and the offset in n + 3. With 10 labels that is 2 to 11, 12 and 13.
int FindTransaction::LabelCount() const { return m_pForm ? int(m_pForm->labels.size()) : 0; }

// ---------------------------------------------------------------- showing

bool FindTransaction::ShowDialog(bool show, BatchRecord* preset) {
    // The Find button stands for the whole set of controls: without it there is no built window to
    // show or reset.
    if (!GetDlgItem(IDC_FIND)) return false;
    if (show) {
        if (!RefreshBatchContext()) return false;
        // A preset replaces whatever the window held, so the old criteria and rows go first and
        // cannot mix with it. The preset only fills in the criteria; the clerk starts the search.
        if (preset) {
            OnClear();
            PreselectFromRecord(preset);
        } else if (!RefreshResults()) {
            // Find next is enabled only while one-at-a-time matches remain, so showing the window
            // again moves on to the next match. When the files had changed, RefreshResults has
            // already run the search anew and this step is left out.
            if (QWidget* next = GetDlgItem(IDC_FINDNEXT); next && next->isEnabled()) OnFindNext();
        }
        CentreOnOwner(this);
        m_bClosing = false;
        // New search has something to undo only while found rows hold the
        // criteria.
        Enable(IDC_NEWSEARCH, m_listTypes && !m_listTypes->isEnabled());
    } else {
        m_bClosing = false;
        ResetCriteria();
    }
    if (!m_search.findAll) {
        if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_ONEATATIME))) r->setChecked(true);
        if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_FINDALL))) r->setChecked(false);
    }
    setVisible(show);
    if (show) {
        raise();
        activateWindow();
        // This must follow setVisible, because FocusFirstCriterion tests isVisible, which is false
        // for the children of a hidden window.
        FocusFirstCriterion();
    }
    return true;
}

void FindTransaction::FocusFirstCriterion() {
    // The clerk types the first criterion at once; while found rows hold
    // the criteria, the rows take the keys instead.
    QLineEdit* first = Edit(IDC_FIRSTFIELD);
    if (first && first->isVisible() && first->isEnabled() && !first->isReadOnly()) {
        first->setFocus(Qt::OtherFocusReason);
        first->selectAll();
    } else if (m_listResults && m_listResults->topLevelItemCount() > 0) {
        m_listResults->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* find = GetDlgItem(IDC_FIND)) {
        find->setFocus(Qt::OtherFocusReason);
    }
}

bool FindTransaction::RefreshBatchContext() {
    CardTypeTable* ctx = m_pHost ? m_pHost->GetBatchFileContext() : nullptr;
    if (!ctx) return false;
    FormInfo* form = m_pHost->GetCreditForm();
    bool criteriaChanged = false;
    bool filesNeeded = false;
    // The context is compared in three groups. This first one decides the criteria and columns, so
    // a difference rebuilds the controls and the file list; the second is the find mode, which
    // changes the wording and the check marks; the third is where the batch files lie.
    if (form != m_pForm || ctx->paymentType != m_context.paymentType ||
        ctx->industry != m_context.industry || ctx->creditProcessor != m_context.creditProcessor ||
        ctx->debitProcessor != m_context.debitProcessor ||
        ctx->checkProcessor != m_context.checkProcessor) {
        m_pForm = form;
        m_context.paymentType = ctx->paymentType;
        m_context.industry = ctx->industry;
        m_context.creditProcessor = ctx->creditProcessor;
        m_context.debitProcessor = ctx->debitProcessor;
        m_context.checkProcessor = ctx->checkProcessor;
        m_context.setupFlag = ctx->setupFlag;
        BuildCriteriaFromForms();
        criteriaChanged = filesNeeded = true;
    }
    if (ctx->findMode != m_context.findMode) {
        m_context.findMode = ctx->findMode;
        criteriaChanged = true;
        setWindowTitle(ResString(CheckOutMode() ? 11903 : 11900));
        if (auto* ok = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_USE)))
            ok->setText(ResString(CheckOutMode() ? 11904 : 11905));
    }
    if (ctx->offline != m_context.offline || ctx->remote != m_context.remote ||
        ctx->training != m_context.training ||
        ctx->dataDirectory.compare(m_context.dataDirectory, Qt::CaseInsensitive) != 0 ||
        ctx->fileName.compare(m_context.fileName, Qt::CaseInsensitive) != 0 ||
        ctx->creditLetters != m_context.creditLetters) {
        m_context.offline = ctx->offline;
        m_context.remote = ctx->remote;
        m_context.training = ctx->training;
        m_context.dataDirectory = ctx->dataDirectory;
        m_context.fileName = ctx->fileName;
        m_context.creditLetters = ctx->creditLetters;
        criteriaChanged = filesNeeded = true;
    }
    m_search.offline = Offline();
    m_search.creditPayment = m_context.paymentType == 0;
    // The rows go before the file list is replaced, because a row finds its file through its
    // letter in that list; an old row could otherwise point at a file of the new one.
    if (criteriaChanged) OnClear();
    if (filesNeeded) {
        m_search.files.clear();
        m_search.letters.clear();
        if (m_context.dataDirectory.isEmpty()) return false;
        const QString stem = BatchSearch::BatchStem(m_context.training == 1, m_context.fileName);
        if (Offline()) {
            // In training the offline file is put together from directory and stem; otherwise the
            // context's file name is used as it stands, without the directory, and an empty one
            // ends the refresh with false.
            if (m_context.training == 1)
                m_search.files.append(m_context.dataDirectory + stem + QStringLiteral(".inb"));
            else if (!m_context.fileName.isEmpty())
                m_search.files.append(m_context.fileName);
            else
                return false;
            // One blank stands for the single offline file, so that letters and files keep the
            // same length.
            m_search.letters = QStringLiteral(" ");
        } else {
            if (m_context.creditLetters.isEmpty()) return false;
            for (const QChar letter : m_context.creditLetters) {
                // Only the name is the program's to spell; the directory
                // is the engine's as it stands.
                m_search.files.append(m_context.dataDirectory +
                                      (stem + letter + QStringLiteral(".000")).toLower());
                // Letters, files and flags run in step: for the credit letters AB, files[1] ends
                // in b.000, letters[1] is B and flags[1] belongs to that file. FileIndexOfLetter
                // and OnItemChanged rely on this.
                m_search.letters += letter;
            }
        }
        // A file starts as unknown, and OnItemChanged treats a flag other than kFlagActions as no
        // permission.
        m_search.flags = QString(m_search.files.size(), BatchSearch::kFlagUnknown);
    }
    // The early returns above leave the file list empty, so a later call that finds nothing
    // changed still answers false here.
    return !m_search.files.isEmpty();
}

void FindTransaction::BuildCriteriaFromForms() {
    if (m_listTypes) m_listTypes->clear();
    if (m_listResults) {
        m_listResults->clear();
        m_listResults->setColumnCount(0);
        m_listResults->SetUnsortableColumns({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    }
    // Set even when the form set is null, so the search keeps no pointer to an earlier one; and
    // set before BuildTagLists, which works from it.
    m_search.form = m_pForm;
    if (!m_pForm) return;
    m_layout = m_search.BuildTagLists();
    const QFontMetrics metrics(font());
    int widest = 0;
    if (m_listTypes) {
        for (const QString& name : m_layout.transactionNames) {
            auto* item = new QListWidgetItem(name, m_listTypes);
            CCheckList::SetCheckState(item, 1);
            widest = qMax(widest, metrics.horizontalAdvance(name));
        }
        if (m_listTypes->count() > 0) m_listTypes->setCurrentRow(0);
        if (m_listTypes->viewport()->width() < widest + CCheckList::kCheckColumn)
            m_listTypes->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    for (int id : {IDC_NAME, IDC_NAMELABEL}) {
        if (QWidget* w = GetDlgItem(id)) {
            // The enabled state does more than show: CheckNameCriterion, CaptureCriteria and
            // SetCriteriaEditable all take a disabled name edit as a criterion that is not
            // offered.
            w->setEnabled(m_layout.nameUsable);
            w->setVisible(m_layout.nameUsable);
        }
    }
    // The card number and expiry rows search the forms that ask them later
    // on the page; where every form asks them first or second, those rows
    // already search them and a second pair would only repeat them.
    const struct {
        int label;
        int edit;
        bool offered;
    } cardRows[] = {{kCardNumberLabel, IDC_CARDNUMBER, m_layout.cardNumberLater},
                    {kExpiryLabel, IDC_EXPIRY, m_layout.expiryLater}};
    for (const auto& r : cardRows)
        for (int id : {r.label, r.edit})
            if (QWidget* w = GetDlgItem(id)) {
                // CaptureCriteria reads these two edits only while they are enabled, and
                // ArrangeCriteriaRows closes the gaps that the hidden ones leave, so both states
                // are set together and before the rows are arranged.
                w->setEnabled(r.offered);
                w->setVisible(r.offered);
            }
    ArrangeCriteriaRows();
    const struct {
        int id;
        int max;
    } limits[] = {{IDC_FIRSTFIELD, m_layout.firstMax},
                  {IDC_SECONDFIELD, m_layout.secondMax},
                  {IDC_AMOUNT, m_layout.amountMax},
                  {IDC_NAME, m_layout.nameMax}};
    // A limit of 0 means that the forms gave none, and the edit keeps the length it has.
    for (const auto& l : limits)
        if (QLineEdit* e = Edit(l.id); e && l.max > 0) e->setMaxLength(l.max);
    if (QWidget* w = GetDlgItem(IDC_FIRSTLABEL)) SetControlText(w, m_layout.firstLabels);
    if (QWidget* w = GetDlgItem(IDC_SECONDLABEL)) SetControlText(w, m_layout.secondLabels);

    // Result columns: status, transaction, one per label, then the hidden
    // batch letter and line offset.
    if (m_listResults) {
        const int n = LabelCount();
        // Only the n + 2 visible columns get a type; the column count below is larger by two for
        // the hidden letter and offset.
        m_listResults->SetColumnTypeCount(n + 2);
        QStringList headings;
        headings << ResString(11585) << ResString(16423) << m_pForm->labels << QString()
                 << QString();
        m_listResults->setColumnCount(n + 4);
        m_listResults->setHeaderLabels(headings);
        // Qt's stretching of the last section would override its width of 0 and bring the hidden
        // offset column into view.
        m_listResults->header()->setStretchLastSection(false);
        m_listResults->setColumnWidth(0, 60 * 2);
        m_listResults->setColumnWidth(1, 60 * 2);
        m_listResults->SetColumnType(0, QStringLiteral("0"));
        m_listResults->SetColumnType(1, QStringLiteral("0"));
        for (int i = 0; i < n; ++i) {
            const QString& label = m_pForm->labels.at(i);
            const QString keys = m_pForm->codesByLabel.value(label);
            // Characters 3 to 5 of the first group are its tag: _C1ACT02 gives ACT. A label
            // without groups gives an empty tag and stays visible.
            const QString tag = keys.mid(3, 3);
            const int width = IsHiddenColumnTag(tag) ? 0 : metrics.horizontalAdvance(label) + 10;
            m_listResults->setColumnWidth(i + 2, width);
            // The verification value's column keeps its width.
            if (label == QLatin1String("CVV2/CVC2"))
                m_listResults->header()->setSectionResizeMode(i + 2, QHeaderView::Fixed);
            m_listResults->SetColumnType(
                i + 2, m_pForm->columnKindByLabel.value(label, QStringLiteral("0")));
        }
        m_listResults->setColumnWidth(n + 2, 0);
        m_listResults->setColumnWidth(n + 3, 0);
        m_nColumns = n + 4;
    }
    setWindowTitle(ResString(11900));
    if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_FINDALL))) r->setChecked(true);
    if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_ONEATATIME))) r->setChecked(false);
    m_search.findAll = true;
    SetCardTypeLayout(SplitsCardTypes(m_context.industry) ? 1 : 0);
}

void FindTransaction::ArrangeCriteriaRows() {
    const int rows[][2] = {{IDC_FIRSTLABEL, IDC_FIRSTFIELD}, {IDC_SECONDLABEL, IDC_SECONDFIELD},
                           {kCardNumberLabel, IDC_CARDNUMBER}, {kExpiryLabel, IDC_EXPIRY},
                           {kAmountLabel, IDC_AMOUNT},         {IDC_NAMELABEL, IDC_NAME}};
    // The tops are taken once, before a row has been moved, so later form sets are arranged from
    // the template's places and a row that was hidden comes back to a proper slot.
    if (m_rowTops.isEmpty())
        for (const auto& r : rows) {
            QWidget* label = GetDlgItem(r[0]);
            QWidget* edit = GetDlgItem(r[1]);
            if (!label || !edit) return;
            m_rowTops.append({label->y(), edit->y()});
        }
    int slot = 0;
    for (const auto& r : rows) {
        QWidget* label = GetDlgItem(r[0]);
        QWidget* edit = GetDlgItem(r[1]);
        // isHidden asks whether the edit itself was hidden. isVisible would be false for all of
        // them while the window is not shown, and no row would be placed. With card number and
        // expiry hidden, the amount moves up to slot 2 and the name to slot 3.
        if (!label || !edit || edit->isHidden()) continue;
        label->move(label->x(), m_rowTops[slot].first);
        edit->move(edit->x(), m_rowTops[slot].second);
        ++slot;
    }
}

void FindTransaction::SetCardTypeLayout(int split) {
    // An unchanged layout returns at once, which also keeps the clerk's check marks: the list is
    // filled anew below with all its entries checked.
    if (split == m_nSplit || !m_listCardTypes) return;
    m_nSplit = split;
    m_search.split = split;
    m_listCardTypes->clear();
    // The template gives the list the room of the split list's nine items;
    // the plain list of six takes less, never more than that room.
    if (m_nCardListRoom == 0) m_nCardListRoom = m_listCardTypes->height();
    const int rowHeight = QFontMetrics(font()).height() + 4;
    const int rows = split == 1 ? 9 : 6;
    const int before = m_listCardTypes->height();
    // With a font height of 14 a row takes 18, so six rows need 112 and nine need 166; the list
    // gets that height unless its first height was smaller.
    m_listCardTypes->setFixedHeight(qMin(rows * rowHeight + 4, m_nCardListRoom));
    // The result list below takes the room the card types leave, or gives
    // it back.
    if (m_listResults) {
        // Going from 166 to 112 gives 54: the result list starts 54 higher and is 54 taller, so
        // its lower edge stays where it was. Going back gives -54 and undoes it.
        const int gained = before - m_listCardTypes->height();
        const QRect r = m_listResults->geometry();
        m_listResults->setGeometry(r.x(), r.y() - gained, r.width(), r.height() + gained);
    }
    // The items go in exactly in the order of the table, because OnFind takes the item's row as
    // the index into the same table.
    if (split == 1)
        for (const CardTypeEntry& i : kSplitCardTypes)
            CCheckList::SetCheckState(new QListWidgetItem(ResString(i.stringId), m_listCardTypes),
                                      1);
    else
        for (const CardTypeEntry& i : kPlainCardTypes)
            CCheckList::SetCheckState(new QListWidgetItem(ResString(i.stringId), m_listCardTypes),
                                      1);
    m_listCardTypes->setCurrentRow(0);
    WidenCardTypeList();
}

void FindTransaction::WidenCardTypeList() {
    // Every card type is read whole: the list grows to its longest name and
    // what stands right of it moves over; what spans the dialog grows along.
    const QFontMetrics metrics(m_listCardTypes->font());
    int widest = 0;
    for (int i = 0; i < m_listCardTypes->count(); ++i)
        widest = qMax(widest, metrics.horizontalAdvance(m_listCardTypes->item(i)->text()));
    // The list's frame on both sides (its viewport is not laid out before
    // the window first shows).
    const int frame = 2 * m_listCardTypes->frameWidth();
    const int needed = widest + CCheckList::kCheckColumn + frame + 8;
    const int delta = needed - m_listCardTypes->width();
    // The list only grows. A layout with shorter names keeps the width already won, and nothing to
    // its right is moved back.
    if (delta <= 0) return;
    const QRect list = m_listCardTypes->geometry();
    // The width before any change is kept, for the tests below compare with the old layout. At
    // 600, a control below the list moves when it starts at 450 or further right, and otherwise
    // grows when it ends at 580 or further.
    const int dialogWidth = width();
    for (QObject* o : children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Menus and other windows can be children of the dialog too, but their geometry is in
        // screen coordinates and has no part in this layout.
        if (!w || w->isWindow() || w == m_listCardTypes) continue;
        const QRect g = w->geometry();
        const bool beside = g.top() <= list.bottom();
        if (beside ? g.left() >= list.right() : g.left() >= dialogWidth * 3 / 4)
            w->move(g.x() + delta, g.y());  // the status list; the Help and Close buttons
        else if (!beside && g.right() >= dialogWidth - 20)
            w->resize(g.width() + delta, g.height());  // the result list
    }
    m_listCardTypes->resize(needed, list.height());
    setMinimumWidth(dialogWidth + delta);
    resize(dialogWidth + delta, height());
}

void FindTransaction::ResetCriteria() {
    m_search.criteria.Clear();
    for (int id :
         {IDC_FIRSTFIELD, IDC_SECONDFIELD, IDC_CARDNUMBER, IDC_EXPIRY, IDC_AMOUNT, IDC_NAME})
        if (QLineEdit* e = Edit(id)) e->clear();
    // Despite the variable's name this is the name of C4, the transaction that a check-out, CO,
    // follows. In check-out mode it is the one type left checked.
    const QString checkOutName =
        m_pForm ? m_pForm->nameByCode.value(QStringLiteral("C4")) : QString();
    if (m_listTypes) {
        for (int i = 0; i < m_listTypes->count(); ++i) {
            QListWidgetItem* item = m_listTypes->item(i);
            if (CheckOutMode())
                CCheckList::SetCheckState(item, item->text() == checkOutName ? 1 : 2);
            else
                CCheckList::SetCheckState(item, 1);
        }
        m_listTypes->scrollToTop();
        m_listTypes->horizontalScrollBar()->setValue(0);
    }
    if (m_listCardTypes)
        for (int i = 0; i < m_listCardTypes->count(); ++i)
            CCheckList::SetCheckState(m_listCardTypes->item(i), 1);
    if (m_listStatuses) {
        for (int i = 0; i < m_listStatuses->count(); ++i) {
            int state;
            // Offline, no status is on offer, and OnFind builds no status filter there. Otherwise
            // approved is checked and the rest are off, with state 2 in check-out mode and state 0
            // outside it.
            if (Offline())
                state = 2;
            else if (i == 0)
                state = 1;
            else
                state = CheckOutMode() ? 2 : 0;
            CCheckList::SetCheckState(m_listStatuses->item(i), state);
        }
    }
    for (CCheckList* l : {m_listTypes, m_listCardTypes, m_listStatuses})
        if (l) l->viewport()->update();
    m_search.lineOffset = 0;
}

void FindTransaction::SetCriteriaEditable(bool editable) {
    for (int id :
         {IDC_FIRSTFIELD, IDC_SECONDFIELD, IDC_CARDNUMBER, IDC_EXPIRY, IDC_AMOUNT, IDC_NAME}) {
        QLineEdit* e = Edit(id);
        // A name edit that the forms do not offer is left as it is.
        if (!e || (id == IDC_NAME && !e->isEnabled())) continue;
        e->setReadOnly(!editable);
    }
    if (m_listTypes) m_listTypes->scrollToTop();
    if (m_listStatuses) m_listStatuses->scrollToTop();
    // ShowDialog reads the enabled state of m_listTypes as the sign that found rows hold the
    // criteria, so the lists must be switched together with the edits.
    for (CCheckList* l : {m_listTypes, m_listCardTypes, m_listStatuses})
        if (l) l->setEnabled(editable);
    Enable(IDC_FINDALL, editable);
    Enable(IDC_ONEATATIME, editable);
    // Off in both directions: whether there is a next match to ask for is settled by
    // OfferNextSearch after a search.
    Enable(IDC_FINDNEXT, false);
}

void FindTransaction::ShowCriteria() {
    const struct {
        int id;
        const QString* value;
    } fields[] = {{IDC_FIRSTFIELD, &m_search.criteria.firstField},
                  {IDC_SECONDFIELD, &m_search.criteria.secondField},
                  {IDC_CARDNUMBER, &m_search.criteria.cardNumber},
                  {IDC_EXPIRY, &m_search.criteria.expiry},
                  {IDC_AMOUNT, &m_search.criteria.amount},
                  {IDC_NAME, &m_search.criteria.name}};
    for (const auto& f : fields)
        if (QLineEdit* e = Edit(f.id)) e->setText(*f.value);
}

void FindTransaction::PreselectFromRecord(BatchRecord* record) {
    if (!record || !m_pForm) return;
    QString typesToCheck;
    // This text in place of a status says that the record asks for the stored transactions which
    // its own transaction can follow. No field values are taken over then, only the types to
    // check.
    const bool followUp = record->firstText == ResString(11735);
    if (followUp) {
        const QString code = record->transaction ? record->transaction->code : QString();
        for (const QString& c : FollowedCodes(code))
            if (m_pForm->nameByCode.contains(c)) typesToCheck += '_' + m_pForm->nameByCode.value(c);
    } else {
        QString* criteria[] = {&m_search.criteria.firstField, &m_search.criteria.secondField,
                               &m_search.criteria.cardNumber, &m_search.criteria.expiry,
                               &m_search.criteria.amount,     &m_search.criteria.name};
        const QString* lists[] = {&m_search.tags.firstField, &m_search.tags.secondField,
                                  &m_search.tags.cardNumber, &m_search.tags.expiry,
                                  &m_search.tags.amount,     &m_search.tags.name};
        // The two arrays run in step, criterion c with tag list c, so an entry added to one needs
        // its partner at the same place in the other.
        for (int c = 0; c < 6; ++c) {
            // The first and second criteria hold what the rows not offered
            // would.
            if ((c == 2 && !m_layout.cardNumberLater) || (c == 3 && !m_layout.expiryLater))
                continue;
            const QString& list = *lists[c];
            // Three characters of tag and one separator make a step of 4: ACT_EXP gives ACT at 0
            // and EXP at 4, and the loop ends at 8. The first tag whose label has a value in the
            // record fills the criterion.
            for (qsizetype i = 0; i + 3 <= list.size(); i += 4) {
                const QString label = m_pForm->labelByTag.value(list.mid(i, 3));
                if (label.isEmpty() || !record->fieldValues.contains(label)) continue;
                QString value = record->fieldValues.value(label);
                if (c == 2 || value.contains(QLatin1String("XXXX"))) {
                    // A masked number keeps its last four digits: the
                    // search looks for them at the end.
                    const qsizetype x = value.indexOf(QLatin1String("XXXX"));
                    // XXXX1234 becomes *1234, while 1234XXXX5678 becomes 1234*, which keeps the
                    // digits before the mask and lets the rest be anything.
                    if (x == 0)
                        value = '*' + value.mid(4);
                    else if (x > 0)
                        value = value.left(x) + '*';
                }
                *criteria[c] = value;
                break;
            }
        }
        // The second text is the transaction name of the row, so the search is narrowed to that
        // one type.
        typesToCheck = '_' + record->secondText;
    }
    if (m_listTypes)
        for (int i = 0; i < m_listTypes->count(); ++i) {
            QListWidgetItem* item = m_listTypes->item(i);
            const bool check = typesToCheck.contains('_' + item->text());
            CCheckList::SetCheckState(item, check ? 1 : (CheckOutMode() ? 2 : 0));
        }
    // A follow-up keeps the marks that OnClear has set in ShowDialog: every card type, and
    // approved as the only status outside offline mode.
    if (!followUp) {
        if (m_listCardTypes)
            for (int i = 0; i < m_listCardTypes->count(); ++i)
                if (CCheckList::CheckState(m_listCardTypes->item(i)) != 2)
                    CCheckList::SetCheckState(m_listCardTypes->item(i), 1);
        if (m_listStatuses && !Offline())
            for (int i = 0; i < m_listStatuses->count(); ++i)
                CCheckList::SetCheckState(
                    m_listStatuses->item(i),
                    i < kStatusEntries && record->firstText.contains(m_statusNames[i]) ? 1 : 0);
    }
    if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_FINDALL))) r->setChecked(true);
    if (auto* r = qobject_cast<QRadioButton*>(GetDlgItem(IDC_ONEATATIME))) r->setChecked(false);
    m_search.findAll = true;
    // The criteria must go back into the edits, since CaptureCriteria reads them from there when
    // the clerk presses Find.
    ShowCriteria();
}

// ---------------------------------------------------------------- criteria

bool FindTransaction::CheckCardNumberEdit() { return CheckCardNumberCriterion(Edit(IDC_CARDNUMBER)); }

bool FindTransaction::CheckExpiryEdit() { return CheckExpiryCriterion(Edit(IDC_EXPIRY)); }

bool FindTransaction::CheckAmountEdit() { return CheckAmountCriterion(Edit(IDC_AMOUNT)); }

bool FindTransaction::CheckNameEdit() { return CheckNameCriterion(Edit(IDC_NAME)); }

void FindTransaction::CaptureCriteria() {
    auto text = [this](int id) {
        QLineEdit* e = Edit(id);
        return e ? e->text().trimmed() : QString();
    };
    m_search.criteria.firstField = text(IDC_FIRSTFIELD);
    m_search.criteria.secondField = text(IDC_SECONDFIELD);
    // A row not offered searches nothing, whatever a preset left in it.
    auto offered = [this, &text](int id) {
        QLineEdit* e = Edit(id);
        return e && e->isEnabled() ? text(id) : QString();
    };
    m_search.criteria.cardNumber = offered(IDC_CARDNUMBER);
    m_search.criteria.expiry = offered(IDC_EXPIRY);
    m_search.criteria.amount = text(IDC_AMOUNT);
    QLineEdit* name = Edit(IDC_NAME);
    m_search.criteria.name = name && name->isEnabled() ? name->text().trimmed() : QString();
}

void FindTransaction::OnFocusChanged(QWidget* old, QWidget* now) {
    // The signal comes from the application and reports focus moves in all its windows; only a
    // move between two controls of this dialog is looked at. A message box taking the focus is
    // passed over, so a refusal does not set off another check.
    if (!isVisible() || !old || !now || old->window() != this || now->window() != this) return;
    const int to = ControlIdOf(now);
    // A wrong criterion must not hold up a clerk who wants to close the window, clear the criteria
    // or read the help.
    if (to == IDC_CLOSE || to == IDC_CLEARCRITERIA || to == IDC_HELPBUTTON) return;
    // Set by OnCommand for a cancel or close. It excuses one focus move and is then used up.
    if (m_bClosing) {
        m_bClosing = false;
        return;
    }
    // A read-only edit holds a criterion that a search has already accepted, and the clerk cannot
    // correct it there.
    if (auto* e = qobject_cast<QLineEdit*>(old); e && e->isReadOnly()) return;
    switch (ControlIdOf(old)) {
        case IDC_CARDNUMBER:
            CheckCardNumberEdit();
            break;
        case IDC_EXPIRY:
            CheckExpiryEdit();
            break;
        case IDC_AMOUNT:
            CheckAmountEdit();
            break;
        case IDC_NAME:
            CheckNameEdit();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- finding

void FindTransaction::OnFind() {
    WaitCursor wait;
    // The checks run again although leaving an edit runs them too, because Find can come while the
    // focus is still in the edit. The first refusal ends the attempt before anything on the window
    // has changed.
    if (!CheckCardNumberEdit()) return;
    if (!CheckExpiryEdit() || !CheckAmountEdit() || !CheckNameEdit()) return;
    CaptureCriteria();
    if (m_listResults) m_listResults->clear();
    EnableActions(false);
    Enable(IDC_FINDNEXT, false);
    Enable(IDC_FIND, false);
    Enable(IDC_NEWSEARCH, true);

    m_search.codeFilter.clear();
    if (m_listTypes)
        for (int i = 0; i < m_listTypes->count(); ++i)
            if (CCheckList::CheckState(m_listTypes->item(i)) == 1)
                m_search.codeFilter += '_' + m_listTypes->item(i)->text().trimmed();
    if (m_search.codeFilter.isEmpty()) return;
    m_search.cardTypeFilter.clear();
    if (m_listCardTypes)
        for (int i = 0; i < m_listCardTypes->count(); ++i) {
            if (CCheckList::CheckState(m_listCardTypes->item(i)) != 1) continue;
            // The row number picks the letters, so the table must be the one SetCardTypeLayout
            // filled the list from. Rows 0 and 1 checked give VvMm with the plain table and Vv
            // with the split one.
            const CardTypeEntry* items = m_nSplit == 1 ? kSplitCardTypes : kPlainCardTypes;
            const int count =
                m_nSplit == 1 ? int(std::size(kSplitCardTypes)) : int(std::size(kPlainCardTypes));
            if (i < count) m_search.cardTypeFilter += QLatin1String(items[i].letters);
        }
    if (m_search.cardTypeFilter.isEmpty()) return;
    m_search.statusFilter.clear();
    // Offline the status marks are all in state 2 and would give an empty filter, so the test for
    // an empty one applies to batch files only. Approved and referral checked give ACR.
    if (!Offline()) {
        if (m_listStatuses)
            for (int i = 0; i < m_listStatuses->count() && i < kStatusEntries; ++i)
                if (CCheckList::CheckState(m_listStatuses->item(i)) == 1)
                    m_search.statusFilter += QLatin1String(kStatusLetters[i]);
        if (m_search.statusFilter.isEmpty()) return;
    }
    // From here on the rows belong to these criteria, so the clerk cannot edit them until a new
    // search is begun.
    SetCriteriaEditable(false);
    ListSearch(false);
}

void FindTransaction::OnFindNext() { ListSearch(true); }

void FindTransaction::ListSearch(bool next) {
    WaitCursor wait;
    EnableActions(false);
    Enable(IDC_FINDNEXT, false);
    Enable(IDC_FIND, false);
    if (m_listResults) m_listResults->clear();
    if (next)
        m_search.FindNext();
    else
        m_search.Run();
    // Kept for RefreshResults, which compares it with a new stamp to learn whether the rows still
    // show what the files hold.
    m_searchStamp = BatchStamp();
    FillResultList();
    OfferNextSearch();
}

QString FindTransaction::BatchStamp() const {
    QString stamp;
    for (const QString& path : m_search.files) {
        struct stat st {};
        const QByteArray name = QFile::encodeName(BatchSearch::ResolveFileCase(path));
        // A missing file has a mark of its own, so its coming or going changes the stamp like any
        // other change.
        if (::stat(name.constData(), &st) != 0) {
            stamp += QStringLiteral("-;");
            continue;
        }
        // Inode 12, size 900 and a time of 5 seconds and 7 nanoseconds give 12:900:5.7; for one
        // file. The inode tells a file that was put in another's place even when size and time
        // agree.
        stamp += QStringLiteral("%1:%2:%3.%4;")
                     .arg(qulonglong(st.st_ino))
                     .arg(qlonglong(st.st_size))
                     .arg(qlonglong(st.st_mtim.tv_sec))
                     .arg(qlonglong(st.st_mtim.tv_nsec));
    }
    return stamp;
}

bool FindTransaction::RefreshResults() {
    const bool listed = m_listResults && m_listResults->topLevelItemCount() > 0;
    // False means that no search was run, which ShowDialog takes as leave to go on to the next
    // match. An empty code filter means there is no earlier search to repeat.
    if (!listed || m_search.codeFilter.isEmpty() || BatchStamp() == m_searchStamp) return false;
    // The rows shown were read from files that changed since (a settlement,
    // a void, another program's sale): the same search runs again, and the
    // row the clerk had chosen stays chosen while it is still there.
    // It is known by its request line: its offset may now be another's.
    const int n = LabelCount();
    QString letter, request;
    if (QTreeWidgetItem* item = m_listResults ? m_listResults->currentItem() : nullptr) {
        // Copied out before ListSearch, which clears the list and deletes the item with it.
        letter = item->text(n + 2);
        request = item->data(n + 3, Qt::UserRole).toString();
    }
    // The filters and criteria of the last Find are used as they are, not read from the window
    // again. In one-at-a-time mode this starts over at the first match.
    ListSearch(false);
    if (m_listResults && !request.isEmpty())
        for (int r = 0; r < m_listResults->topLevelItemCount(); ++r) {
            QTreeWidgetItem* item = m_listResults->topLevelItem(r);
            if (item->text(n + 2) == letter &&
                item->data(n + 3, Qt::UserRole).toString() == request) {
                m_listResults->setCurrentItem(item);
                break;
            }
        }
    return true;
}

void FindTransaction::changeEvent(QEvent* event) {
    NXDialog::changeEvent(event);
    // The clerk comes back to the window from the main window, where the
    // batch may have changed.
    if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow())
        RefreshResults();
}

// After a search the clerk goes on with Find next while one-at-a-time
// matches remain, else with a new Find.
void FindTransaction::OfferNextSearch() {
    // With no match left, or with all of them listed, there is nothing to step to, and the focus
    // goes to Find instead.
    const int id = m_search.rows.empty() || m_search.findAll ? IDC_FIND : IDC_FINDNEXT;
    Enable(id, true);
    if (QWidget* next = GetDlgItem(id)) next->setFocus(Qt::OtherFocusReason);
}

void FindTransaction::FillResultList() {
    if (!m_listResults) return;
    m_listResults->clear();
    const int n = LabelCount();
    const QString accountLabel = m_pForm->labelByTag.value(QStringLiteral("ACT"));
    for (const SearchRow& row : m_search.rows) {
        auto* item = new QTreeWidgetItem(m_listResults);
        item->setText(0, row.status);
        item->setText(1, row.transactionName);
        for (int i = 0; i < n; ++i) {
            auto it = row.cells.constFind(m_pForm->labels.at(i));
            if (it == row.cells.constEnd()) continue;
            // The card number is shown masked; the row keeps it whole for
            // the action taken on it.
            if (!accountLabel.isEmpty() && m_pForm->labels.at(i) == accountLabel) {
                item->setText(i + 2, MaskCardNumber(it.value()));
                // The shown text is the mask, so SelectFocusedRecord asks for this value first and
                // falls back on the text for cells that have none.
                item->setData(i + 2, Qt::UserRole, it.value());
            } else {
                item->setText(i + 2, it.value());
            }
        }
        item->setText(n + 2, row.letter);
        item->setText(n + 3, QString::number(row.offset));
        // The request line hangs on the offset's cell because the two belong together: the offset
        // is the quick way to the record, the line proves that it is the right one.
        item->setData(n + 3, Qt::UserRole, row.requestLine);
    }
    // A shown column is at least as wide as its longest text, so the stored
    // date and time of the status and long names are read whole; the
    // hidden columns stay hidden.
    for (int c = 0; c < n + 2 && !m_search.rows.empty(); ++c) {
        const int now = m_listResults->columnWidth(c);
        // Fitting a hidden column to its contents would make it visible, so a width of 0 is left
        // alone.
        if (now == 0) continue;
        m_listResults->resizeColumnToContents(c);
        // A column 120 wide whose longest text needs 80 goes back to 120; one that needs 150 stays
        // at 150.
        if (m_listResults->columnWidth(c) < now) m_listResults->setColumnWidth(c, now);
    }
}

void FindTransaction::OnNewSearch() {
    // The rows go but the typed criteria stay, so the clerk can alter one and search again.
    // OnClear is the way to empty them as well.
    SetCriteriaEditable(true);
    Enable(IDC_NEWSEARCH, false);
    if (m_listResults) m_listResults->clear();
    Enable(IDC_FIND, true);
    if (QWidget* f = GetDlgItem(IDC_FIND)) f->setFocus(Qt::OtherFocusReason);
    EnableActions(false);
    Enable(IDC_FINDNEXT, false);
}

void FindTransaction::OnClear() {
    ResetCriteria();
    OnNewSearch();
    // ResetCriteria has emptied the stored criteria, so this writes empty texts; the order
    // matters, for the other way round the old criteria would come back into the edits.
    ShowCriteria();
}

void FindTransaction::OnSearchModeChanged() {
    auto* all = qobject_cast<QRadioButton*>(GetDlgItem(IDC_FINDALL));
    m_search.findAll = all && all->isChecked();
}

void FindTransaction::OnHelp() {
    if (m_pHost) m_pHost->OpenHelpFile();
}

void FindTransaction::OnClose() {
    OnNewSearch();
    OnCancel();
}

void FindTransaction::OnCancel() {
    OnNewSearch();
    m_bClosing = false;
    ResetCriteria();
    hide();
    // Comes after hide, so the window is gone when the host takes the focus.
    if (m_pHost) m_pHost->TakeFocusBack();
}

void FindTransaction::OnOK() { OnUse(); }

bool FindTransaction::OnCommand(int id, int code) {
    // Set before the base class acts on the command, so that a focus move on the way to closing
    // does not bring up a message about a half-typed criterion.
    if (id == IDCANCEL || id == IDC_CLOSE) m_bClosing = true;
    return NXDialog::OnCommand(id, code);
}

bool FindTransaction::OnDialogCommand(int id, int code) {
    if (code != kClicked) return NXDialog::OnDialogCommand(id, code);
    switch (id) {
        case IDC_FIND:
            OnFind();
            return true;
        case IDC_FINDNEXT:
            OnFindNext();
            return true;
        case IDC_NEWSEARCH:
            OnNewSearch();
            return true;
        case IDC_CLEARCRITERIA:
            OnClear();
            return true;
        case IDC_FINDALL:
        case IDC_ONEATATIME: {
            // The two buttons work as one group.
            auto* all = qobject_cast<QRadioButton*>(GetDlgItem(IDC_FINDALL));
            auto* one = qobject_cast<QRadioButton*>(GetDlgItem(IDC_ONEATATIME));
            if (all && one) {
                all->setChecked(id == IDC_FINDALL);
                one->setChecked(id == IDC_ONEATATIME);
            }
            OnSearchModeChanged();
            return true;
        }
        case IDC_HELPBUTTON:
            OnHelp();
            return true;
        case IDC_CLOSE:
            OnClose();
            return true;
        case IDC_USE:
            OnUse();
            return true;
        case IDC_OPEN:
            OnOpenRecord();
            return true;
        case IDC_REPRINT:
            OnReprint();
            return true;
        case IDC_FOLLOWUP:
            OnFollowUpMenu();
            return true;
        case IDC_DELETE:
            OnDeleteRecord();
            return true;
        case IDC_RESTORE:
            OnRestoreRecord();
            return true;
        default:
            return NXDialog::OnDialogCommand(id, code);
    }
}

// ---------------------------------------------------------------- actions

QStringList FindTransaction::FollowUpCodes(const QString& code) {
    // The order here is the order of the menu. C4 has the longest list with three entries, which
    // is the limit OnFollowUpCommand checks its index against; a fourth entry would need that
    // limit raised.
    if (code == QLatin1String("C1") || code == QLatin1String("CO")) return {"C2", "CX"};
    if (code == QLatin1String("C4")) return {"CO", "C2", "CX"};
    if (code == QLatin1String("C3")) return {"CR"};
    if (code == QLatin1String("C6")) return {"C5"};
    if (code == QLatin1String("C5")) return {"C2", "CS"};
    return {};
}

bool FindTransaction::HasFollowUps(const QString& code) const {
    if (!m_pForm) return false;
    for (const QString& c : FollowUpCodes(code))
        if (m_pForm->nameByCode.contains(c)) return true;
    return false;
}

int FindTransaction::FileIndexOfLetter(const QString& letter) const {
    // With one file the letter does not matter, which covers the offline file and its blank
    // letter.
    if (m_search.files.size() == 1) return 0;
    const QString l = letter.trimmed();
    if (l.isEmpty()) return 0;
    const qsizetype at = m_search.letters.indexOf(l);
    // For letters AB, B gives 1 and C gives -1. The caller must refuse -1, for there is no file to
    // read the record from.
    return at >= 0 && at < m_search.files.size() ? int(at) : -1;
}

bool FindTransaction::SelectFocusedRecord() {
    // Emptied before the first test, so a selection that fails cannot leave the record of an
    // earlier row behind for an action.
    m_record.Reset();
    if (!m_listResults || !m_pForm) return false;
    m_listResults->setFocus(Qt::OtherFocusReason);
    QTreeWidgetItem* item = m_listResults->currentItem();
    if (!item) return false;
    const int n = LabelCount();
    TransactionInfo* t = m_pForm->transactionByName.value(item->text(1), nullptr);
    if (!t) return false;
    m_record.firstText = item->text(0);
    m_record.secondText = item->text(1);
    m_record.transaction = t;
    for (int i = 0; i < n; ++i) {
        const QVariant whole = item->data(i + 2, Qt::UserRole);
        // The whole account number lies under the user role, so the record gets it instead of the
        // mask. An offline or batch rewrite and the forms work with this value, not with what the
        // list shows.
        const QString cell = (whole.isValid() ? whole.toString() : item->text(i + 2)).trimmed();
        if (!cell.isEmpty()) m_record.fieldValues.insert(m_pForm->labels.at(i), cell);
    }
    const int file = FileIndexOfLetter(item->text(n + 2));
    if (file < 0) return false;
    m_record.file = BatchSearch::ResolveFileCase(m_search.files.at(file));
    m_record.position = item->text(n + 3).trimmed().toInt();
    m_record.requestLine = item->data(n + 3, Qt::UserRole).toString();
    LoadRecordDetails(&m_record);
    return true;
}

void FindTransaction::LoadRecordDetails(BatchRecord* record) {
    if (!record || !m_pForm) return;
    QFile file;
    if (!OpenRegularQFile(file, record->file, O_RDONLY)) return;
    // The file is read in one go, so looking for the line and reading the lines after it work on
    // the same state, even if another program writes meanwhile.
    const QByteArray all = file.readAll();
    file.close();
    // The record is where the search found its request line, or, when
    // another program rewrote the file since, where that line stands now;
    // a record whose line is gone is not loaded.
    qsizetype at = StoredLineStart(all, record->requestLine, record->position);
    // Emptied before the test below, so a record whose line is gone is left without one; otherwise
    // it is read again from the bytes found.
    record->requestLine.clear();
    if (at < 0) return;
    record->position = int(at);
    // Lines whole, as the file holds them (without their line ends): they
    // name the record for a rewrite.
    auto readLine = [&all, &at]() {
        qsizetype end = all.indexOf('\n', at);
        if (end < 0) end = all.size();
        qsizetype stop = end;
        if (stop > at && all.at(stop - 1) == '\r') --stop;
        const QString line = QString::fromLatin1(all.mid(at, stop - at));
        // After a last line without a line feed this is one past the end of the bytes, so each
        // further read is guarded by a test of at against the size.
        at = end + 1;
        return line;
    };
    record->requestLine = readLine();
    // The stored lines are gathered in file order and untrimmed, because RewriteBatchRecord hands
    // them on as the lines that make up the record.
    record->storedLines.append(record->requestLine);
    QString answer;
    // The offline file holds requests without answers, so the next line there would already belong
    // to another record.
    if (!Offline() && at < all.size()) {
        record->storedLines.append(readLine());
        answer = record->storedLines.last().trimmed();
    }
    // The fields read below see the accounts turned back; the line as it
    // stands stays the record's name for a rewrite.
    const QString request = DecodeStoredAccounts(record->requestLine.trimmed(), answer);
    if (m_pHost && m_pHost->LineItemMode() && record->transaction &&
        record->transaction->fieldString.contains(QLatin1String("CMz"))) {
        // The field tagged CMz holds the number of line items that follow. Its index counts from
        // the first field after the code, hence the + 1; an index of 99 or more has no field in
        // the line.
        int position = -1;
        for (const auto& f : record->transaction->fields)
            if (f && f->tag == QLatin1String("CMz")) position = f->fieldIndex;
        const int count = position >= 0 && position < 99
                              ? GetQuotedField(request, position + 1, true).toInt()
                              : 0;
        // The count comes from the file, so it is only an upper limit: the end of the bytes or a
        // line of another kind stops the loop sooner.
        for (int i = 0; i < count && at < all.size(); ++i) {
            const QString item = readLine();
            // Tested before anything is appended, so a line of the next record does not become
            // part of this one.
            if (!OneOf(GetQuotedField(item.trimmed(), 0, true), {"P0", "P1", "P3"})) break;
            record->lineItems.append(item.trimmed());
            record->storedLines.append(item);
            // In a batch file each item has an answer line too. Two items make six stored lines:
            // request and answer, then item and answer twice.
            if (!Offline() && at < all.size()) record->storedLines.append(readLine());
        }
    }
    const QString code = GetQuotedField(request, 0, true);
    QString account;
    if (!code.isEmpty()) {
        const QString expiryLabel = m_pForm->labelByTag.value(QStringLiteral("EXP"));
        const QString keys = m_pForm->codesByLabel.value(expiryLabel);
        // For code C1 the key is _C1EXP; in a group _C1EXP03 the two digits behind it give
        // position 3, which is field 4 of the request.
        const QString key = '_' + code + QStringLiteral("EXP");
        const qsizetype at = keys.indexOf(key);
        if (at >= 0) {
            bool ok = false;
            const int position = keys.mid(at + key.size(), 2).toInt(&ok);
            // Despite the member's name, this keeps what follows the first four characters of the
            // expiry field. Only blanks at the end are dropped, as leading ones are part of the
            // text.
            if (ok && position < 99)
                record->fourCharText =
                    TrimRight(GetQuotedField(request, position + 1, false).mid(4));
        }
        const QString accountLabel = m_pForm->labelByTag.value(QStringLiteral("ACT"));
        account = record->fieldValues.value(accountLabel).trimmed();
    }
    if (!account.isEmpty()) {
        CardInfo info;
        CheckCardNumber(account, &info);
        record->card.CopyFrom(info);
        record->card.subtype = info.subtype;
        record->cardName = info.cardName;
    }
    // Without an answer, as for an offline record, the answer fields and the reply stay empty and
    // the rest of the record is still usable.
    if (!answer.isEmpty()) {
        record->answerField0 = GetQuotedField(answer, 0, false);
        record->answerField1 = GetQuotedField(answer, 1, false);
        record->answerStatus = GetQuotedField(answer, 3, true);
        // The stored date and time name the record for a follow-up whether
        // or not the engine knows its reply text.
        record->answerField5 = GetQuotedField(answer, 5, false);
        if (m_pHost) m_pHost->SetTimeStamp(record->answerField0 + '/' + record->answerField1);
        const QString response = GetQuotedField(answer, 2, false);
        if (!account.isEmpty() && !response.isEmpty()) {
            QString reply;
            const QString query =
                QStringLiteral("\"UI\",\"23\",\"%1\",\"%2\",\"%3\"").arg(account, response, code);
            // A reply counts only when it begins with Y. This is the last step, so returning here
            // loses just the stored reply; the fields filled above stay.
            if (!m_pHost || !m_pHost->SendRequest(query, reply) || reply.trimmed().isEmpty() ||
                !reply.startsWith('Y'))
                return;
            // Drops the Y and the one character after it.
            record->storedReply = reply.mid(2);
            SplitStoredReply(*record, m_pHost->ShowsAddressCheck(),
                             m_context.creditProcessor == 'v');
        }
    }
}

void FindTransaction::OnItemChanged() {
    QTreeWidgetItem* item = m_listResults ? m_listResults->currentItem() : nullptr;
    // All actions go off first, so a row that fails a test below, or no row at all, cannot keep
    // the buttons of the row before it.
    EnableActions(false);
    if (!item) return;
    Enable(IDC_OPEN, true);
    const QString status = item->text(0);
    const int n = LabelCount();
    const TransactionInfo* t =
        m_pForm ? m_pForm->transactionByName.value(item->text(1), nullptr) : nullptr;
    const QString code = t ? t->code : QString();
    const int file = FileIndexOfLetter(item->text(n + 2));
    // A row whose file is not found gets a null flag, which equals none of the flags and so allows
    // no action that depends on it.
    const QChar flag =
        file >= 0 && file < m_search.flags.size() ? m_search.flags.at(file) : QChar();
    const bool actions = flag == BatchSearch::kFlagActions;
    const bool reusable = OneOf(code, {"C1", "C3", "C5", "CO"});
    bool reprint = false, restore = false, del = false, use = false, followUp = false;
    // A row without a status has no answer yet. It may be deleted or used again whatever its code
    // and its file's flag, unless this is a substation; using it is also barred in check-out mode.
    if (status.trimmed().isEmpty()) {
        del = !Substation();
        use = !CheckOutMode() && !Substation();
    } else if (status.contains(m_statusNames[3]) || status.contains(m_statusNames[4])) {
        reprint = true;
    } else if (status.contains(m_statusNames[2])) {
        restore = actions && !Substation();
    } else if (status.contains(m_statusNames[0])) {
        // An approved C1 in a file that allows actions can be used, deleted, reprinted and
        // followed up. An approved C4 is not reusable, so outside check-out mode it offers only
        // reprint and its follow-ups.
        reprint = true;
        followUp = HasFollowUps(code);
        if (CheckOutMode()) {
            use = true;
        } else if (!Substation()) {
            use = del = actions && reusable;
        }
    } else if (status.contains(m_statusNames[1])) {
        // A declined transaction may be used again under the same conditions as an approved one,
        // but it gets no delete, reprint or follow-up.
        use = !CheckOutMode() && !Substation() && actions && reusable;
    } else {
        // A status text that holds none of the names cannot be placed, so even opening, switched
        // on above, is taken back.
        Enable(IDC_OPEN, false);
    }
    Enable(IDC_REPRINT, reprint);
    Enable(IDC_RESTORE, restore);
    Enable(IDC_DELETE, del);
    Enable(IDC_USE, use);
    Enable(IDC_FOLLOWUP, followUp);
}

void FindTransaction::OnUse() {
    if (!SelectFocusedRecord()) return;
    // Follows the selection, since it clears the rows the record was read from. In one-at-a-time
    // mode the row stays, so that showing the window again goes on to the next match.
    if (m_search.findAll) OnNewSearch();
    hide();
    int mode = 1;
    if (CheckOutMode()) {
        const QString name = m_pForm->nameByCode.value(QStringLiteral("CO"));
        TransactionInfo* checkOut = m_pForm->transactionByName.value(name, nullptr);
        if (name.isEmpty() || !checkOut) return;
        // Only the transaction is exchanged. The second text still names the stored one, and
        // CheckOutExceedsAuthorization depends on that to know a check-out that grew out of a C4.
        m_record.transaction = checkOut;
        mode = 3;
    }
    if (m_pHost) m_pHost->OpenTransactionForm(mode, &m_record, nullptr);
}

void FindTransaction::OnOpenRecord() {
    if (!SelectFocusedRecord()) return;
    if (m_search.findAll) OnNewSearch();
    hide();
    FoundTransaction* found = nullptr;
    if (m_record.firstText.contains(m_statusNames[0])) {
        // Must come after the selection, for the receipt data is drawn from m_record. Other rows
        // are opened without it, and the host gets null.
        FillFoundTransaction();
        found = &m_found;
    }
    if (m_pHost) m_pHost->OpenTransactionForm(2, &m_record, found);
}

void FindTransaction::OnReprint() {
    if (!SelectFocusedRecord() || m_context.paymentType != 0) return;
    FillFoundTransaction();
    if (m_pHost) m_pHost->PrintReceipt(&m_found);
}

void FindTransaction::OnFollowUpMenu() {
    QTreeWidgetItem* item = m_listResults ? m_listResults->currentItem() : nullptr;
    if (!item || !m_pForm || !item->text(0).contains(m_statusNames[0])) return;
    const TransactionInfo* t = m_pForm->transactionByName.value(item->text(1), nullptr);
    if (!t || t->code.isEmpty()) return;
    if (!m_pMenu) m_pMenu = new QMenu(this);
    m_pMenu->clear();
    int command = kFirstFollowUpCommand;
    for (const QString& code : FollowUpCodes(t->code)) {
        // A code the forms lack is passed over without using up a number, so the index is the
        // place in the menu as shown: for C4 without CO in the form set, C2 has index 0.
        if (!m_pForm->nameByCode.contains(code)) continue;
        QAction* a = m_pMenu->addAction(m_pForm->nameByCode.value(code));
        a->setData(command);
        // A transaction the host does not allow stays in the menu disabled, and therefore still
        // counts in the numbering.
        a->setEnabled(m_pHost && m_pHost->AllowsTransaction(code));
        const int index = command - kFirstFollowUpCommand;
        connect(a, &QAction::triggered, this, [this, index] { OnFollowUpCommand(index); });
        ++command;
    }
    if (m_pMenu->isEmpty()) return;
    // popup returns at once; the choice arrives later through the triggered signal, so nothing
    // here may depend on it.
    if (QWidget* b = GetDlgItem(IDC_FOLLOWUP)) m_pMenu->popup(b->mapToGlobal(b->rect().topRight()));
}

void FindTransaction::OnFollowUpCommand(int index) {
    if (!m_pMenu || index < 0 || index > 2 || index >= m_pMenu->actions().size() || !m_pForm)
        return;
    // The menu entry's text is the transaction name, which leads back to the transaction without
    // going through the code list again.
    const QString name = m_pMenu->actions().at(index)->text().trimmed();
    TransactionInfo* followUp = m_pForm->transactionByName.value(name, nullptr);
    if (!followUp || !SelectFocusedRecord()) return;
    // Kept now, because m_record.transaction is overwritten with the follow-up further down while
    // the loop needs both.
    const TransactionInfo* stored = m_record.transaction;
    // The stored transaction and its follow-up may ask for the same criterion under different
    // tags. With a list AAA_BBB, where the one has AAA and the other BBB, the value found under
    // the label of AAA is also entered under the label of BBB, so the form opens with it filled
    // in.
    for (const QString* list : {&m_search.tags.firstField, &m_search.tags.secondField}) {
        // A list of three characters holds a single tag, so there is no second one to carry a
        // value over to.
        if (list->size() <= 3 || !stored) continue;
        QString storedTag, followTag;
        for (qsizetype i = 0; i + 3 <= list->size(); i += 4) {
            const QString tag = list->mid(i, 3);
            if (storedTag.isEmpty() && stored->fieldString.contains(tag)) storedTag = tag;
            if (followTag.isEmpty() && followUp->fieldString.contains(tag)) followTag = tag;
        }
        if (storedTag.isEmpty() || followTag.isEmpty() || storedTag == followTag) continue;
        const QString value =
            m_record.fieldValues.value(m_pForm->labelByTag.value(storedTag)).trimmed();
        if (!value.isEmpty())
            m_record.fieldValues.insert(m_pForm->labelByTag.value(followTag), value);
    }
    m_record.transaction = followUp;
    hide();
    if (m_pHost) m_pHost->OpenTransactionForm(3, &m_record, nullptr);
}

void FindTransaction::OnDeleteRecord() {
    if (Substation() || CheckOutMode()) return;
    if (!SelectFocusedRecord()) return;
    // The question follows the selection, so it is not asked for a row that cannot be resolved to
    // a transaction and a file.
    if (ShowMessageBox(ResString(12002), BoxIcon::Question, BoxButtons::YesNo) != BoxYes) return;
    QString why;
    if (RewriteBatchRecord(&m_record, 0, nullptr, &why)) {
        // The rows shown still hold the record as it was. With all matches listed the window
        // closes and drops them; one at a time, the next match takes their place.
        if (m_search.findAll)
            OnClose();
        else
            OnFindNext();
        if (m_pHost) m_pHost->RefreshTransactionList();
    } else {
        ShowMessageBox(RewriteRefusal(12001, why), BoxIcon::Exclamation);
    }
}

void FindTransaction::OnRestoreRecord() {
    if (Substation() || CheckOutMode()) return;
    if (!SelectFocusedRecord()) return;
    QString why;
    // Restoring asks no question, unlike deleting. Afterwards the rows are dropped or replaced as
    // there, but with all matches listed the window stays open for a new search.
    if (!RewriteBatchRecord(&m_record, 1, nullptr, &why)) {
        ShowMessageBox(RewriteRefusal(12001, why), BoxIcon::Exclamation);
        return;
    }
    if (m_search.findAll)
        OnNewSearch();
    else
        OnFindNext();
    if (m_pHost) m_pHost->RefreshTransactionList();
}

bool FindTransaction::RewriteBatchRecord(BatchRecord* record, int mode, const QString* replacement,
                                         QString* why) {
    if (!record) return false;
    RewriteRequest r;
    r.file = record->file;
    // A mode outside 0 to 2 is brought to the nearer end before the cast: -1 becomes 0 and 5
    // becomes 2.
    r.mode = static_cast<RewriteMode>(qBound(0, mode, 2));
    if (replacement) r.replacement = *replacement;
    r.offline = Offline();
    // The lines as the file held them when the record was loaded, so SelectFocusedRecord must have
    // run for this record before.
    r.recordLines = record->storedLines;
    // Only a replaced transaction takes the page's line items.
    if (m_pHost && r.mode == RewriteMode::Replace) {
        QString request = r.replacement;
        r.newLineItems = m_pHost->LineItemRequests(request);
    }
    FormInfo* form = m_pForm;
    // Captures the form pointer and not the dialog. Without a form set no code is known.
    r.knownCode = [form](const QString& code) { return form && form->nameByCode.contains(code); };
    // The namespace is needed: the member function has the same name and would hide the free one.
    return nvx::RewriteBatchRecord(r, why);
}

QString RewriteRefusal(int message, const QString& why) {
    // The reason goes on a line of its own below the message, and is left out altogether when the
    // rewrite gave none.
    return why.isEmpty() ? ResString(message) : ResString(message) + '\n' + why;
}

void FindTransaction::FillFoundTransaction() {
    // When the host has no last transaction, m_found stays as emptied here, so nothing of an
    // earlier receipt is carried over.
    m_found.Reset();
    FoundTransaction* last = m_pHost ? m_pHost->GetLastTransaction() : nullptr;
    if (!last) return;
    FillReprintReceipt(m_record, m_pForm, m_search.tags, *last, m_context.paymentType, m_context.training == 1,
                       m_record.secondText, m_found);
}

bool FindTransaction::CheckOutExceedsAuthorization(const QString& request) const {
    if (!m_record.transaction || !m_pForm) return false;
    const QString preAuthName = m_pForm->nameByCode.value(QStringLiteral("C4"));
    // The second text is the name the row had in the list, so it still tells a C4 after OnUse or a
    // follow-up has changed the record's transaction.
    if (preAuthName.isEmpty() || preAuthName != m_record.secondText) return false;
    const TransactionInfo* preAuth = m_pForm->transactionByName.value(preAuthName, nullptr);
    if (!preAuth || GetQuotedField(request, 0, true) != QLatin1String("CO")) return false;
    QString authorized;
    for (const auto& f : preAuth->fields)
        if (f && f->tag == QLatin1String("AMT")) {
            // The authorized amount comes from the row's cell, under the label that the C4 form
            // gives its amount field.
            authorized = m_record.fieldValues.value(f->label).trimmed();
            break;
        }
    if (authorized.isEmpty()) return false;
    const QString checkOutName = m_pForm->nameByCode.value(QStringLiteral("CO"));
    const TransactionInfo* checkOut = m_pForm->transactionByName.value(checkOutName, nullptr);
    if (!checkOut) return false;
    int position = -1;
    for (const auto& f : checkOut->fields)
        if (f && f->tag == QLatin1String("AMT")) position = f->fieldIndex;
    // Without a stored position the request has no amount field to compare. Like the other returns
    // of false, this says that no excess was found, not that the amounts agree.
    if (position < 0 || position >= 99) return false;
    const QString amount = GetQuotedField(request, position + 1, true);
    if (amount.isEmpty()) return false;
    // Only a larger amount counts: against an authorized 50.00, a request for 50.00 gives false
    // and one for 50.01 gives true.
    return AmountTextToDouble(amount) > AmountTextToDouble(authorized);
}

}  // namespace nvx
