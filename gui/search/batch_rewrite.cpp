#include "search/batch_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "app/file_utils.h"
#include "app/line_fields.h"

namespace nvx {

namespace {

// A line as read, with its own line end, and its text without it.
struct RawLine {
    QByteArray bytes;
    QString text;
};

bool ReadRaw(QFile& in, RawLine& line) {
    if (in.atEnd()) return false;
    // Whole lines: a copy must never split a line, however long.
    line.bytes = in.readLine();
    if (line.bytes.isEmpty()) return false;
    QByteArray body = line.bytes;
    while (body.endsWith('\n') || body.endsWith('\r')) body.chop(1);
    line.text = QString::fromLatin1(body);
    return true;
}

QByteArray LineEnd(const QByteArray& bytes) {
    return bytes.endsWith("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

bool Copy(QFile& out, const QByteArray& bytes) {
    QByteArray b = bytes;
    if (!b.endsWith('\n')) b += '\n';
    return out.write(b) == b.size();
}

// The copy reaches the disk before it takes the batch's place, and the
// rename reaches the directory.
bool SyncFile(QFile& file) { return file.flush() && ::fsync(file.handle()) == 0; }

void SyncDirectory(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool IsLineItemCode(const QString& code) {
    return code == QLatin1String("P0") || code == QLatin1String("P1") ||
           code == QLatin1String("P3");
}

}  // namespace

qsizetype QuotedFieldStart(const QString& line, int n) {
    // Fields as the batch writer writes them: a quoted field runs to its
    // closing quote (a quote inside is doubled), so a comma in an answer
    // text ("APPROVED, CODE 123456") is not a field's end.
    qsizetype i = 0;
    const qsizetype size = line.size();
    for (int field = 0;; ++field) {
        if (field == n) return i;
        if (i < size && line.at(i) == '"') {
            ++i;
            while (true) {
                if (i >= size) return -1;
                if (line.at(i) == '"') {
                    if (i + 1 < size && line.at(i + 1) == '"') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            if (i >= size || line.at(i) != ',') return -1;
        } else {
            while (i < size && line.at(i) != ',') ++i;
            if (i >= size) return -1;
        }
        ++i;  // the comma
    }
}

void MarkAnswerLine(QString& answer, QChar mark) {
    const qsizetype start = QuotedFieldStart(answer, 3);
    if (start < 0 || start >= answer.size()) return;
    // The status letter is the field's first character, inside its quote.
    const qsizetype letter = answer.at(start) == '"' ? start + 1 : start;
    if (letter >= answer.size() || answer.at(letter) == '"' || answer.at(letter) == ',') return;
    const QChar status = answer.at(letter);
    if (status == 'N' || status == 'R' || status == 'V') return;
    if (status == 'C' && mark != 'D') return;
    answer[letter] = mark;
}

QString NormalizeRequestLine(const QString& request) {
    QString out;
    for (int i = 0; i < 22; ++i)
        out += '"' + GetQuotedField(request, i, false) + QStringLiteral("\",");
    out.chop(1);
    out += '\n';
    return out;
}

bool RewriteBatchRecord(const RewriteRequest& r) {
    const QString path = r.file.trimmed();
    if (path.isEmpty()) return true;
    const QString tmpPath = path.left(path.size() - 3) + QStringLiteral("tmp");
    // Held from the first read of the batch to its rename, so a line the
    // engine appends while the copy is made waits for the rename instead
    // of being lost.
    BatchFileLock lock(path);
    if (!lock.Held()) return false;
    // The copy becomes the batch, card numbers and all: owner-only from
    // its first byte, whatever a copy left by an earlier crash allowed.
    QFile out(tmpPath);
    if (!OpenOwnerOnly(out, QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        out.close();
        QFile::remove(tmpPath);
        return false;
    }

    auto known = [&](const QString& code) {
        return !code.isEmpty() && r.knownCode && r.knownCode(code);
    };
    bool replaced = false;
    bool ok = true;
    RawLine line;
    while (ok) {
        const qint64 position = in.pos();
        if (!ReadRaw(in, line)) break;
        const QString code = GetQuotedField(line.text, 0, true);
        // The transaction the clerk picked is the one still at its offset:
        // a line that differs from the one read then is another.
        if (replaced || !known(code) || position != r.offset ||
            (!r.expectedRequest.isEmpty() && line.text.trimmed() != r.expectedRequest.trimmed())) {
            ok = Copy(out, line.bytes);
            continue;
        }
        replaced = true;
        const bool replace = r.mode == RewriteMode::Replace;
        if (r.offline) {
            if (replace) {
                ok = out.write(NormalizeRequestLine(r.replacement).toLatin1()) >= 0;
                for (const QString& item : r.newLineItems)
                    ok = ok && out.write(NormalizeRequestLine(item).toLatin1()) >= 0;
            }
            if (r.hasLineItems) {
                RawLine next;
                while (ReadRaw(in, next)) {
                    if (!IsLineItemCode(GetQuotedField(next.text, 0, true))) {
                        ok = ok && Copy(out, next.bytes);
                        break;
                    }
                }
            }
            continue;
        }
        RawLine answer;
        const bool answered = ReadRaw(in, answer);
        // A replaced card record keeps its account scrambled, keyed by the
        // reference number of its answer line, as the engine stores it.
        if (replace) {
            const QString request = NormalizeRequestLine(r.replacement);
            ok = out.write((answered ? EncodeStoredAccounts(request, answer.text) : request).toLatin1()) >= 0;
        } else {
            ok = Copy(out, line.bytes);
        }
        if (!answered) break;
        QString marked = answer.text;
        MarkAnswerLine(marked, r.mode == RewriteMode::Delete ? QChar('D') : QChar('C'));
        ok = ok && out.write(marked.toLatin1() + LineEnd(answer.bytes)) >= 0;
        // Line items are written only with a replaced transaction: a delete
        // or restore leaves the stored ones as they are.
        for (const QString& item : replace ? r.newLineItems : QStringList()) {
            ok = ok && out.write(NormalizeRequestLine(item).toLatin1()) >= 0;
            const QString shortAnswer = QStringLiteral("\"%1\",\"%2\",\"\",\"\",\"\",\"%3\"\n")
                                            .arg(GetQuotedField(answer.text, 0, false),
                                                 GetQuotedField(answer.text, 1, false),
                                                 GetQuotedField(answer.text, 5, false));
            ok = ok && out.write(shortAnswer.toLatin1()) >= 0;
        }
        if (replace && r.hasLineItems) {
            // The old line items and their answers give way to the new.
            RawLine next;
            while (ReadRaw(in, next)) {
                if (!IsLineItemCode(GetQuotedField(next.text, 0, true))) {
                    ok = ok && Copy(out, next.bytes);
                    break;
                }
                RawLine itemAnswer;
                if (!ReadRaw(in, itemAnswer)) break;
            }
        }
    }
    in.close();
    ok = ok && SyncFile(out);
    out.close();
    if (!replaced || !ok) {
        // Nothing changed (or the copy is not whole): the batch file stays,
        // and a transaction no longer at its offset is not reported done.
        QFile::remove(tmpPath);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(tmpPath).toStdString(),
                            QFile::encodeName(path).toStdString(), ec);
    if (!ec) SyncDirectory(path);
    return !ec;
}

}  // namespace nvx
