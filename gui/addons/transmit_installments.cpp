// Sending the installments that are due today.
#include "addons/transmit_installments.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeWidget>
#include <algorithm>

#include "addons/installment_file.h"
#include "app/debug_file.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_check.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"

namespace nvx {

namespace {

constexpr int kTemplate = 5021;
// The highest value number of a row line, counted from 0. ReplaceField writes back values 0 to 20,
// the range from which SendPayment takes its card and plan data.
constexpr int kLastValue = 20;
// Answer room for the payment requests C1 and C6; the shorter exchanges BT and UI use the room
// below.
constexpr int kSaleAnswerRoom = 255;
constexpr int kOwnAnswerRoom = 64;
// The passes of a run, one per card brand; the last takes every other.
const char* const kPasses[] = {"V", "M", "JB", "D", "A", ""};

// A number as the schedule reads it: leading blanks, a sign and digits;
// anything else after them is ignored, a text without digits reads 0.
int LeadingNumber(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    long long n = 0;
    // Reading stops once the number reaches 100000000, so at most 999999999 can result, which fits
    // an int. "12 months" gives 12 and "-1" gives -1.
    for (; i < t.size() && t[i].isDigit() && n < 100000000; ++i) n = n * 10 + t[i].digitValue();
    return static_cast<int>(negative ? -n : n);
}

bool OneOf(const QString& tag, std::initializer_list<const char*> tags) {
    for (const char* t : tags)
        if (tag == QLatin1String(t)) return true;
    return false;
}

// Finds the first transaction of that code whose display flag is 1. The pointer still belongs to
// forms, so it must not be used after the forms are gone.
TransactionInfo* ShownTransaction(FormInfo* forms, const char* code) {
    if (!forms) return nullptr;
    for (auto& t : forms->transactions)
        if (t && t->displayFlag == 1 && t->code == QLatin1String(code)) return t.get();
    return nullptr;
}

// A restriction holding 0 admits any card; otherwise one shared letter is enough, so "VM" admits a
// card with the letter M. An empty restriction admits none, and SendPayment then sends the field
// empty.
bool AppliesToCard(const QString& restriction, const QString& letters) {
    if (restriction.contains('0')) return true;
    for (QChar c : letters)
        if (restriction.contains(c)) return true;
    return false;
}

int AppDateFormat() {
    const int f = CurrentDateFormat();
    // An unexpected setting falls back to 0, which ReadScheduleDate takes as month first.
    return f >= 0 && f <= 2 ? f : 0;
}

}  // namespace

// ---- the schedule rules

int CountHalfMonths(const QDate& start, const QDate& today) {
    // Counts the half-month payments that have come due since the start: one for a start month
    // begun before the 15th, two for each full month between, one for the present month and
    // another from its 15th on. From 10 January to 20 March that is 1 + 2 + 1 + 1 = 5.
    if (!start.isValid() || !today.isValid() || start >= today) return 0;
    const int sD = start.day(), tD = today.day();
    // Within the start month a payment needs 14 days to pass: begun on the 3rd, it is due from the
    // 17th. A start on the 15th or later brings none before the next month.
    if (start.year() == today.year() && start.month() == today.month())
        return sD < 15 && sD + 14 <= tD ? 1 : 0;
    int count = sD < 15 ? 1 : 0;
    // Counting from the first of the month keeps addMonths from shortening the day, as it would
    // with a start on the 31st.
    QDate month = QDate(start.year(), start.month(), 1).addMonths(1);
    const QDate todayMonth(today.year(), today.month(), 1);
    for (; month < todayMonth; month = month.addMonths(1)) count += 2;
    count += 1;
    if (tD >= 15) count += 1;
    return count;
}

// A payment is due when more periods have passed than payments were made; an invalid date is not
// due. The letter chooses the period: W is 7 days, S and B half months, M, Q and H are 1, 3 and 6
// months and Y is a year. Other texts are read as a number of days.
int IsPaymentDue(const QString& schedule, const QDate& start, int made, const QDate& today) {
    if (!start.isValid() || !today.isValid()) return 0;
    const int sY = start.year(), sM = start.month(), sD = start.day();
    const int tY = today.year(), tM = today.month(), tD = today.day();
    if (sY > tY) return 0;
    const qint64 days = start.daysTo(today);
    const QString s = schedule.trimmed();
    if (s == QLatin1String("W")) {
        // Fifteen days after the start two full weeks have passed, so a plan with one payment made
        // is due and one with two is not. The first payment falls seven days after the start, not
        // on it.
        const qint64 p = days / 7;
        return p != 0 && p > made ? 1 : 0;
    }
    if (s == QLatin1String("S") || s == QLatin1String("B")) {
        const int p = CountHalfMonths(start, today);
        return p != 0 && p > made ? 1 : 0;
    }
    if (s == QLatin1String("M") || s == QLatin1String("Q") || s == QLatin1String("H")) {
        const int k = s == QLatin1String("M") ? 1 : s == QLatin1String("Q") ? 3 : 6;
        // Only the calendar months are compared here; the day comes in below. From 15 January to
        // 10 April is 3 months, one full quarter.
        const int months = 12 * (tY - sY) + tM - sM;
        if ((tY == sY && tM - sM < k) || months < k) return 0;
        const int d = months / k - made;
        // More than one period behind means that an earlier payment is still open, so the day of
        // the month no longer matters.
        if (d > 1) return 1;
        // Exactly one period behind, the day decides in the month in which the period ends: a
        // quarterly plan begun on 15 January is not due on 10 April but is on the 15th. In the
        // months after that it is due on any day.
        if (d == 1) return months % k != 0 ? 1 : (tD >= sD ? 1 : 0);
        return 0;
    }
    if (s == QLatin1String("Y")) {
        // The difference counts calendar years, so the anniversary must still be tested when just
        // one is open. A plan begun in June of last year with no payment made is not due in March
        // and is due in July.
        const int d = (tY - sY) - made;
        if (d <= 0) return 0;
        if (d > 1) return 1;
        if (sM != tM) return sM < tM ? 1 : 0;
        return tD >= sD ? 1 : 0;
    }
    const int n = LeadingNumber(s);
    // Guards the division below; a schedule without a usable number is not due. With "10", 25 days
    // after the start 25 / 10 = 2 payments have fallen due.
    if (n == 0) return 0;
    return days / n > made ? 1 : 0;
}

QDate ReadScheduleDate(const QString& text, int dateFormat) {
    // The parts are cut out at fixed places, so two-digit months and days and a four-digit year
    // are needed; the separators are not looked at. Format 1 puts the day first, 2 the year, and
    // others the month: "03/15/2024" is then 15 March. Parts that form no date give an invalid
    // QDate, which IsPaymentDue turns down.
    if (text.size() != 10) return QDate();
    int y, m, d;
    if (dateFormat == 1) {
        d = text.mid(0, 2).toInt(), m = text.mid(3, 2).toInt(), y = text.mid(6, 4).toInt();
    } else if (dateFormat == 2) {
        y = text.mid(0, 4).toInt(), m = text.mid(5, 2).toInt(), d = text.mid(8, 2).toInt();
    } else {
        m = text.mid(0, 2).toInt(), d = text.mid(3, 2).toInt(), y = text.mid(6, 4).toInt();
    }
    return QDate(y, m, d);
}

QString CardTypeLetter(const QString& account) {
    CardInfo card;
    // X marks a number that fails the check. TransmitDuePayments skips such a row in each pass, so
    // it takes no part in the counters.
    if (!CheckCardNumber(account, &card)) return QStringLiteral("X");
    switch (card.configuredLetter) {
        case 'V':
            return QStringLiteral("V");
        case 'M':
            return QStringLiteral("M");
        case 'S':
            return QStringLiteral("D");
        case 'A':
            return QStringLiteral("A");
        case 'C':
            return QStringLiteral("JB");
        default:
            return QStringLiteral("O");
    }
}

// Each brand that CardTypeLetter gives, apart from X, fits exactly one pass, which keeps a card
// from being charged twice in a run. "JB" fits only its own pass, and "O", holding none of the
// listed letters, only the last, empty one. A new brand letter needs the same care here and in
// kPasses.
int CardMatchesPass(const QString& pass, const QString& brand) {
    if (pass == QLatin1String("JB")) return brand.contains('J') || brand.contains('B') ? 1 : 0;
    if (!pass.isEmpty()) return brand.contains(pass) ? 1 : 0;
    for (const char* b : {"V", "M", "D", "A", "J", "B"})
        if (brand.contains(QLatin1String(b))) return 0;
    return 1;
}

// Rebuilds the line from value 0 to last, quoting each value again, so values beyond last are
// lost. A quote left at the front of a value that was read is taken off first, or it would be
// doubled.
QString ReplaceField(const QString& line, int index, const QString& value, int last) {
    QStringList values;
    for (int i = 0; i <= last; ++i) {
        QString v = i == index ? value : GetQuotedField(line, i, false);
        if (i != index && v.startsWith('"')) v.remove(0, 1);
        values.append('"' + v + '"');
    }
    return values.join(',');
}

QString ScheduleRowLine(const QTreeWidget* list, int row) {
    if (!list || row < 0 || row >= list->topLevelItemCount()) return QString();
    const QTreeWidgetItem* item = list->topLevelItem(row);
    QStringList values;
    for (int c = 0; c < kInstallmentColumns; ++c) {
        // The line follows the value numbers, while the list may show its columns in another
        // order; InstallmentListColumn translates between them. Quotes inside a cell are removed
        // because they would end the value early.
        QString v = ScheduleCell(item, InstallmentListColumn(c));
        v.remove('"');
        values.append('"' + v + '"');
    }
    return values.join(',');
}

bool IsTimeOutAnswer(const QString& answer) {
    // The engine answers a host that never replied with its no-answer
    // text; both forms end the run.
    return answer.startsWith('N') && (answer.contains(QLatin1String("TIME OUT")) ||
                                      answer.contains(QLatin1String("NO ANSWER")));
}

// ---- the page

CTransmitInstallments::CTransmitInstallments(QWidget* parentView, Owner owner)
    : NXDialog(parentView), m_owner(std::move(owner)) {
    // The way requests take unless m_link is replaced. Without an app it gives -1, which the
    // senders treat as a failed request.
    m_link = [](const QString& request, QString& answer, int room) {
        CNVXgui32App* app = NvxApp();
        return app ? app->ProcessRequest(request, answer, room, false, false, false) : -1;
    };
    // The controls exist only after Create, so the lookups must follow it. One that is missing or
    // of another kind gives a null pointer, which is checked wherever it is used.
    Create(kTemplate, parentView);
    m_editNotSent = qobject_cast<QLineEdit*>(GetDlgItem(IDC_NOTSENT));
    m_editApproved = qobject_cast<QLineEdit*>(GetDlgItem(IDC_APPROVED));
    m_editProcessed = qobject_cast<QLineEdit*>(GetDlgItem(IDC_PROCESSED));
    m_editRows = qobject_cast<QLineEdit*>(GetDlgItem(IDC_ROWS));
    m_editStatus = qobject_cast<QLineEdit*>(GetDlgItem(IDC_STATUS));
    m_progress = qobject_cast<QProgressBar*>(GetDlgItem(IDC_PROGRESS));
    if (m_progress) m_progress->setRange(0, 100);
    if (auto* b = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_TRANSMIT)))
        connect(b, &QAbstractButton::clicked, this, [this] { OnTransmit(); });
    UpdateControls();
}

void CTransmitInstallments::OnTransmit() {
    // A click that reaches the page while its run goes on starts no other.
    if (m_bRunning) return;
    TransmitDuePayments();
}

// The requests of a payment, its address follow-up, the batch and the state exchange all pass
// through here and are kept in m_arrSent, even when sending fails.
int CTransmitInstallments::Send(const QString& request, QString& answer, int room) {
    m_arrSent.append(request);
    return m_link ? m_link(request, answer, room) : -1;
}

void CTransmitInstallments::UpdateControls() {
    auto set = [](QLineEdit* e, const QString& t) {
        if (e) e->setText(t);
    };
    set(m_editNotSent, QString::number(m_nNotSent));
    set(m_editApproved, QString::number(m_nApproved));
    set(m_editProcessed, QString::number(m_nProcessed));
    set(m_editRows, QString::number(m_nRows));
    set(m_editStatus, m_strStatus);
}

void CTransmitInstallments::ResetCounters() {
    m_nNotSent = m_nApproved = m_nProcessed = m_nRows = 0;
    m_strStatus.clear();
    UpdateControls();
}

void CTransmitInstallments::SetProgressRange(int rows) {
    if (rows <= 0) return;
    // Whole steps of a bar of 100; a schedule of more than 100 rows moves
    // one point a row and fills at the last.
    m_nProgressStep = std::max(100 / rows, 1);
    m_nRows = rows;
    if (m_progress) m_progress->setValue(0);
    UpdateControls();
}

void CTransmitInstallments::StepProgress(bool approved) {
    // The cap matters beyond 100 rows: with 250 the bar can reach 100 at the hundredth step and
    // then stays there.
    if (m_progress) m_progress->setValue(std::min(m_progress->value() + m_nProgressStep, 100));
    // Processed is the sum of approved and not sent. The latter takes in declined cards and rows
    // that are not due, as TransmitDuePayments steps those with false too.
    ++m_nProcessed;
    if (approved)
        ++m_nApproved;
    else
        ++m_nNotSent;
    UpdateControls();
}

void CTransmitInstallments::ShowCurrentRow(const QString& line) {
    m_strStatus = GetQuotedField(line, 2, false) + ' ' + GetQuotedField(line, 3, false) + ' ' +
                  GetQuotedField(line, 4, false);
    // The page shows the last four digits of the card only.
    const QString account = GetQuotedField(line, 2, false);
    // The status text begins with the account, so the same positions can be replaced in it. Of 16
    // digits the first 12 become asterisks; an account of four characters or fewer is left as it
    // is.
    if (account.size() > 4)
        m_strStatus.replace(0, account.size() - 4, QString(account.size() - 4, '*'));
    UpdateControls();
}

void CTransmitInstallments::ReportUnrecordedPayment(const QString& line) {
    // The customer was charged: a payment the schedule cannot take is said,
    // so the clerk writes it into the plan before the next run charges the
    // customer again.
    const QString text = ResFormat(15876, ShownScheduleAccount(GetQuotedField(line, 2, false)),
                                   GetQuotedField(line, 4, false), GetQuotedField(line, 1, false));
    m_arrUnrecorded.append(text);
    LogProgramEvent(text);
    ShowMessageBox(text, BoxIcon::Exclamation);
}

// Decides from the row line alone whether a payment may go out now: the last payment date, the
// card's expiry, the start date, the schedule and the agreed number of payments must each allow
// it.
int CTransmitInstallments::IsRowDue(const QString& line) const {
    // TransmitDuePayments writes the day of an approved payment into this value.
    const QString last = GetQuotedField(line, 11, false);
    if (CheckDateText(last, 0)) return 0;
    const QString expiry = GetQuotedField(line, 3, false);
    // A five-character expiry is turned into a date and tested. The text "2222" passes without
    // that test, and other forms are refused.
    if (expiry.size() == 5) {
        QString date;
        if (!ExpiryToDateText(expiry, date) || CheckDateText(date, 2)) return 0;
    } else if (expiry != QLatin1String("2222")) {
        return 0;
    }
    const QString start = GetQuotedField(line, 8, false);
    if (!CheckDateText(start, 3)) return 0;
    const int made = LeadingNumber(GetQuotedField(line, 10, false));
    if (!IsPaymentDue(GetQuotedField(line, 9, false), ReadScheduleDate(start, AppDateFormat()),
                      made, TodayDate()))
        return 0;
    const int agreed = LeadingNumber(GetQuotedField(line, 7, false));
    // An agreed number of -1 sets no end to the plan. Otherwise 12 agreed payments with 11 made
    // leave one to send, and with 12 made none.
    return agreed == -1 || made < agreed ? 1 : 0;
}

// Builds the C1 request from the fields of the sale form and sends it up to count times. Gives the
// number of approvals, 0 when nothing was sent or approved, or -1 when the host timed out, which
// ends the whole run.
int CTransmitInstallments::SendPayment(const QString& line, int count) {
    if (count == 0) return 0;
    FormInfo* forms = m_owner.creditForms ? m_owner.creditForms() : nullptr;
    TransactionInfo* sale = ShownTransaction(forms, "C1");
    if (!sale) return 0;
    TransactionInfo* followUp = ShownTransaction(forms, "C6");
    auto value = [&line](int n) { return GetQuotedField(line, n, false); };

    CardInfo card;
    if (!CheckCardNumber(value(2), &card)) return 0;
    const QString letters = card.typeLetters;
    CNVXgui32App* app = NvxApp();
    const bool addressCheck = app && app->m_bAddressCheck == 1;
    // For these processor letters and a card with the letter A, the request differs in two ways:
    // with address checking on, ZIP and address wait for a C6 request of their own, and the name
    // moves to cmO if the form has that field.
    const bool amexHost =
        (forms->processorLetter == 'A' || forms->processorLetter == '9') && letters.contains('A');
    const bool splitAddress = amexHost && addressCheck;
    const bool nameToCmO = amexHost && sale->fieldString.contains(QLatin1String("cmO"));

    // Each field adds one quoted value in form order, and one without content still adds an empty
    // pair of quotes. Leaving it out would shift the values after it.
    QString request = QStringLiteral("\"C1\"");
    for (auto& fp : sale->fields) {
        const FieldInfo* f = fp.get();
        if (!f || f->tag.startsWith(QLatin1String("00"))) continue;
        QString v;
        const QString& tag = f->tag;
        // The card's own fields are known by their tags wherever the form
        // puts them; the first two places hold the clerk and the name only
        // when the form gives them no such field.
        const bool cardField =
            OneOf(tag, {"ACT", "EXP", "AMT", "ZIP", "ADD", "CMN", "CMk", "Cmn", "E10", "CMx", "CMX",
                        "am3", "cmO", "cmB", "am2", "CMz", "RER"}) ||
            tag.startsWith(QLatin1String("ZZ"));
        if (!AppliesToCard(f->restriction, letters)) {
            // sent empty
        } else if (!cardField && f->fieldIndex == 0) {
            if (tag == QLatin1String("CMc")) v = value(0);
        } else if (!cardField && f->fieldIndex == 1) {
            if (!nameToCmO) v = value(1);
        } else if (f->fieldIndex == 1 && nameToCmO && OneOf(tag, {"CMN", "CMk", "Cmn", "E10"})) {
            // the name goes to its own field
        } else if (tag == QLatin1String("ACT")) {
            v = value(2);
        } else if (tag == QLatin1String("EXP")) {
            // A recurring payment goes as a keyed card: the track text kept
            // from the first swipe is never sent again.
            const QString e = value(3);
            // The schedule's order is turned round for the request: "12/27" goes as "2712". The
            // text "2222" stays the same.
            v = e.right(2) + e.left(2);
        } else if (tag == QLatin1String("AMT")) {
            v = value(4);
        } else if (tag == QLatin1String("ZIP")) {
            if (addressCheck && !splitAddress) v = value(5);
        } else if (tag == QLatin1String("ADD")) {
            if (addressCheck && !splitAddress) v = value(6);
        } else if (OneOf(tag, {"CMN", "CMk", "Cmn", "E10"})) {
            v = value(12);
        } else if (OneOf(tag, {"CMx", "CMX", "am3"})) {
            v = value(13);
        } else if (tag == QLatin1String("cmO")) {
            if (nameToCmO) v = value(1);
        } else if (tag == QLatin1String("cmB")) {
            v = value(15);
        } else if (tag == QLatin1String("am2")) {
            // A form may carry this tag up to four times, told apart by a digit in the label: 2, 3
            // and 4 take values 18, 19 and 20, and a label without these digits takes 17.
            v = f->label.contains('4')   ? value(20)
                : f->label.contains('3') ? value(19)
                : f->label.contains('2') ? value(18)
                                         : value(17);
        } else if (tag.startsWith(QLatin1String("ZZ"))) {
            // The label itself is the value here, without its apostrophes.
            v = f->label;
            v.remove('\'');
        } else if (tag == QLatin1String("CMz")) {
            if (f->required) v = QStringLiteral(" 0");
        } else if (tag == QLatin1String("RER")) {
            // For these industries the field tells a first payment from a later one: N while the
            // count of payments made is 0, Y after that.
            if (m_owner.industry == 'M' || m_owner.industry == 'P' || m_owner.industry == 'D')
                v = LeadingNumber(value(10)) > 0 ? QStringLiteral("Y") : QStringLiteral("N");
        }
        // A long value is cut and a short one filled with blanks on the right: "12" with a least
        // length of 5 gets three blanks. An optional field without content stays empty and is not
        // filled.
        if (f->maxLength > 0 && v.size() > f->maxLength)
            v = v.left(f->maxLength);
        else if (f->minLength > 0 && v.size() < f->minLength && (f->required || !v.isEmpty()))
            v = v.leftJustified(f->minLength, ' ');
        v.remove('"');
        request += ",\"" + v + "\"";
    }
    request += '\n';

    int approved = 0;
    for (int sent = 0; sent < count; ++sent) {
        QString answer;
        const int result = Send(request, answer, kSaleAnswerRoom);
        const QString a = answer.trimmed();
        // A failed request or an empty answer counts as not approved, and the run goes on with the
        // next card. Only a time-out, below, gives -1.
        if (result != 0 || a.isEmpty()) break;
        if (a.startsWith('Y') || a.startsWith('Q')) {
            ++approved;
            continue;
        }
        if (IsTimeOutAnswer(a)) return -1;
        break;
    }

    // The address follows only an approved payment and only when there is something to send. Its
    // result does not change the returned count, because the payment itself already stands; an
    // approval just sets the flag that lets the run offer the batch.
    if (splitAddress && approved > 0 && followUp &&
        (!value(5).trimmed().isEmpty() || !value(6).trimmed().isEmpty())) {
        QString c6 = QStringLiteral("\"C6\"");
        const QString& fs = sale->fieldString;
        for (auto& fp : followUp->fields) {
            const FieldInfo* f = fp.get();
            if (!f || f->tag.startsWith(QLatin1String("00"))) continue;
            QString v;
            if (f->tag == QLatin1String("AMT")) {
                // The follow-up carries a zero amount.
                v = FormatAmount(0);
            } else if (f->tag == QLatin1String("ZIP")) {
                v = value(5).trimmed();
            } else if (f->tag == QLatin1String("ADD")) {
                v = value(6).trimmed();
            } else {
                // The other fields repeat what C1 sent. The field string holds four characters for
                // each field, so a tag found at offset 8 is entry 2 and stands in value 3 of the
                // request, value 0 being "C1" itself.
                qsizetype pos = fs.indexOf(f->tag);
                if (pos >= 0) {
                    qsizetype n = pos / 4;
                    // A digit in the label asks for a later occurrence of the same tag: 2 means
                    // one further, 4 means three.
                    const int further = f->label.contains('4')   ? 3
                                        : f->label.contains('3') ? 2
                                        : f->label.contains('2') ? 1
                                                                 : 0;
                    for (int k = 0; k < further; ++k) {
                        const qsizetype next = fs.indexOf(f->tag, pos + 4);
                        if (next < 0) break;
                        // Moves the entry number on by the distance between both places: from
                        // offset 8 to 20 it adds (20 - 12) / 4 + 1 = 3, giving entry 5. If there
                        // are fewer occurrences than asked for, the last one found is used.
                        n += (next - (pos + 4)) / 4 + 1;
                        pos = next;
                    }
                    v = GetQuotedField(request, static_cast<int>(n) + 1, false);
                }
            }
            v.remove('"');
            c6 += ",\"" + v + "\"";
        }
        c6 += '\n';
        QString answer;
        const int result = Send(c6, answer, kSaleAnswerRoom);
        const QString a = answer.trimmed();
        if (result == 0 && (a.startsWith('Y') || a.startsWith('Q'))) m_bFollowUpApproved = true;
    }
    return approved;
}

// Sends the batch request and shows its outcome. The owner's batchApproved runs only after an
// approval, and after the message has been shown.
void CTransmitInstallments::TransmitBatch() {
    FrameState* frame = NvxApp() ? NvxApp()->Frame() : nullptr;
    if (frame) frame->SetStatusPane(ResString(11841));
    QString answer;
    const int result = Send(QStringLiteral("\"BT\"\n"), answer, kOwnAnswerRoom);
    answer = answer.trimmed();
    if (frame) frame->SetStatusPane(ResString(11842));
    QString text = ResString(14611);
    // The text carries an ampersand as a keyboard mark, which has no place in a message.
    const qsizetype amp = text.indexOf('&');
    if (amp >= 0) text.remove(amp, 1);
    text += ' ';
    const bool approved = result == 0 && (answer.startsWith('Y') || answer.startsWith('Q'));
    if (result != 0) {
        text += ResString(11381);
        if (!answer.isEmpty()) text += " : " + answer;
    } else if (!approved) {
        text += ResString(11383);
        // The first letter of an answer is its result code, so the N here, like the Y or Q below,
        // is left out of the text shown.
        if (!answer.isEmpty()) text += " : " + (answer.startsWith('N') ? answer.mid(1) : answer);
    } else {
        text += ResString(11382) + " : " + answer.mid(1);
    }
    ShowMessageBox(text);
    if (approved && m_owner.batchApproved) m_owner.batchApproved();
}

// Kind 0 asks for the state and keeps it, kind 1 sets it to Y and kind 2 puts back what kind 0
// kept. After an answer of "YN" the N is kept and sent again at the end. Gives 1 on success; in
// remote mode nothing is sent and the result is 0.
int CTransmitInstallments::ExchangeInstallmentState(int kind) {
    CNVXgui32App* app = NvxApp();
    if (app && app->Frame()->IsRemoteMode()) return 0;
    const QString third =
        kind == 1   ? QStringLiteral("Y")
        : kind == 2 ? (m_chInstallmentState.isNull() ? QString() : QString(m_chInstallmentState))
                    : QString();
    QString answer;
    const int result = Send("\"UI\",\"59\",\"" + third + "\"", answer, kOwnAnswerRoom);
    const QString a = answer.trimmed();
    // The state is the second character, so an approval of one letter alone counts as failed.
    if (result != 0 || a.size() < 2 || !a.startsWith('Y')) return 0;
    if (kind == 0) m_chInstallmentState = a.at(1);
    return 1;
}

// Runs through the schedule once for each brand pass, charges the rows that are due and writes
// each approval into its plan and the file before the next card. A time-out stops the remaining
// rows and passes, but the schedule is still saved and the engine's state put back.
void CTransmitInstallments::TransmitDuePayments() {
    CNVXgui32App* app = NvxApp();
    if (app && app->Frame()->DebugOption()) {
        ShowMessageBox(ResString(11502));
        return;
    }
    const int queried = ExchangeInstallmentState(0);
    // The state is changed only when the old one is known, since otherwise it could not be put
    // back at the end.
    const int set = queried ? ExchangeInstallmentState(1) : 0;

    // The schedule is held still for the run: no plan is added, changed
    // or deleted under it, so each approval is written into its own plan.
    struct Hold {
        CTransmitInstallments& page;
        explicit Hold(CTransmitInstallments& p) : page(p) {
            page.m_bRunning = true;
            if (QWidget* b = page.GetDlgItem(IDC_TRANSMIT)) b->setEnabled(false);
            if (page.m_owner.holdSchedule) page.m_owner.holdSchedule(true);
        }
        ~Hold() {
            if (page.m_owner.holdSchedule) page.m_owner.holdSchedule(false);
            if (QWidget* b = page.GetDlgItem(IDC_TRANSMIT)) b->setEnabled(true);
            page.m_bRunning = false;
        }
    } hold(*this);

    ResetCounters();
    // The flag is a member, so an approval from an earlier run would otherwise offer the batch
    // again.
    m_bFollowUpApproved = false;
    QTreeWidget* list = m_owner.list;
    const int rows = list ? list->topLevelItemCount() : 0;
    SetProgressRange(rows);

    int sent = 0, approvedRun = 0, last = 0;
    for (const char* pass : kPasses) {
        // Testing last here ends the pass after a time-out, and the break after this loop ends the
        // passes that remain.
        for (int i = 0; i < rows && last != -1; ++i) {
            m_strCurrentRow = ScheduleRowLine(list, i);
            const qint64 plan = ScheduleRowId(list, i);
            const QString brand = CardTypeLetter(GetQuotedField(m_strCurrentRow, 2, false));
            if (brand == QLatin1String("X") || !CardMatchesPass(QLatin1String(pass), brand))
                continue;
            ShowCurrentRow(m_strCurrentRow);
            if (!IsRowDue(m_strCurrentRow)) {
                StepProgress(false);
                continue;
            }
            last = SendPayment(m_strCurrentRow, 1);
            // One payment was asked for, so 1 is the only approving result; 0 and -1 both count as
            // not sent.
            StepProgress(last == 1);
            if (last == -1) ShowMessageBox(ResString(14733), BoxIcon::Exclamation);
            ++sent;
            UpdateControls();
            if (last == 1) {
                ++approvedRun;
                // Only this copy is changed. m_strCurrentRow must keep the text as it was when the
                // card was charged, because the search below compares rows with it.
                QString line = m_strCurrentRow;
                const int made = LeadingNumber(GetQuotedField(line, 10, false));
                // The count goes up by one, from 3 to 4 for instance, and the last payment date
                // becomes today; IsRowDue reads both in later runs.
                line = ReplaceField(line, 10, QString::number(made + 1), kLastValue);
                line = ReplaceField(line, 11, DateText(TodayDate(), AppDateFormat()), kLastValue);
                QStringList row;
                // The row is filled to its full width first, because the next loop writes its
                // cells in list order, which need not run from first to last.
                for (int c = 0; c < kInstallmentColumns; ++c) row.append(QString());
                for (int c = 0; c < kInstallmentColumns; ++c)
                    row[InstallmentListColumn(c)] = GetQuotedField(line, c, false);
                // The payment goes into the plan that was charged, found by
                // its identity (by its whole row when the list was read
                // again meanwhile), never into whatever stands at its place.
                int at = ScheduleRowOfId(list, plan);
                for (int j = 0; at < 0 && list && j < list->topLevelItemCount(); ++j)
                    if (ScheduleRowLine(list, j) == m_strCurrentRow) at = j;
                if (at >= 0)
                    SetScheduleRow(list, at, row);
                else
                    ReportUnrecordedPayment(m_strCurrentRow);
                // The payment is in the file before the next card is
                // charged.
                if (m_owner.saveSchedule) m_owner.saveSchedule();
            }
        }
        if (last == -1) break;
    }
    if (m_owner.saveSchedule) m_owner.saveSchedule();
    // Sent counts the due rows handed to SendPayment, whatever came back, so it can be larger than
    // the approved number beside it.
    m_strStatus = ResFormat(11503, sent, approvedRun);
    if (m_progress) m_progress->setValue(0);
    UpdateControls();

    // The batch is offered only when an address follow-up was approved and the run did not end in
    // a time-out.
    if (m_bFollowUpApproved && last != -1) {
        const QString text = FormatText(ResString(14507), {QCoreApplication::applicationName()});
        if (ShowMessageBox(text, BoxIcon::Question, BoxButtons::YesNo) == BoxYes) TransmitBatch();
    }
    // Puts the old state back only if it was both read and changed. This comes after the batch,
    // which therefore still runs under the changed state.
    if (queried && set) ExchangeInstallmentState(2);
}

}  // namespace nvx
