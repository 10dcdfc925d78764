// What the view asks the engine: its data and batch directories, the card
// types and card ranges it has configured, and the merchant's receipt
// header lines. Each is a "UI" query; an answer counts only when it begins
// with "Y". The values are read lazily and kept until ClearEnginePaths.
//
// In remote mode these queries travel through the card-server exchange,
// which comes with it; here every query is a request of its own.
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

constexpr int kQueryAnswerLength = 255;
// Letters asked about one at a time with query 24. D and G are not listed because they are added
// only when the debit or check form exists.
const QString kCardLetters = QStringLiteral("CVMAS12345");
// The order matters: a letter's position picks its two-digit code in QueryCardRanges, so V is 00
// and C is 04. A letter added here needs an entry in kCodes there.
const QString kRangeLetters = QStringLiteral("VMSAC");

// Builds a request line such as "UI","24","V" with the quotes included. A null argument is left
// out, while an empty one that is not null is still sent as "".
QString Query(const QString& code, const QString& argument = QString()) {
    QString line = QStringLiteral("\"UI\",\"%1\"").arg(code);
    if (!argument.isNull()) line += QStringLiteral(",\"%1\"").arg(argument);
    return line;
}

// A directory ends with exactly one path character.
QString OneTrailingSlash(QString dir) {
    while (dir.endsWith('/') || dir.endsWith('\\')) dir.chop(1);
    // Either kind of slash is stripped from the end and one forward slash is added, so "/data//"
    // becomes "/data/". An empty string becomes "/".
    return dir + '/';
}

// Restores the frame's training option when the queries end.
struct TrainingOff {
    // Saves the option and turns it off for as long as the object lives, so the destructor
    // restores it on every way out. A null frame is allowed; otherwise the frame must outlive the
    // object.
    explicit TrainingOff(CMainFrame* f) : frame(f), saved(f ? f->m_bTrainingMode : 0) {
        if (frame) frame->m_bTrainingMode = 0;
    }
    ~TrainingOff() {
        if (frame) frame->m_bTrainingMode = saved;
    }
    CMainFrame* frame;
    int saved;
};

}  // namespace

// The query methods use this in pairs: 12120 when they start and 11842 on each way out, failures
// included.
void CNVXgui32View::SetStatus(int stringId) {
    if (m_pMainFrame) m_pMainFrame->SetStatusPane(ResString(stringId));
}

// One query: false with failed set when the request itself failed; false
// with an empty value for an empty answer; true with the value for a "Y"
// answer, and false with a "N" value for any other (a "no").
bool CNVXgui32View::QueryValue(const QString& request, QString& value, bool& failed) {
    // An answer of " Y123 " gives true and "123", a bare "Y" gives true with an empty value, and
    // "N05" gives false and "N". Callers therefore look at the result first, and then at the value
    // to tell a plain "no" from an empty or failed answer.
    failed = false;
    value.clear();
    CNVXgui32App* app = NvxApp();
    QString answer;
    if (!app ||
        app->ProcessRequest(request, answer, kQueryAnswerLength, false, false, false) != 0) {
        failed = true;
        return false;
    }
    answer = answer.trimmed();
    if (answer.isEmpty()) return false;
    if (!answer.startsWith('Y')) {
        value = QStringLiteral("N");
        return false;
    }
    value = answer.mid(1);
    while (!value.isEmpty() && value.back().isSpace()) value.chop(1);
    return true;
}

namespace {

// The engine refused or did not answer: 12121, shown for a failed request
// only outside remote mode.
void ReportQueryFailure(bool failed, CMainFrame* frame) {
    // Only a failed request is kept quiet in remote mode. A refusal or an empty answer leaves
    // failed at false and shows the box there too.
    if (failed && frame && frame->IsRemoteMode()) return;
    ShowMessageBox(ResString(12121));
}

}  // namespace

// Reads the three paths and one setting, then the card letters and card ranges, and returns 1 only
// if all but the setting succeed. Old values are cleared first, so a failure cannot leave paths
// from an earlier run.
int CNVXgui32View::QueryEnginePaths() {
    SetStatus(12120);
    m_cardTypes.dataDirectory.clear();
    m_cardTypes.fileName.clear();
    m_cardTypes.batchDirectory.clear();
    m_cardTypes.fourthPath.clear();
    m_bPinPadSetting4 = 0;
    // Stays in force until the return, so the letter and range queries called in the return
    // statement also run with training off.
    TrainingOff training(m_pMainFrame);

    const struct {
        const char* code;
        QString* target;
    } paths[] = {{"20", &m_cardTypes.dataDirectory},
                 {"13", &m_cardTypes.fileName},
                 {"19", &m_cardTypes.batchDirectory}};
    for (const auto& p : paths) {
        QString value;
        bool failed = false;
        // A path has to have a value, so "no" and a bare "Y" both count as failures here. All
        // three paths are then cleared, which makes GetBatchFileContext ask again next time.
        if (!QueryValue(Query(QLatin1String(p.code)), value, failed) || value.isEmpty()) {
            ReportQueryFailure(failed, m_pMainFrame);
            SetStatus(11842);
            m_cardTypes.dataDirectory.clear();
            m_cardTypes.fileName.clear();
            m_cardTypes.batchDirectory.clear();
            return 0;
        }
        *p.target = value;
    }
    m_cardTypes.dataDirectory = OneTrailingSlash(m_cardTypes.dataDirectory);
    if (!m_cardTypes.batchDirectory.endsWith('/')) m_cardTypes.batchDirectory += '/';

    QString setting;
    bool failed = false;
    // This setting is optional: a failed or refused query leaves the flag at 0 and does not stop
    // the rest.
    if (QueryValue(Query(QStringLiteral("99"), QStringLiteral("271")), setting, failed) &&
        setting == QLatin1String("4"))
        m_bPinPadSetting4 = 1;
    SetStatus(11842);
    // The letters must come first, since QueryCardRanges reads creditLetters to choose its codes
    // and digits.
    return QueryCardTypeLetters() && QueryCardRanges() ? 1 : 0;
}

int CNVXgui32View::QueryCardTypeLetters() {
    SetStatus(12120);
    m_cardTypes.creditLetters.clear();
    m_cardTypes.debitLetters.clear();
    QString candidates = kCardLetters;
    if (m_pForms[kDebit]) candidates += 'D';
    for (QChar letter : candidates) {
        QString value;
        bool failed = false;
        // Any "Y" counts, even without a value. A "no" skips to the next letter, while an empty or
        // failed answer drops all letters found so far and ends the method.
        if (QueryValue(Query(QStringLiteral("24"), letter), value, failed)) {
            if (letter == 'D')
                m_cardTypes.debitLetters = QStringLiteral("D");
            else
                m_cardTypes.creditLetters += letter;
            continue;
        }
        if (value == QLatin1String("N")) continue;
        ReportQueryFailure(failed, m_pMainFrame);
        SetStatus(11842);
        m_cardTypes.creditLetters.clear();
        m_cardTypes.debitLetters.clear();
        return 0;
    }
    SetStatus(11842);
    // If D was refused but C is among the credit letters, C stands in for debit. GetCardTypes then
    // asks about C and not D.
    if (m_pForms[kDebit] && m_cardTypes.debitLetters.isEmpty() &&
        m_cardTypes.creditLetters.contains('C'))
        m_cardTypes.debitLetters = QStringLiteral("C");
    return 1;
}

int CNVXgui32View::QueryCardRanges() {
    SetStatus(12120);
    // Used both before the queries and on failure, so a failed run leaves no half-filled ranges.
    auto resetRanges = [this] {
        for (CardTypeRange& r : m_cardTypes.ranges) r.Reset();
    };
    resetRanges();
    m_cardTypes.typeCodes.clear();
    m_cardTypes.letterByCode.clear();
    auto fail = [&](bool failed) {
        ReportQueryFailure(failed, m_pMainFrame);
        SetStatus(11842);
        resetRanges();
        return 0;
    };

    for (int i = 0; i < kRangeLetters.size(); ++i) {
        const QChar letter = kRangeLetters.at(i);
        QString value;
        bool failed = false;
        const bool yes = QueryValue(Query(QStringLiteral("54"), letter), value, failed);
        if (!yes && value != QLatin1String("N")) return fail(failed);
        // A "Y" answer containing NOTSETUP is treated like a "no", and the letter gets no code.
        if (!yes || value.contains(QLatin1String("NOTSETUP"))) continue;
        static const char* const kCodes[] = {"00", "01", "02", "03", "04"};
        const QString code = QLatin1String(kCodes[i]);
        m_cardTypes.typeCodes += "_" + code;
        QString mapped = letter;
        // Code 03 points to A only when A is one of the credit letters; otherwise it is filed
        // under C.
        if (letter == 'A' && !m_cardTypes.creditLetters.contains('A')) mapped = QStringLiteral("C");
        m_cardTypes.letterByCode.insert(code, mapped);
    }
    if (m_pForms[kDebit]) {
        m_cardTypes.typeCodes += QStringLiteral("_05");
        m_cardTypes.letterByCode.insert(QStringLiteral("05"), QStringLiteral("D"));
    }
    if (m_pForms[kCheck]) {
        m_cardTypes.typeCodes += QStringLiteral("_06");
        m_cardTypes.letterByCode.insert(QStringLiteral("06"), QStringLiteral("G"));
    }
    QString digits;
    for (int d = 1; d <= 5; ++d) {
        const QChar digit('0' + d);
        if (!m_cardTypes.creditLetters.contains(digit)) continue;
        // Digits follow the fixed codes 00 to 06, so digit 1 becomes "07" and digit 5 becomes
        // "11".
        const QString code = QStringLiteral("%1").arg(6 + d, 2, 10, QChar('0'));
        m_cardTypes.typeCodes += "_" + code;
        m_cardTypes.letterByCode.insert(code, QString(digit));
        digits += digit;
    }
    // The index is the place among the digits in use, not the digit itself: with "24", range 0
    // belongs to 2 and range 1 to 4. The next loop must use the same index so that each name stays
    // with its own range.
    for (int k = 0; k < digits.size(); ++k) {
        QString value;
        bool failed = false;
        if (QueryValue(Query(QStringLiteral("51"), digits.at(k)), value, failed)) {
            if (!value.isEmpty()) {
                m_cardTypes.ranges[k].typeLetter = digits.at(k).toLatin1();
                m_cardTypes.ranges[k].name = value;
            }
        } else if (value != QLatin1String("N")) {
            return fail(failed);
        }
    }
    for (int k = 0; k < digits.size(); ++k) {
        QString value;
        bool failed = false;
        if (QueryValue(Query(QStringLiteral("53"), digits.at(k)), value, failed)) {
            // QueryValue took the leading "Y" off; it is put back because SetFromAnswer is given
            // the answer in its full form.
            if (!value.isEmpty()) m_cardTypes.ranges[k].SetFromAnswer("Y" + value);
        } else if (value != QLatin1String("N")) {
            return fail(failed);
        }
    }
    SetStatus(11842);
    return 1;
}

// Fills two lists that run in step: the name at a position belongs to the letter at the same
// position. Both are emptied on failure.
int CNVXgui32View::GetCardTypes(QString& letters, QStringList& names) {
    SetStatus(12120);
    letters.clear();
    names.clear();
    QString candidates;
    if (m_pForms[kCredit])
        candidates = m_cardTypes.creditLetters.isEmpty() ? kCardLetters : m_cardTypes.creditLetters;
    if (m_pForms[kDebit]) {
        // A debit letter of D adds D, and C makes sure that C is asked once. If debit is not known
        // yet, both are asked: credit letters "VM" become "VMCD".
        if (m_cardTypes.debitLetters == QLatin1String("D")) {
            candidates += 'D';
        } else {
            if (!candidates.contains('C')) candidates += 'C';
            if (m_cardTypes.debitLetters.isEmpty()) candidates += 'D';
        }
    }
    if (m_pForms[kCheck]) candidates += 'G';
    for (QChar letter : candidates) {
        QString value;
        bool failed = false;
        if (QueryValue(Query(QStringLiteral("24"), letter), value, failed)) {
            // A type without a name is left out here, though QueryCardTypeLetters would count it.
            // This keeps letters and names the same length.
            if (value.isEmpty()) continue;
            letters += letter;
            names.append(value.right(4));
            continue;
        }
        if (value == QLatin1String("N")) continue;
        ReportQueryFailure(failed, m_pMainFrame);
        letters.clear();
        names.clear();
        SetStatus(11842);
        return 0;
    }
    SetStatus(11842);
    // When every type was refused there is nothing to offer, so the result is a failure even
    // though each query was answered.
    if (letters.isEmpty()) {
        ShowMessageBox(ResString(12121));
        return 0;
    }
    return 1;
}

int CNVXgui32View::QueryReceiptHeader(FoundTransaction& record) {
    SetStatus(12120);
    // Entries 1 to 4 hold the header lines and match query codes "01" to "04"; entry 0 is not
    // touched.
    for (int i = 1; i <= 4; ++i) record.texts[i].clear();
    for (int i = 1; i <= 4; ++i) {
        QString value;
        bool failed = false;
        if (!QueryValue(Query(QStringLiteral("%1").arg(i, 2, 10, QChar('0'))), value, failed)) {
            ReportQueryFailure(failed, m_pMainFrame);
            SetStatus(11842);
            return 0;
        }
        record.texts[i] = value;
    }
    SetStatus(11842);
    return 1;
}

FoundTransaction* CNVXgui32View::GetLastTransaction() {
    bool complete = true;
    // The lines are asked for again as long as one of the four is empty, which includes a line the
    // engine answered with a bare "Y".
    for (int i = 1; i <= 4; ++i) complete = complete && !m_lastTransaction.texts[i].isEmpty();
    if (!complete && !QueryReceiptHeader(m_lastTransaction)) {
        ShowMessageBox(ResString(11932), BoxIcon::Exclamation);
        return nullptr;
    }
    // The view keeps ownership. The pointer leads to its own record, whose header lines
    // ClearEnginePaths empties.
    return &m_lastTransaction;
}

CardTypeTable* CNVXgui32View::GetBatchFileContext() {
    // The engine is asked only while one of these three is empty; otherwise the stored values
    // serve.
    if ((m_cardTypes.dataDirectory.isEmpty() || m_cardTypes.fileName.isEmpty() ||
         m_cardTypes.creditLetters.isEmpty()) &&
        !QueryEnginePaths()) {
        ShowMessageBox(ResString(11932), BoxIcon::Exclamation);
        return nullptr;
    }
    // The payment type, modes and processors can change between calls, so they are copied each
    // time, unlike the stored paths. Every caller gets the same table, and a later call overwrites
    // these fields.
    m_cardTypes.paymentType = m_nPaymentType;
    if (m_pMainFrame) {
        m_cardTypes.offline = m_pMainFrame->m_bOfflineMode;
        m_cardTypes.training = m_pMainFrame->m_bTrainingMode;
        m_cardTypes.remote = m_pMainFrame->m_bRemoteMode;
    }
    m_cardTypes.industry = m_chIndustry;
    m_cardTypes.creditProcessor = m_chCreditProcessor;
    m_cardTypes.debitProcessor = m_chDebitProcessor;
    m_cardTypes.checkProcessor = m_chCheckProcessor;
    if (CNVXgui32App* app = NvxApp()) m_cardTypes.setupFlag = app->m_bSetup28;
    return &m_cardTypes;
}

// Emptying these values is what makes GetBatchFileContext and GetLastTransaction query again. The
// ranges and type codes stay as they are until QueryCardRanges resets them at its start.
void CNVXgui32View::ClearEnginePaths() {
    m_cardTypes.dataDirectory.clear();
    m_cardTypes.fileName.clear();
    m_cardTypes.batchDirectory.clear();
    m_cardTypes.fourthPath.clear();
    m_cardTypes.creditLetters.clear();
    m_cardTypes.debitLetters.clear();
    for (int i = 1; i <= 4; ++i) m_lastTransaction.texts[i].clear();
    m_strCustomerFile.clear();
}

}  // namespace nvx
