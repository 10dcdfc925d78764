// The main frame's settings between runs: read once when the view is first
// shown, written back when the main window closes. Sections and entries are
// named by strings of the bundle; switches are stored as "ON" and "OFF".
#include <algorithm>

#include "app/line_fields.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

// Stored values over these limits are treated in two ways: clerk names, the receipt text and the
// copy count are cut or clamped to fit, while a rate above kMaxVatRate is dropped from the list.
constexpr int kMaxClerkLength = 32;
constexpr int kMaxReceiptText = 30;
constexpr int kMaxReceiptCopies = 10;
constexpr double kMaxVatRate = 150.0;

QString Section(int id) { return ResString(id); }

// Gives the entry's text untrimmed. Most callers trim it and take an empty result as "not set",
// keeping the value the member already has.
QString Read(int section, int entry) {
    return GetProfileString(Section(section), ResString(entry));
}

bool ReadSwitch(int section, int entry) { return IsProfileSwitchOn(Read(section, entry)); }

void WriteSwitch(int section, int entry, bool on) {
    WriteProfileString(Section(section), ResString(entry), ProfileSwitchText(on));
}

void WriteText(int section, int entry, const QString& value) {
    WriteProfileString(Section(section), ResString(entry), value);
}

// A rate of digits with at most one "." or "," (read as "."); null text for
// anything else.
QString RateText(const QString& entry) {
    QString out;
    bool separator = false;
    for (QChar c : entry) {
        if (c >= '0' && c <= '9') {
            out += c;
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
            out += '.';
        } else {
            // A sign, an inner space or a second separator refuses the whole entry: "7,5" becomes
            // "7.5", but "1,234.50" is refused at its ".".
            return QString();
        }
    }
    return out;
}

}  // namespace

// The result is never empty and starts with "0.00", whatever was stored. Bad entries are skipped
// one by one, so a single unreadable rate doesn't cost the others.
QStringList NormalizeVatRates(const QStringList& stored, bool readOk) {
    const QStringList zero{QStringLiteral("0.00")};
    if (!readOk || stored.isEmpty()) return zero;
    QList<double> rates;
    for (const QString& raw : stored) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty()) continue;
        const QString text = RateText(entry);
        if (text.isNull()) continue;
        const double v = AmountTextToDouble(text);
        if (v < 0 || v > kMaxVatRate) continue;
        rates.append(v);
    }
    // Zero leads, once; each rate goes before the first greater one, and a
    // rate equal to one already taken is dropped.
    QList<double> sorted{0.0};
    // Rates 19, 7.5, 7.5 and 0 go as follows: 19 is put after the leading zero, 7.5 before 19, and
    // the second 7.5 and the 0 are skipped, leaving 0, 7.5, 19.
    for (double v : rates) {
        // qFuzzyCompare compares relative to the size of its operands and is of no use against
        // zero, which is in the list from the start; adding 1 to both sides avoids that.
        if (std::any_of(sorted.begin(), sorted.end(),
                        [v](double s) { return qFuzzyCompare(s + 1, v + 1); }))
            continue;
        // When no greater rate is found this is end(), and the insert appends.
        auto at = std::find_if(sorted.begin(), sorted.end(), [v](double s) { return s > v; });
        sorted.insert(at, v);
    }
    QStringList out;
    for (double v : sorted) out.append(QString::number(v, 'f', 2));
    return out;
}

QStringList NormalizeClerks(const QStringList& stored) {
    QStringList clerks = stored;
    // Runs from the back so that removing an entry doesn't shift those still to be visited.
    for (qsizetype i = clerks.size() - 1; i >= 0; --i) {
        const QString c = clerks[i].trimmed();
        if (c.isEmpty())
            clerks.removeAt(i);
        else
            clerks[i] = c.left(kMaxClerkLength);
    }
    // Duplicates are looked for after the cut, so two names alike in their first 32 characters
    // count as one. The earliest entry keeps its place and spelling: "Ann", "Bob", "ANN" leaves
    // "Ann", "Bob".
    for (qsizetype i = 0; i < clerks.size(); ++i)
        for (qsizetype j = clerks.size() - 1; j > i; --j)
            if (clerks[j].compare(clerks[i], Qt::CaseInsensitive) == 0) clerks.removeAt(j);
    return clerks;
}

void CMainFrame::LoadSettings() {
    // Must come first: the code below tests the current merchant number and searches the merchant
    // list.
    LoadMerchantTable();

    // Multi-merchant mode: the stored switch with a merchant, or a merchant
    // named on the command line, which becomes the current one.
    m_bMultiMerchant = ReadSwitch(11630, 11631) && !m_strMerchantNumber.isEmpty();
    const QString named = m_pApp ? m_pApp->m_strMerchantSwitch : QString();
    if (!named.isEmpty()) {
        // A merchant named on the command line turns several merchants on:
        // the one-merchant plans go to that merchant's schedule.
        if (!m_bMultiMerchant) m_bCarryPlansToMerchant = 1;
        m_bMultiMerchant = 1;
        qsizetype found = -1;
        // An entry holds the merchant number in its first four characters and the name after them.
        for (qsizetype i = 0; i < m_arrMerchants.size(); ++i)
            if (m_arrMerchants[i].left(4).compare(named, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        // The current merchant stands at the front of the list; the others keep their order.
        if (found >= 0)
            m_arrMerchants.move(found, 0);
        else
            m_arrMerchants.insert(0, named + "MERCHANT NAME");
        // Taken back from the list, so a known merchant keeps its stored letter case rather than
        // that of the command line.
        m_strMerchantNumber = m_arrMerchants[0].left(4);
        m_strMerchantName = m_arrMerchants[0].mid(4);
    }

    // These two are on unless the entry reads exactly "OFF", so an empty entry leaves them on.
    m_bUseCustomerFile = Read(11640, 11621) == QLatin1String("OFF") ? 0 : 1;
    m_bToolTips = Read(11640, 14680) == QLatin1String("OFF") ? 0 : 1;
    // A missing entry gives station 0, which rules out remote mode below; a number outside 0 to
    // 999 leaves the station as it was.
    const int station = GetProfileInt(Section(11640), ResString(11645), 0);
    if (station >= 0 && station <= 999) m_nRemoteStation = station;
    const QString spool = Read(11640, 11646).trimmed();
    if (!spool.isEmpty()) m_strSpoolDir = spool.endsWith('/') ? spool : spool + '/';
    const QString drive = Read(11640, 11648).trimmed();
    if (!drive.isEmpty() && drive.front().toUpper().isLetter())
        m_strRemoteDrive = QString(drive.front().toUpper());
    // Needs the station, spool directory and drive letter, so it has to follow the lines that read
    // them.
    m_bRemoteMode = ReadSwitch(11640, 11644) && m_nRemoteStation != 0 && !m_strSpoolDir.isEmpty() &&
                    !m_strRemoteDrive.isEmpty();
    m_bDebugMode = ReadSwitch(11640, 11641) || (m_pApp && m_pApp->m_bSwitchX);
    m_bTrainingMode = ReadSwitch(11640, 11642) || (m_pApp && m_pApp->m_bSwitchD);
    m_bOfflineMode = ReadSwitch(11640, 11643);
    const QString date = Read(11640, 16420).trimmed();
    if (!date.isEmpty()) m_strDateFormat = date;
    const QString time = Read(11640, 16419).trimmed();
    if (!time.isEmpty()) m_strTimeFormat = time;
    const struct {
        int entry;
        QString* target;
    } printers[] = {{11911, &m_strReceiptDriver}, {11912, &m_strReceiptDevice},
                    {11913, &m_strReceiptPort},   {11914, &m_strReportDriver},
                    {11915, &m_strReportDevice},  {11916, &m_strReportPort}};
    for (const auto& p : printers) {
        const QString v = Read(11640, p.entry).trimmed();
        if (!v.isEmpty()) *p.target = v;
    }
    if (m_pView) {
        const QString receipt = Read(11640, 11634).trimmed();
        if (!receipt.isEmpty()) m_pView->m_strReceiptText = receipt.left(kMaxReceiptText).toUpper();
        // A missing entry means one copy; 0 is allowed, and a stored 25 becomes 10.
        m_pView->m_nReceiptCopies =
            std::clamp(GetProfileInt(Section(11640), ResString(11635), 1), 0, kMaxReceiptCopies);
        m_pView->m_bLidTotal = 0;
        m_pView->m_bMaskAccount = 0;
    }

    QStringList clerks;
    // Unlike the texts above, a list that yields nothing clears the clerks instead of keeping the
    // present ones.
    if (ReadProfileList(StringId(11650), StringId(11651), StringId(11652), clerks) > 0)
        m_arrClerks = NormalizeClerks(clerks);
    else
        m_arrClerks.clear();

    m_nPinPadType = GetProfileInt(Section(12031), ResString(12032), 0);
    m_strPinPadPort = Read(12031, 12033);
    m_bPromptLastFour = ReadSwitch(12031, 12039);

    QStringList rates;
    const int read = ReadProfileList(StringId(11653), StringId(11654), StringId(11655), rates);
    if (m_pView) m_pView->m_arrVatRates = NormalizeVatRates(rates, read > 0);
}

// Section and entry numbers must match those in LoadSettings, or a setting is lost between runs.
// The receipt text, the receipt copies and the VAT rates are read there but not written here.
void CMainFrame::SaveSettings() {
    WriteSwitch(11630, 11631, m_bMultiMerchant);
    SaveMerchantTable();
    WriteSwitch(11640, 11621, m_bUseCustomerFile);
    WriteSwitch(11640, 14680, m_bToolTips);
    WriteSwitch(11640, 11644, m_bRemoteMode);
    WriteSwitch(11640, 11641, m_bDebugMode);
    WriteSwitch(11640, 11642, m_bTrainingMode);
    WriteSwitch(11640, 11643, m_bOfflineMode);
    WriteProfileInt(Section(11640), ResString(11645), m_nRemoteStation);
    WriteText(11640, 11646, m_strSpoolDir);
    WriteText(11640, 11648, m_strRemoteDrive);
    WriteText(11640, 16420, m_strDateFormat);
    WriteText(11640, 16419, m_strTimeFormat);
    WriteText(11640, 11911, m_strReceiptDriver);
    WriteText(11640, 11912, m_strReceiptDevice);
    WriteText(11640, 11913, m_strReceiptPort);
    WriteText(11640, 11914, m_strReportDriver);
    WriteText(11640, 11915, m_strReportDevice);
    WriteText(11640, 11916, m_strReportPort);
    WriteProfileList(StringId(11650), StringId(11651), StringId(11652), m_arrClerks);
    WriteProfileInt(Section(12031), ResString(12032), m_nPinPadType);
    WriteText(12031, 12033, m_strPinPadPort);
    WriteSwitch(12031, 12039, m_bPromptLastFour);
}

}  // namespace nvx
