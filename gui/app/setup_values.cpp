// The setup values the program takes from the engine at start: seventeen
// "UI" queries, each answer checked and stored in the application object;
// then the view fetches the engine's paths and builds the transaction forms
// for the four mode letters (the credit industry and the processors of
// credit, debit and check; "-" for a payment type without a processor).
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"

namespace nvx {

namespace {

// The queries in the order they go out.
constexpr const char* kSetupCodes[] = {"11", "26", "32", "33", "34", "56", "29", "27", "28",
                                       "30", "58", "60", "61", "62", "63", "65", "66"};
constexpr int kSetupCount = sizeof(kSetupCodes) / sizeof(kSetupCodes[0]);
constexpr int kSetupAnswerLength = 255;

constexpr char kNoProcessor = '-';
const QString kIndustries = QStringLiteral("DEMPQR");
// Processors that serve the industries E and D.
const QString kProcessorsForED = QStringLiteral("4AIQWYprtuv");

QString SetupQuery(const char* code) { return QStringLiteral("\"UI\",\"%1\"").arg(code); }

// The decimal integer (optional sign) the text begins with; 0 when none.
int LeadingInteger(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i].unicode() - '0');
        if (n > 2147483647LL) n = 2147483647LL;
    }
    return static_cast<int>(negative ? -n : n);
}

char FirstLetter(const QString& value) { return value.isEmpty() ? '\0' : value.front().toLatin1(); }

}  // namespace

// The largest amount: the value's digits are hundredths.
double SetupAmountFromHundredths(const QString& value) {
    QString text;
    if (value.size() >= 3)
        text = value.left(value.size() - 2) + "." + value.right(2);
    else if (value.size() == 1)
        text = ".0" + value;
    else
        text = "." + value;
    return AmountTextToDouble(text);
}

bool CNVXgui32App::TakeSetupValue(int order, const QString& value, ModeLetters& m) {
    const char first = FirstLetter(value);
    switch (order) {
        case 0:  // 11: the credit industry
            if (!kIndustries.contains(QChar::fromLatin1(first)) || first == '\0') {
                ShowMessageBox(ResString(14655), BoxIcon::Exclamation);
                return false;
            }
            m.letter[0] = first;
            return true;
        case 1:  // 26: the largest amount
            m_dMaxAmount = SetupAmountFromHundredths(value);
            return true;
        case 2:  // 32: the credit processor
            if (first != kNoProcessor && (m.letter[0] == 'E' || m.letter[0] == 'D') &&
                (first == '\0' || !kProcessorsForED.contains(QChar::fromLatin1(first)))) {
                ShowMessageBox(ResString(14655), BoxIcon::Exclamation);
                return false;
            }
            m.letter[1] = first;
            return true;
        case 3:  // 33: the debit processor
            m.letter[2] = first;
            return true;
        case 4:  // 34: the check processor
            m.letter[3] = first;
            return true;
        case 5:  // 56: address verification
            m_bAddressCheck = first != '0' ? 1 : 0;
            return true;
        case 6:  // 29: amount mode
            m_nAmountMode = LeadingInteger(value);
            if (m_nAmountMode < 0 || m_nAmountMode > 3) {
                ShowMessageBox(ResString(14656), BoxIcon::Exclamation);
                return false;
            }
            return true;
        case 7:  // 27
            m_nSetup27 = LeadingInteger(value);
            return true;
        case 8:  // 28
            m_bSetup28 = first != '0' ? 1 : 0;
            return true;
        case 9:  // 30: date format
            m_nDateFormat = LeadingInteger(value);
            if (m_nDateFormat < 0 || m_nDateFormat > 2) {
                ShowMessageBox(ResString(14657), BoxIcon::Exclamation);
                return false;
            }
            return true;
        case 10:  // 58: debit fee in hundredths
            m_dDebitFee = LeadingInteger(value) / 100.0;
            return true;
        case 11:  // 60: the tax range check
            if (value == QLatin1String("Y")) m_bTaxRange = 1;
            if (value == QLatin1String("N")) m_bTaxRange = 0;
            return true;
        case 12:  // 61: the recurring field, for the industries M, P and D
            m_bRecurringField =
                (m.letter[0] == 'M' || m.letter[0] == 'P' || m.letter[0] == 'D') && first == 'Y'
                    ? 1
                    : 0;
            return true;
        case 13:  // 62
            m_bDeferredField = first != 'N' ? 1 : 0;
            return true;
        case 14:  // 63
            m_bDebtPaymentField = first != 'N' ? 1 : 0;
            return true;
        case 15:  // 65
            m_bCashBack = first == 'Y' ? 1 : 0;
            return true;
        case 16:  // 66
            m_bStartCardServer = first == 'Y' ? 1 : 0;
            return true;
    }
    return true;
}

int CNVXgui32App::QuerySetupValues() {
    FrameState* frame = Frame();
    ModeLetters m;
    m_dMaxAmount = 0.0;
    m_dDebitFee = 0.0;
    m_nAmountMode = 0;
    m_nSetup27 = 0;
    m_bSetup28 = 0;
    m_nDateFormat = 0;
    frame->SetStatusPane(ResString(12120));

    const bool remote = frame->IsRemoteMode();
    QStringList remoteAnswers;
    int batchResult = 0;
    if (remote) {
        QString lines;
        for (const char* code : kSetupCodes) lines += SetupQuery(code) + "\n";
        QString answer;
        batchResult = ProcessRequest(lines, answer, kSetupAnswerLength, false, true, false);
        // One answer line per query, in order; a query without its line
        // gets an empty answer.
        QString rest = answer;
        for (int i = 0; i < kSetupCount; ++i) {
            const qsizetype nl = rest.indexOf('\n');
            if (nl < 0) {
                remoteAnswers.append(QString());
                continue;
            }
            remoteAnswers.append(rest.left(nl));
            rest = rest.mid(nl + 1);
        }
    }

    for (int i = 0; i < kSetupCount; ++i) {
        QString answer;
        int result = batchResult;
        if (remote)
            answer = remoteAnswers.value(i);
        else
            result = ProcessRequest(SetupQuery(kSetupCodes[i]), answer, kSetupAnswerLength, false,
                                    false, false);
        if (result != 0) {
            if (!remote) ShowMessageBox(ResString(12121));
            return 0;
        }
        answer = answer.trimmed();
        if (answer.size() > 1 && answer.startsWith('Y')) {
            if (!TakeSetupValue(i, answer.mid(1).trimmed(), m)) return 0;
        } else if (QLatin1String(kSetupCodes[i]) != QLatin1String("58")) {
            ShowMessageBox(ResString(remote ? 12123 : 12121));
            return 0;
        }
    }
    if (m.letter[1] == kNoProcessor && m.letter[2] == kNoProcessor && m.letter[3] == kNoProcessor) {
        ShowMessageBox(ResString(14658), BoxIcon::Exclamation);
        return 0;
    }
    frame->SetStatusPane(ResString(11842));
    if (!m_pHost || !m_pHost->QueryEnginePaths()) return 0;
    if (!m_pHost->BuildTransactionForms(m.letter[0], m.letter[1], m.letter[2], m.letter[3])) {
        ShowMessageBox(
            QStringLiteral(
                "Cannot get necessary information.\nPlease check your current set file."),
            BoxIcon::Exclamation);
        return 0;
    }
    return 1;
}

}  // namespace nvx
