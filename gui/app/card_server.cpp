/*
 * Carries one engine request to a card server and back through files in a shared directory, and
 * starts or stops such a server on this machine. An exchange writes the request to a temporary
 * file, renames it to the name the server looks for, waits for that file to vanish, then waits for
 * an answer file, reads it and deletes it. The order matters: an old answer must be gone before
 * the new request appears. The station number names all three files, so two exchanges of one
 * station must not overlap.
 */
#include "app/card_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include "app/debug_file.h"
#include "app/nvxgui32_app.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "platform/clock.h"

namespace nvx {

namespace {

QString Quoted(const QString& a, const QString& b) { return "\"" + a + "\",\"" + b + "\""; }

// The name must end in a three-letter extension: exactly the last three characters are replaced
// and the dot stays.
QString WithExtension(const QString& name, const QString& extension) {
    return name.left(name.size() - 3) + extension;
}

void Status(const SpoolExchange& e, const QString& text) {
    if (e.status) e.status(text);
}

// The quoted values of one answer line.
QStringList QuotedValues(const QString& line) {
    // Quotes are optional: 0,"A B",C gives 0, A B and C. Commas are skipped in runs, so an empty
    // value counts only when it is written as "". An opening quote without its partner takes the
    // rest of the line.
    QStringList values;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
        if (i >= line.size()) break;
        QString value;
        if (line[i] == '"') {
            const qsizetype end = line.indexOf('"', i + 1);
            value = line.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? line.size() : end + 1;
        } else {
            const qsizetype end = line.indexOf(',', i);
            value = line.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end < 0 ? line.size() : end;
        }
        values.append(value);
    }
    return values;
}

// Waits on the platform clock until done() holds; false after more than
// limit whole seconds.
bool WaitFor(const std::function<bool()>& done, int limitSeconds) {
    platform::Clock& clock = platform::GetClock();
    const int64_t start = clock.WallSeconds();
    // The condition is looked at before the clock, so one that already holds succeeds without a
    // sleep. With a limit of 120 the wait ends once the clock shows a difference of 121.
    while (!done()) {
        if (clock.WallSeconds() - start > limitSeconds) return false;
        clock.SleepMs(kSpoolPollMs);
    }
    return true;
}

}  // namespace

QString SpoolRequestFile(const QString& spoolDir, int station) {
    return spoolDir + ResFormat(15310, station);
}

QString SpoolTempFile(const QString& spoolDir, int station) {
    return WithExtension(SpoolRequestFile(spoolDir, station), QStringLiteral("tmp"));
}

QString SpoolAnswerFile(const QString& spoolDir, int station) {
    return WithExtension(SpoolRequestFile(spoolDir, station), ResString(11435));
}

QString SpoolAnswerValue(const QString& line) {
    const QStringList values = QuotedValues(line);
    if (values.isEmpty()) return QString();
    // For "0","x","Y" the answer is Y. A line that begins with a digit but has fewer than three
    // values gives an empty string.
    if (!values[0].isEmpty() && values[0][0].isDigit()) return values.value(2);
    return values[0];
}

// The answer is set only on success and on the two time-outs; after any other failure the caller
// still finds its old content there.
int ExchangeSpoolFiles(SpoolExchange& e, const QString& request, QString& answer, bool batch) {
    PumpMessages(kSpoolPollMs);
    if (!e.spoolDir.endsWith('/')) e.spoolDir += '/';
    if (e.station < 0 || e.station > 999) {
        ShowMessageBox(ResString(11924), BoxIcon::Exclamation);
        return kSpoolExchangeFailed;
    }
    const QString requestFile = SpoolRequestFile(e.spoolDir, e.station);
    const QString tempFile = SpoolTempFile(e.spoolDir, e.station);
    const QString answerFile = SpoolAnswerFile(e.spoolDir, e.station);

    // Kept beside the file's text because a batch answer may repeat these lines, and they are then
    // recognised and dropped.
    QStringList written;
    written.append(Quoted(ResString(11332), e.debug ? QStringLiteral("2") : QStringLiteral("0")));
    written.append(Quoted(ResString(11333), e.training ? QStringLiteral("Y") : QStringLiteral("N")));
    written.append(Quoted(ResString(11334), e.offline ? QStringLiteral("Y") : QStringLiteral("N")));
    if (e.multiMerchant) written.append(Quoted(ResString(11326), e.merchant));
    QByteArray text;
    for (const QString& line : written) text += line.toLatin1() + '\n';
    // Nothing is added between the request, the line items and the end line, so each must bring
    // its own line end.
    text += request.toLatin1();
    for (const QString& item : e.lineItems)
        if (!item.isEmpty()) text += item.toLatin1();
    text += ResString(12129).toLatin1();
    int requestLines = 1;
    if (batch) {
        // Counts line ends, not lines: "a\nb\n" gives 2, and a last line without its "\n" would be
        // missed.
        requestLines = static_cast<int>(request.count('\n'));
        for (const QString& line : request.split('\n', Qt::SkipEmptyParts)) written.append(line);
    }

    // Created for the owner alone before a byte of card data goes in.
    QFile::remove(tempFile);
    const QByteArray native = QFile::encodeName(tempFile);
    // O_EXCL makes the open fail if anything has taken the name since the removal, so the data
    // never goes into a file created by someone else. The fchmod that follows sets the exact mode,
    // whatever the umask took away.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        ShowMessageBox(ResString(11924), BoxIcon::Exclamation);
        return kSpoolExchangeFailed;
    }
    ::fchmod(fd, 0600);
    qsizetype done = 0;
    // One write may take only part of the text, so the loop goes on from where it stopped. An
    // error leaves done short, which the check after the close turns into a failure.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n <= 0) break;
        done += n;
    }
    const bool closed = ::close(fd) == 0;
    if (done != text.size() || !closed) {
        QFile::remove(tempFile);
        ShowMessageBox(ResString(11924), BoxIcon::Exclamation);
        return kSpoolExchangeFailed;
    }
    // An answer left from before goes before the request is put where the
    // server takes it: removed after, it could be the answer a quick server
    // has just given to this request, and the wait would end in "no answer"
    // for a request the server carried out. One that stays would be read
    // as this request's answer: the request does not go.
    QFile::remove(answerFile);
    // QFile::rename does not replace an existing file, so a request left from before must go
    // first. Renaming a finished file also means the server never finds half a request under this
    // name.
    QFile::remove(requestFile);
    if (QFileInfo::exists(answerFile) || !QFile::rename(tempFile, requestFile)) {
        QFile::remove(tempFile);
        ShowMessageBox(ResString(11924), BoxIcon::Exclamation);
        return kSpoolExchangeFailed;
    }

    Status(e, ResString(11830));
    if (!WaitFor([&] { return !QFileInfo::exists(requestFile); }, kSpoolTakeSeconds)) {
        ShowMessageBox(ResString(11440), BoxIcon::Exclamation);
        answer = ResString(11447);
        // Withdrawn, so that it does not lie there for a server that comes back after the clerk
        // was told of the failure.
        QFile::remove(requestFile);
        Status(e, QString());
        return kSpoolExchangeFailed;
    }
    Status(e, ResString(11831));
    Status(e, ResString(11832));
    // The server has already taken the request here, so a time-out does not tell whether it was
    // carried out. An answer that comes later is removed by the station's next exchange.
    if (!WaitFor([&] { return QFileInfo::exists(answerFile); }, kSpoolAnswerSeconds)) {
        ShowMessageBox(ResString(11441), BoxIcon::Exclamation);
        answer = ResString(11448);
        Status(e, QString());
        return kSpoolExchangeFailed;
    }
    Status(e, QString());
    // That the file exists does not mean it is fully written; the pause gives the server time to
    // finish it.
    platform::GetClock().SleepMs(1000);

    QFile in(answerFile);
    if (!in.open(QIODevice::ReadOnly)) {
        ShowMessageBox(ResString(11925), BoxIcon::Exclamation);
        return kSpoolExchangeFailed;
    }
    QStringList answers;
    QString single;
    while (!in.atEnd()) {
        const QString line = QString::fromLatin1(in.readLine(64 * 1024)).trimmed();
        if (!batch) {
            // Each line replaces the one before, so the last line of the file decides.
            single = line.isEmpty() ? QString() : SpoolAnswerValue(line);
            continue;
        }
        if (line.isEmpty()) continue;
        // Tested with contains, so a repeated line is recognised even with other text around it.
        if (std::any_of(written.cbegin(), written.cend(),
                        [&](const QString& w) { return !w.isEmpty() && line.contains(w); }))
            continue;
        answers.append(SpoolAnswerValue(line));
    }
    in.close();
    QFile::remove(answerFile);
    QString result;
    if (batch) {
        // Only the last answers belong to the request lines: with 5 answers to 3 lines the first 2
        // are dropped.
        const qsizetype extra = answers.size() - requestLines;
        if (extra > 0) answers = answers.mid(extra);
        for (const QString& a : answers) result += a + '\n';
    } else {
        result = single;
    }
    answer = result;
    NVXDebugFile* debug = GetNVXDebugFile();
    debug->AppendText(QStringLiteral("\nRequest\n"));
    debug->AppendText(request);
    debug->AppendText(QStringLiteral("\nAnswer\n"));
    debug->AppendText(result);
    return 0;
}

QString ReadCardServerAddress(const QString& workDir) {
    QSettings properties(workDir + "/Vasko/vasko.properties", QSettings::IniFormat);
    return properties.value(QStringLiteral("Engine/VaskoIP")).toString().left(255).trimmed().toLower();
}

bool StartCardServer(const QString& workDir) {
    const QString address = ReadCardServerAddress(workDir);
    // Only these two spellings count as this machine. An empty address matches neither, so nothing
    // is started when the setting is missing.
    if (address != QLatin1String("localhost") && address != QLatin1String("127.0.0.1")) return false;
    // Detached, the server does not end with this program and has to be stopped by a command of
    // its own.
    if (!QProcess::startDetached(workDir + "/Vasko/vasko", {QStringLiteral("start")}, workDir)) {
        ShowMessageBox(QStringLiteral("Cannot start Vasko server, start it manually."));
        return false;
    }
    return true;
}

bool StopCardServer(const QString& workDir) {
    QProcess stop;
    stop.setWorkingDirectory(workDir);
    stop.start(workDir + "/Vasko/vasko", {QStringLiteral("stop")});
    // True means only that the stop command ran to its end; its exit code is not looked at.
    if (!stop.waitForStarted() || !stop.waitForFinished()) {
        ShowMessageBox(QStringLiteral("If Vasko server running stop it manually."));
        return false;
    }
    return true;
}

}  // namespace nvx

namespace nvx {

void CNVXgui32App::StartVaskoServer() {
    // The started flag is set only after success, so a failed start can be tried again by a later
    // call.
    if (!m_bStartCardServer || m_bCardServerStarted || Frame()->IsRemoteMode()) return;
    if (StartCardServer(m_strWorkDir.isEmpty() ? QDir::currentPath() : m_strWorkDir))
        m_bCardServerStarted = 1;
}

void CNVXgui32App::StopVaskoServer() {
    // A server this program did not start is left running.
    if (!m_bCardServerStarted) return;
    StopCardServer(m_strWorkDir.isEmpty() ? QDir::currentPath() : m_strWorkDir);
    m_bCardServerStarted = 0;
}

}  // namespace nvx
