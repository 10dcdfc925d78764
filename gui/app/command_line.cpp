// The command line of norvalex: a command-log name, then switches, each a
// "-", a letter (either case) and a value running to the next switch. On
// this system a switch begins only at the start of the text or after a
// blank, so a directory or file name may hold "-". The switches the engine
// must also see are written again into the normalised switch string, one
// blank between switches, which the engine's initialisation request carries.
#include "app/line_fields.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"

namespace nvx {

namespace {

constexpr QChar kSwitchChar = '-';

// Position of the first switch character at or after from that stands at
// the start of the text or after a blank; -1 when none.
qsizetype FindSwitch(const QString& text, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i)
        if (text.at(i) == kSwitchChar && (i == 0 || text.at(i - 1) == ' ')) return i;
    return -1;
}

// The decimal number at the start of the text (0 when there is none).
int LeadingNumber(const QString& text) {
    long long n = 0;
    for (QChar c : text) {
        if (!c.isDigit() || c.unicode() > '9') break;
        n = n * 10 + (c.unicode() - '0');
        if (n > 1000000) break;
    }
    return static_cast<int>(n);
}

}  // namespace

QString CNVXgui32App::ParseCommandLine(const QString& commandLine) {
    const QString line = commandLine.trimmed();
    if (line.isEmpty()) return QString();

    QString switches;
    const qsizetype first = FindSwitch(line, 0);
    if (first < 0) {
        qsizetype blank = line.indexOf(' ');
        m_strCommandLog = blank < 0 ? line : line.left(blank);
    } else if (first > 0) {
        m_strCommandLog = line.left(first);
        switches = line.mid(first);
    } else {
        switches = line;
    }
    if (m_strCommandLog.isEmpty()) m_strCommandLog = ResString(15311);
    switches = switches.trimmed();
    if (switches.isEmpty()) return QString();

    auto append = [this](const QString& text) {
        if (!m_strSwitches.isEmpty() && !m_strSwitches.endsWith(' ')) m_strSwitches += ' ';
        m_strSwitches += text;
    };

    QString result;
    bool haveE = false, haveK = false, haveP = false, haveS = false;
    for (qsizetype at = FindSwitch(switches, 0); at >= 0; at = FindSwitch(switches, 0)) {
        const QString rest = switches.mid(at + 1);
        const qsizetype next = FindSwitch(rest, 1);
        const QString sw = (next < 0 ? rest : rest.left(next)).trimmed();
        switches = next < 0 ? QString() : rest.mid(next);
        if (sw.isEmpty()) continue;
        const QChar typed = sw.front();
        const QChar letter = typed.toUpper();
        QString value = sw.mid(1);
        while (!value.isEmpty() && value.front().isSpace()) value.remove(0, 1);

        if (letter == 'D' || letter == 'X') {
            (letter == 'D' ? m_bSwitchD : m_bSwitchX) = 1;
            append(QString(kSwitchChar) + typed + typed);
        } else if (letter == 'E' && !haveE) {
            if (value.isEmpty()) continue;
            NormalizePath(value);
            if (value.isEmpty()) continue;
            haveE = true;
            m_strWorkDir = value;
            append(QString(kSwitchChar) + typed + " " + value);
        } else if (letter == 'G') {
            if (sw.size() < 2) continue;
            const QChar c = sw.at(1).toUpper();
            m_bGuiDebug = c == 'X' ? 1 : 0;
            m_bDemoSwipes = c == 'T' ? 1 : 0;
        } else if (letter == 'K' && !haveK) {
            if (value.size() != 4) continue;
            haveK = true;
            m_strMerchantSwitch = value;
        } else if (letter == 'P' && !haveP) {
            if (value.isEmpty()) continue;
            haveP = true;
            if (!value.contains('.')) value += QStringLiteral(".SET");
            result = value;
            append(QString(kSwitchChar) + typed + " " + value);
        } else if (letter == 'S' && !haveS) {
            if (value.isEmpty()) continue;
            haveS = true;
            const qsizetype blank = value.indexOf(' ');
            const int number = LeadingNumber(blank < 0 ? value : value.left(blank));
            if (number >= 1 && number <= 999) m_nStation = number;
            if (blank < 0) continue;
            QString more = value.mid(blank + 1);
            while (!more.isEmpty() && more.front().isSpace()) more.remove(0, 1);
            QString letterText = more;
            QString path;
            bool havePath = false;
            const qsizetype blank2 = more.indexOf(' ');
            if (blank2 >= 0) {
                letterText = more.left(blank2);
                path = more.mid(blank2 + 1);
                havePath = true;
            }
            if (letterText.size() == 1 && letterText.front().isLetter())
                m_strStationLetter = letterText.toUpper();
            if (havePath) {
                NormalizePath(path);
                m_strStationPath = path;
            }
        }
    }
    return result;
}

}  // namespace nvx
