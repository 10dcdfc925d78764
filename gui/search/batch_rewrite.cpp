#include "search/batch_rewrite.h"

#include <QFile>
#include <string>
#include <vector>

#include "app/line_fields.h"
#include "batchfile/batch_door.h"

namespace nvx {

namespace {

// A record that is not there to be changed, in the door's words.
constexpr const char* kNotFound = "record no longer as it was found";

// A line for the door: the bytes the file holds, without a line end.
std::string DoorLine(QString line) {
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return line.toLatin1().toStdString();
}

std::vector<std::string> DoorLines(const QStringList& lines) {
    std::vector<std::string> out;
    out.reserve(size_t(lines.size()));
    for (const QString& l : lines) out.push_back(DoorLine(l));
    return out;
}

// The short answer line a replaced record's line item is stored with: the
// transaction's date, time and reference number.
QString ItemAnswer(const QString& answer) {
    return QStringLiteral("\"%1\",\"%2\",\"\",\"\",\"\",\"%3\"")
        .arg(GetQuotedField(answer, 0, false), GetQuotedField(answer, 1, false),
             GetQuotedField(answer, 5, false));
}

// The record's change: the lines it had and the lines it gets.
nvx::batchfile::RecordChange ChangeOf(const RewriteRequest& r) {
    nvx::batchfile::RecordChange change;
    const QStringList& lines = r.recordLines;
    const bool replace = r.mode == RewriteMode::Replace;
    if (r.offline) {
        // An offline record is its request and its line items: a delete
        // takes them out, a replace puts the new ones in their place.
        change.was = DoorLines(lines);
        if (replace) {
            change.becomes.push_back(DoorLine(NormalizeRequestLine(r.replacement)));
            for (const QString& item : r.newLineItems)
                change.becomes.push_back(DoorLine(NormalizeRequestLine(item)));
        }
        return change;
    }
    const bool answered = lines.size() >= 2;
    const QString answer = answered ? lines.at(1) : QString();
    QString marked = answer;
    MarkAnswerLine(marked, r.mode == RewriteMode::Delete ? QChar('D') : QChar('C'));
    if (!replace) {
        // A delete or restore marks the answer line; the line items stay
        // as they stand.
        change.was = DoorLines(lines.mid(0, answered ? 2 : 1));
        change.becomes = change.was;
        if (answered) change.becomes[1] = DoorLine(marked);
        return change;
    }
    // A replaced record: its old line items (and their answers) give way
    // to the new ones; a card record keeps its account scrambled, keyed by
    // the reference number of its answer line, as the engine stores it.
    change.was = DoorLines(lines);
    const QString request = NormalizeRequestLine(r.replacement);
    change.becomes.push_back(DoorLine(answered ? EncodeStoredAccounts(request, answer) : request));
    if (!answered) return change;
    change.becomes.push_back(DoorLine(marked));
    for (const QString& item : r.newLineItems) {
        change.becomes.push_back(DoorLine(NormalizeRequestLine(item)));
        change.becomes.push_back(DoorLine(ItemAnswer(answer)));
    }
    return change;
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

bool RewriteBatchRecord(const RewriteRequest& r, QString* why) {
    const QString path = r.file.trimmed();
    if (path.isEmpty()) return true;
    const auto refuse = [why](const QString& text) {
        if (why) *why = text;
        return false;
    };
    const QString code =
        r.recordLines.isEmpty() ? QString() : GetQuotedField(r.recordLines.first(), 0, true);
    if (code.isEmpty() || !r.knownCode || !r.knownCode(code))
        return refuse(QString::fromLatin1(kNotFound));
    const nvx::batchfile::Result done =
        nvx::batchfile::ApplyRecordChanges(QFile::encodeName(path).toStdString(), {ChangeOf(r)});
    if (!done.ok()) return refuse(QString::fromLatin1(done.why.data(), qsizetype(done.why.size())));
    return true;
}

}  // namespace nvx
