#include "search/batch_rewrite.h"

#include <QFile>
#include <filesystem>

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

bool IsLineItemCode(const QString& code) {
    return code == QLatin1String("P0") || code == QLatin1String("P1") ||
           code == QLatin1String("P3");
}

}  // namespace

void MarkAnswerLine(QString& answer, QChar mark) {
    qsizetype at = -1;
    for (int commas = 0; commas < 3; ++commas) {
        at = answer.indexOf(',', at + 1);
        if (at < 0) return;
    }
    // The comma is followed by the field's opening quote, then the letter.
    const qsizetype letter = at + 2;
    if (letter >= answer.size()) return;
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
    QFile out(tmpPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return false;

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
        if (replaced || !known(code) || position != r.offset) {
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
        ok = replace ? out.write(NormalizeRequestLine(r.replacement).toLatin1()) >= 0
                     : Copy(out, line.bytes);
        RawLine answer;
        if (!ReadRaw(in, answer)) break;
        QString marked = answer.text;
        MarkAnswerLine(marked, r.mode == RewriteMode::Delete ? QChar('D') : QChar('C'));
        ok = ok && out.write(marked.toLatin1() + LineEnd(answer.bytes)) >= 0;
        for (const QString& item : r.newLineItems) {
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
    ok = ok && out.flush();
    out.close();
    if (!replaced || !ok) {
        // Nothing changed (or the copy is not whole): the batch file stays.
        QFile::remove(tmpPath);
        return ok;
    }
    std::error_code ec;
    std::filesystem::rename(tmpPath.toStdString(), path.toStdString(), ec);
    return !ec;
}

}  // namespace nvx
