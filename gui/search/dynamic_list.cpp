/*
 * Shows one payment type's stored transactions as rows of a tree list. SetupColumns binds the host
 * and its form set, lays out the columns and calls Refresh, which keeps a copy of the host's batch
 * context, rebuilds the file paths when that copy is out of date and goes on to LoadRows. There
 * each file is read line by line: ParseRecord takes a request line in m_line1, fetches its answer
 * line into m_line2 itself and fills m_row, which InsertRow turns into an item.
 * FindStoredTransaction works with the same m_file, lines and row, so the two readings must not
 * overlap.
 */
#include "search/dynamic_list.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>

#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/form_model.h"
#include "search/batch_search.h"
#include "search/search_host.h"
#include "search/stored_display.h"

namespace nvx {

namespace {

// APV is matched in any letter case, the others exactly as written, which is why CVV and CVv both
// stand here. A hidden column keeps its place with no width, so label i stays in column i + 2 and
// a double click still reads its cell.
bool IsHiddenColumnTag(const QString& tag) {
    return tag.compare(QLatin1String("APV"), Qt::CaseInsensitive) == 0 ||
           tag == QLatin1String("REF") || tag == QLatin1String("RER") ||
           tag == QLatin1String("DEF") || tag == QLatin1String("DPM") ||
           tag == QLatin1String("CVV") || tag == QLatin1String("CVv") ||
           tag.startsWith(QLatin1String("RF"));
}

}  // namespace

CDynamicListCtrl::CDynamicListCtrl(QWidget* parent) : CListCtrlEx(parent) {
    setRootIsDecorated(false);
    // Hidden columns are columns of no width.
    header()->setMinimumSectionSize(0);
    connect(header(), &QHeaderView::sectionClicked, this, &CListCtrlEx::OnColumnClick);
}

CDynamicListCtrl::~CDynamicListCtrl() = default;

void CDynamicListCtrl::SetupColumns(int paymentType, SearchHost* host) {
    m_pHost = host;
    // The form set of an earlier binding may be gone: nothing of it stays.
    m_pForm = nullptr;
    clear();
    // With no host or an unknown payment type the list stays empty and m_pForm null, which the
    // methods that use the form set test first.
    if (!host || paymentType < 0 || paymentType > 2) return;
    clear();
    setColumnCount(0);
    m_nColumns = 0;
    SetUnsortableColumns({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    m_pForm = host->GetForm(paymentType);
    if (!m_pForm) return;
    CardTypeTable* ctx = host->GetListContext();
    if (!ctx) return;
    m_nPaymentType = paymentType;
    // Remote, training, directory and letters are left out here; Refresh compares and copies
    // those.
    m_context.paymentType = paymentType;
    m_context.industry = ctx->industry;
    m_context.creditProcessor = ctx->creditProcessor;
    m_context.debitProcessor = ctx->debitProcessor;
    m_context.checkProcessor = ctx->checkProcessor;
    m_context.setupFlag = ctx->setupFlag;

    const int n = int(m_pForm->labels.size());
    SetColumnTypeCount(n + 2);
    QStringList headings;
    headings << ResString(11585) << ResString(16423) << m_pForm->labels;
    setColumnCount(n + 2);
    setHeaderLabels(headings);
    setColumnWidth(0, 60 * 2);
    setColumnWidth(1, 60 * 2);
    SetColumnType(0, QStringLiteral("0"));
    SetColumnType(1, QStringLiteral("0"));
    const QFontMetrics metrics(font());
    for (int i = 0; i < n; ++i) {
        const QString& label = m_pForm->labels.at(i);
        const QString keys = m_pForm->codesByLabel.value(label);
        // A label's codes are groups of eight characters: "_", a two-character code, a
        // three-character tag and a two-digit position, as in _C1ACT02. With less than one whole
        // group there is no tag; otherwise the first group's tag decides whether the column is
        // hidden.
        const QString tag = keys.size() > 7 ? keys.mid(3, 3) : QString();
        setColumnWidth(i + 2, IsHiddenColumnTag(tag) ? 0 : metrics.horizontalAdvance(label) + 10);
        SetColumnType(i + 2, m_pForm->columnKindByLabel.value(label, QStringLiteral("0")));
    }
    m_nColumns = n + 2;
    Refresh(true);
}

void CDynamicListCtrl::Refresh(bool force) {
    if (!m_pHost) return;
    CardTypeTable* ctx = m_pHost->GetListContext();
    if (!ctx) return;
    bool changed = force;
    if (ctx->remote != m_context.remote) {
        m_context.remote = ctx->remote;
        changed = true;
    }
    if (ctx->training != m_context.training) {
        m_context.training = ctx->training;
        changed = true;
    }
    if (ctx->dataDirectory.compare(m_context.dataDirectory, Qt::CaseInsensitive) != 0) {
        m_context.dataDirectory = ctx->dataDirectory;
        changed = true;
    }
    if (ctx->creditLetters != m_context.creditLetters) {
        m_context.creditLetters = ctx->creditLetters;
        changed = true;
    }
    if (ctx->debitLetters != m_context.debitLetters) {
        m_context.debitLetters = ctx->debitLetters;
        changed = true;
    }
    m_context.fileName = ctx->fileName;
    if (changed) {
        m_files.clear();
        const QString& dir = m_context.dataDirectory;
        if (dir.isEmpty()) return;
        const QString stem = BatchSearch::BatchStem(m_context.training == 1, m_context.fileName);
        if (m_nPaymentType == 0) {
            if (m_context.creditLetters.isEmpty()) return;
            // A stem AB and the letter C give abc.000: the name goes to small letters, the
            // directory stays as it is, and ResolveFileCase finds the spelling the disk holds.
            for (const QChar c : m_context.creditLetters)
                m_files.append(dir + (stem + c + QStringLiteral(".000")).toLower());
        } else if (m_nPaymentType == 1) {
            m_files.append(dir + (stem + QStringLiteral("c.000")).toLower());
            m_files.append(dir + (stem + QStringLiteral("d.000")).toLower());
        } else {
            m_files.append(dir + (stem + QStringLiteral("g.000")).toLower());
        }
    }
    // Also reached when no path changed, because the files' content may have.
    LoadRows();
}

void CDynamicListCtrl::LoadRows() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    clear();
    m_strCurrentFile.clear();
    // The current file is the one written last; of two equal times the earlier in the list stays.
    // Checks get none, so their last request and answer lines stay empty.
    if (m_nPaymentType != 2) {
        if (m_files.size() == 1) {
            m_strCurrentFile = m_files.at(0);
        } else {
            QDateTime latest;
            for (const QString& f : m_files) {
                const QFileInfo info(BatchSearch::ResolveFileCase(f));
                if (!info.exists()) continue;
                if (!latest.isValid() || info.lastModified() > latest) {
                    latest = info.lastModified();
                    m_strCurrentFile = f;
                }
            }
        }
    }
    m_nRows = 0;
    m_strLastRequest.clear();
    m_strLastAnswer.clear();
    for (const QString& f : m_files) {
        m_strReading = f;
        m_file.setFileName(BatchSearch::ResolveFileCase(f));
        if (!m_file.open(QIODevice::ReadOnly)) continue;
        while (true) {
            m_nLinePosition = m_file.pos();
            m_line2.clear();
            if (!ReadLine(m_line1)) break;
            m_row.Reset();
            // A line with an unknown code costs only itself, and the next line is tried as a
            // request; a known code takes its answer line along. Each accepted record of the
            // current file overwrites the last pair, so the file's last one remains.
            if (ParseRecord()) {
                InsertRow();
                if (m_strReading == m_strCurrentFile) {
                    m_strLastRequest = m_line1;
                    m_strLastAnswer = m_line2;
                }
            }
        }
        m_file.close();
    }
    QApplication::restoreOverrideCursor();
}

bool CDynamicListCtrl::ReadLine(QString& out) {
    out.clear();
    if (!m_file.isOpen() || m_file.atEnd()) return false;
    QByteArray bytes = m_file.readLine(BatchSearch::kMaxLine + 1);
    // A blank line gives true with an empty text, so false is left to mean that nothing more can
    // be read, and the caller reads on past blank lines.
    if (bytes.isEmpty()) return false;
    while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
    out = QString::fromLatin1(bytes);
    return true;
}

bool CDynamicListCtrl::ParseRecord() {
    if (!m_pForm) return false;
    const QString code = GetQuotedField(m_line1, 0, true);
    if (code.isEmpty() || !m_pForm->nameByCode.contains(code)) return false;
    m_row.texts[3] = m_pForm->nameByCode.value(code);
    if (!ReadLine(m_line2)) return false;
    // Turning the accounts back needs the answer line, so it follows the read above, and it must
    // come before any field but the code is taken from the request.
    m_line1 = DecodeStoredAccounts(m_line1, m_line2);
    const QString status = GetQuotedField(m_line2, 3, true);
    const QChar letter = status.isEmpty() ? QChar() : status.at(0);
    if (letter == 'A' || letter == 'C')
        m_row.texts[0] = ResString(12010) + QStringLiteral("  ") +
                         GetQuotedField(m_line2, 0, false) + QStringLiteral("  ") +
                         GetQuotedField(m_line2, 1, false);
    else if (letter == 'D')
        m_row.texts[0] = ResString(12012);
    else if (letter == 'N')
        m_row.texts[0] =
            BatchSearch::DeclinedStatus(ResString(12011), GetQuotedField(m_line2, 2, true));
    else if (letter == 'R')
        m_row.texts[0] = ResString(12013);
    else if (letter == 'V')
        // A referral tells the clerk to call the issuer; a void does not.
        m_row.texts[0] = ResString(12014);

    QString nameFromSwipe;
    const QString key = '_' + code;
    for (const QString& label : m_pForm->labels) {
        const QString groups = m_pForm->codesByLabel.value(label);
        // The label's group for this code tells where its value lies: for code C1, _C1ACT02 means
        // position 2, read as field 3 because field 0 is the code. A label without a group for the
        // code is skipped and its cell stays blank.
        const qsizetype at = groups.indexOf(key);
        if (at < 0) continue;
        const QString tag = groups.mid(at + 3, 3);
        bool ok = false;
        const int position = groups.mid(at + 6, 2).toInt(&ok);
        QString value;
        // Position 99, or one that is no number, stands for a value with no field of its own. It
        // takes the cardholder name found so far, so the label whose field carries the name must
        // come before this one.
        if (!ok || position >= 99) {
            value = nameFromSwipe;
        } else {
            value = GetQuotedField(m_line1, position + 1, true);
            if (position == 0) {
                const FirstFieldParts parts = SplitFirstField(value, true);
                if (IsEmbeddedNameTag(parts.tag)) nameFromSwipe = parts.text;
                value = parts.value;
            }
        }
        if (value.isEmpty()) continue;
        if (m_nPaymentType == 0) {
            if (tag == QLatin1String("EXP")) {
                // The first four characters are the expiry and the rest is swipe data; it must be
                // cut off before value is overwritten with the shown text.
                const QString swipe = value.mid(4).trimmed();
                value = StoredExpiryText(value);
                if (!swipe.isEmpty()) {
                    const QString n = SwipeCardholderName(swipe);
                    if (!n.isEmpty()) nameFromSwipe = n;
                }
            } else if (tag == QLatin1String("ACT")) {
                value = MaskCardNumber(value);
            } else if (tag == QLatin1String("exp")) {
                value = SwappedExpiryText(value);
            }
        } else if (m_nPaymentType == 2) {
            if (tag.compare(QLatin1String("ACT"), Qt::CaseInsensitive) == 0 ||
                tag.startsWith(QLatin1String("CH")))
                value = MaskCardNumber(value);
        } else if (tag == QLatin1String("EXP")) {
            value = StoredExpiryText(value);
        } else if (tag == QLatin1String("ACT")) {
            // A debit card number is no less a card number on screen.
            value = MaskCardNumber(value);
        }
        m_row.columns.insert(label, value);
    }
    return true;
}

void CDynamicListCtrl::InsertRow() {
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, m_row.texts[0]);
    item->setText(1, m_row.texts[3]);
    for (int i = 0; m_pForm && i < m_pForm->labels.size(); ++i) {
        auto it = m_row.columns.constFind(m_pForm->labels.at(i));
        if (it != m_row.columns.constEnd()) item->setText(i + 2, it.value());
    }
    ++m_nRows;
}

void CDynamicListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    CListCtrlEx::mouseDoubleClickEvent(event);
    OnDoubleClick();
}

void CDynamicListCtrl::OnDoubleClick() {
    if (!m_pHost || !m_pForm || m_nPaymentType != 0) return;
    if (m_pHost->OfflineMode() &&
        ShowMessageBox(ResString(13023), BoxIcon::Exclamation, BoxButtons::OkCancel) != BoxOk)
        return;
    m_record.Reset();
    QTreeWidgetItem* item = currentItem();
    if (!item) return;
    m_record.firstText = item->text(0);
    m_record.secondText = item->text(1);
    m_record.transaction = m_pForm->transactionByName.value(item->text(1), nullptr);
    if (!m_record.transaction) return;
    for (int i = 0; i < m_pForm->labels.size(); ++i) {
        // The cell holds the masked card number, and PreselectFromRecord turns the mask into a
        // search pattern.
        const QString cell = item->text(i + 2).trimmed();
        if (!cell.isEmpty()) m_record.fieldValues.insert(m_pForm->labels.at(i), cell);
    }
    m_pHost->ShowFindTransaction(&m_record);
}

int CDynamicListCtrl::FindStoredTransaction(const QString& request) {
    const QString account = GetQuotedField(request, 3, true);
    CardInfo info;
    if (!CheckCardNumber(account, &info)) return 0;
    // The card's configured letter names the file to read; when that file cannot be opened, the c
    // file is read instead.
    const QString letter = QString(QChar::fromLatin1(info.configuredLetter));
    if (m_context.dataDirectory.isEmpty()) return 0;
    const QString stem = BatchSearch::BatchStem(m_context.training == 1, m_context.fileName);
    QString path = m_context.dataDirectory + (stem + letter + QStringLiteral(".000")).toLower();
    m_file.setFileName(BatchSearch::ResolveFileCase(path));
    if (!m_file.open(QIODevice::ReadOnly)) {
        path = m_context.dataDirectory + (stem + QStringLiteral("c.000")).toLower();
        m_file.setFileName(BatchSearch::ResolveFileCase(path));
        if (!m_file.open(QIODevice::ReadOnly)) return 0;
    }
    m_strReading = path;
    while (true) {
        m_line2.clear();
        if (!ReadLine(m_line1)) break;
        m_row.Reset();
        if (ParseRecord() && m_strReading == m_strCurrentFile) {
            m_strLastRequest = m_line1;
            m_strLastAnswer = m_line2;
        }
    }
    m_file.close();
    // 1 says that a file was read through, not that a record was found; no rows are added.
    return 1;
}

}  // namespace nvx
