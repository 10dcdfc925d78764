/*
 * Reads stored transaction files line by line and collects the records that fit the clerk's
 * criteria. BuildTagLists first turns the form into the tag lists the matching works from. Run
 * goes through the files from the start, while FindNext goes on from the last match; both take a
 * line with ReadNextLine, reset the row and let MatchRecord test it. MatchRecord ends in
 * ParseRecord, which reads the answer line from the open file and fills the row, so the file must
 * then stand right after the request line. The current file, line and offset are shared members,
 * and FindNext resumes from what the last search left in them.
 */
#include "search/batch_search.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/line_fields.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/form_model.h"
#include "search/history_files.h"
#include "search/stored_display.h"

namespace nvx {

namespace {

// The comparison minds case, so "CMN" and "Cmn" are two tags. BuildTagLists repeats the same four
// when it looks for a name in the second field; a tag added here belongs there too.
bool IsNameTag(const QString& tag) {
    return tag == QLatin1String("CMN") || tag == QLatin1String("CMk") ||
           tag == QLatin1String("Cmn") || tag == QLatin1String("E10");
}

// Adds a tag to a list: the first as it is, later ones after a separator
// when not there yet.
void AddTag(QString& list, const QString& tag) {
    // The result reads like "ACT_EXP". MatchRecord walks such a list in steps of four characters,
    // three for the tag and one for the separator, so a tag of another length would shift all that
    // follow it.
    if (list.isEmpty())
        list = tag;
    else if (!list.contains(tag))
        list += '_' + tag;
}

// The test is for contained text, not for a whole label: after "Card Number", a label "Card" adds
// nothing.
void AddLabel(QString& text, const QString& label) {
    if (text.isEmpty())
        text = label;
    else if (!text.contains(label))
        text += QStringLiteral(" / ") + label;
}

// A field the clerk sees on the transaction's page. The pages are made when
// first shown, so a field counts by its display flag, whether or not its
// control exists yet.
bool Displayed(const FieldInfo* f) { return f && f->displayFlag; }

// MatchRecord asks this for "005" to learn whether the record's own transaction shows the swipe
// field, since the tag lists are merged from all displayed transactions.
bool HasDisplayedTag(const TransactionInfo* t, const QString& tag) {
    for (const auto& f : t->fields)
        if (Displayed(f.get()) && f->tag == tag) return true;
    return false;
}

}  // namespace

SearchFormLayout BatchSearch::BuildTagLists() {
    // The tags are cleared before the form is checked, so without a form no lists of an earlier
    // one are left behind.
    SearchFormLayout layout;
    tags.Clear();
    if (!form) return layout;
    bool swipeField = false;
    for (const auto& tp : form->transactions) {
        const TransactionInfo* t = tp.get();
        if (t->displayFlag != 1) continue;
        layout.transactionNames.append(t->name);
        for (const auto& fp : t->fields) {
            const FieldInfo* f = fp.get();
            if (!Displayed(f)) continue;
            const QString& tag = f->tag;
            // The card number and the expiry are searched by their tags
            // wherever the page asks them, also as its first or second
            // field (where the swiped holder's name lies behind the expiry).
            if (tag == QLatin1String("ACT") && tags.cardNumber.isEmpty()) tags.cardNumber = tag;
            if (tag == QLatin1String("EXP") && tags.expiry.isEmpty()) tags.expiry = tag;
            // Tags starting with "00" are kept out of every list here, even in first or second
            // place. Only "005" is remembered, because it decides below whether names can also be
            // sought in swipe data.
            if (tag.startsWith(QLatin1String("00"))) {
                if (tag == QLatin1String("005")) swipeField = true;
            } else if (f->fieldIndex == 0) {
                // All transactions share one entry box for their first field, so the tags and
                // labels are gathered together and the longest field sets the length. The second
                // field works the same way.
                AddTag(tags.firstField, tag);
                AddLabel(layout.firstLabels, f->label);
                layout.firstMax = qMax(layout.firstMax, int(f->maxLength));
            } else if (f->fieldIndex == 1) {
                AddTag(tags.secondField, tag);
                AddLabel(layout.secondLabels, f->label);
                layout.secondMax = qMax(layout.secondMax, int(f->maxLength));
            } else if (tag == QLatin1String("ACT")) {
                // Reached only when the card number is neither first nor second field, because
                // those places are handled above. The same goes for the expiry, the amount and the
                // name below.
                layout.cardNumberLater = true;
            } else if (tag == QLatin1String("EXP")) {
                layout.expiryLater = true;
            } else if (tag == QLatin1String("AMT")) {
                AddTag(tags.amount, tag);
                layout.amountMax = qMax(layout.amountMax, int(f->maxLength));
            } else if (IsNameTag(tag)) {
                // Only the first name tag met is searched by, yet the length grows with every
                // later name field.
                if (tags.name.isEmpty()) tags.name = tag;
                layout.nameMax = qMax(layout.nameMax, int(f->maxLength));
            }
        }
    }
    // A name tag in second place never reaches the name branch above, so it has to be looked for
    // in the finished list.
    bool secondHoldsName = false;
    for (const char* n : {"CMN", "CMk", "Cmn", "E10"})
        if (tags.secondField.contains(QLatin1String(n))) secondHoldsName = true;
    // The name box is unusable only when names are found solely as a second field, where the
    // second field's own box searches them.
    layout.nameUsable = !(tags.name.isEmpty() && secondHoldsName);
    if (layout.nameUsable) {
        // With no name field of its own, the list is just "005": MatchRecord then takes the name
        // from the swipe data or from the first field.
        if (tags.name.isEmpty()) {
            tags.name = QStringLiteral("005");
            layout.nameMax = 40;
        } else if (swipeField) {
            // A list such as "CMN_005" serves both kinds: transactions that show "005" are
            // searched by the swiped name, the others by their name field.
            tags.name += QStringLiteral("_005");
            layout.nameMax = 50;
        }
    }
    return layout;
}

// Goes from code to name to transaction; null when there is no form, the code is empty or either
// lookup fails.
TransactionInfo* BatchSearch::TransactionOfCode(const QString& code) const {
    if (!form || code.isEmpty()) return nullptr;
    auto it = form->nameByCode.constFind(code);
    if (it == form->nameByCode.constEnd()) return nullptr;
    return form->transactionByName.value(it.value(), nullptr);
}

// Without a star the whole value must agree; "AB*" asks for a beginning, "*1234" for an end, and a
// lone "*" for any value that is not empty. Case never counts.
bool BatchSearch::MatchesCriterion(const QString& criterion, const QString& stored) {
    const qsizetype star = criterion.indexOf('*');
    if (star < 0) return criterion.compare(stored, Qt::CaseInsensitive) == 0;
    // A leading "*" with digits after it asks for the end of the value:
    // that is all a masked card number leaves to look for.
    if (star == 0) {
        const QString tail = criterion.mid(1);
        if (tail.isEmpty() || tail.contains('*')) return !stored.isEmpty();
        return stored.endsWith(tail, Qt::CaseInsensitive);
    }
    const QString head = criterion.left(star);
    // A stored value shorter than the head fails: for "ABC*" a stored "AB" is compared as "AB"
    // with "ABC".
    return stored.left(head.size()).compare(head, Qt::CaseInsensitive) == 0;
}

// Index, path and letter must change together, since rows and host flags are filed under them. An
// index outside the list gives an empty path, which OpenCurrentFile refuses.
void BatchSearch::MakeCurrent(int index) {
    currentIndex = index;
    currentPath = files.value(index);
    currentLetter =
        (offline || !creditPayment) ? QStringLiteral(" ") : QString(letters.mid(index, 1));
    // The letters run parallel to the files; where they are too few, a blank keeps the letter one
    // character long.
    if (currentLetter.isEmpty()) currentLetter = QStringLiteral(" ");
}

// Finds a file whose name differs only in case, as on a case-sensitive file system. Only the file
// name is matched loosely, not its directory; with no match the path comes back unchanged and
// opening it fails.
QString BatchSearch::ResolveFileCase(const QString& path) {
    if (path.isEmpty() || QFileInfo::exists(path)) return path;
    const QFileInfo info(path);
    const QDir dir = info.dir();
    for (const QString& name : dir.entryList(QDir::Files))
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0) return dir.filePath(name);
    return path;
}

QString BatchSearch::BatchStem(bool training, const QString& offlineFile) {
    // Only the last extension is dropped: "TRAIN.01.TXT" gives "TRAIN.01".
    if (training && !offlineFile.isEmpty()) return QFileInfo(offlineFile).completeBaseName();
    return OwnString(training ? 15301 : 15300);
}

// Adds the host's reason to the declined name when it is fit to show, and otherwise gives the bare
// name. "DO NOT HONOR" is added; "REF 123456" is not, because of its run of digits.
QString BatchSearch::DeclinedStatus(const QString& declinedName, const QString& response) {
    // A reason in words: letters, no run of four digits (a host's record
    // carries its numbers), short enough for the column.
    static const QRegularExpression digits(QStringLiteral("\\d{4}"));
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    constexpr qsizetype kLongestReason = 40;
    // Outer blanks go and inner runs shrink to one before the length is measured, so padding does
    // not count against the limit.
    const QString reason = response.simplified();
    if (reason.isEmpty() || reason.size() > kLongestReason || digits.match(reason).hasMatch() ||
        !letter.match(reason).hasMatch())
        return declinedName;
    for (char c : reason.toLatin1())
        if (static_cast<unsigned char>(c) < 32) return declinedName;
    // The status names tell the rows apart by what they contain.
    for (int id = 12010; id <= 12014; ++id)
        if (reason.contains(ResString(id), Qt::CaseInsensitive)) return declinedName;
    return declinedName + QStringLiteral("  ") + reason;
}

// One file object serves all files, and Qt does not let an open one take a new name, so the
// previous file is closed first.
bool BatchSearch::OpenCurrentFile() {
    CloseCurrentFile();
    file_.setFileName(ResolveFileCase(currentPath));
    if (currentPath.isEmpty() || !file_.open(QIODevice::ReadOnly)) return false;
    return true;
}

void BatchSearch::CloseCurrentFile() {
    if (file_.isOpen()) file_.close();
}

// False means that no file is open or its end is reached. A blank line gives true with empty text,
// so it does not end a search.
bool BatchSearch::ReadLine(QString& out) {
    out.clear();
    if (!file_.isOpen() || file_.atEnd()) return false;
    // At most 510 bytes a piece, as the engine's lines are never longer; a
    // longer line comes in pieces that each fail as a request.
    QByteArray bytes = file_.readLine(kMaxLine + 1);
    if (bytes.isEmpty() && file_.atEnd()) return false;
    while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
    // Latin-1 makes one character of each byte, so the text can be turned back into exactly the
    // bytes that were read.
    out = QString::fromLatin1(bytes);
    return true;
}

bool BatchSearch::ReadNextLine() {
    if (!file_.isOpen()) return false;
    // Taken before the read, so that it names the start of the request line; FirstMatchFrom seeks
    // back to it when it resumes.
    lineOffset = file_.pos();
    if (!ReadLine(line)) return false;
    // Kept before decoding, because ParseRecord hands this text on as the row's request line, with
    // a scrambled account still scrambled as in the file.
    rawLine = line;
    if (!offline && line.contains(QLatin1String("\"eE"))) {
        // Scrambled accounts are keyed by the reference number on the
        // answer line that follows; it is read ahead and read again later.
        const qint64 next = file_.pos();
        QString answer;
        if (ReadLine(answer)) line = DecodeStoredAccounts(line, answer);
        // Without going back, ParseRecord would read the line after the answer line as the answer.
        file_.seek(next);
    }
    return true;
}

// Looks up where a transaction keeps a tag. The positions are entries of underscore, code, tag and
// two digits: with "_01ACT02", code "01" and tag "ACT" give position 2, read from field 3 because
// field 0 holds the code. The known flag separates a tag the transaction lacks from a field that
// is merely empty; MatchRecord passes over the first and rejects the record for the second.
QString BatchSearch::StoredField(const QString& positions, const QString& code, const QString& tag,
                                 bool* known) const {
    const QString key = '_' + code + tag;
    const qsizetype at = positions.indexOf(key);
    *known = at >= 0;
    if (at < 0) return QString();
    bool ok = false;
    const int position = positions.mid(at + key.size(), 2).toInt(&ok);
    // Position 99 marks a tag without a field of its own in the line; ParseRecord fills such a
    // cell from a name found elsewhere.
    if (!ok || position < 0 || position >= 99) return QString();
    return GetQuotedField(line, position + 1, true);
}

// Tests the current line against the filters and then the criteria, all of which must hold. A
// criterion whose tags the record's transaction does not have rejects nothing, except that a name
// search needs a name that was really compared.
bool BatchSearch::MatchRecord() {
    if (!form) return false;
    // An empty filter lets nothing through rather than everything. Offline records have no answer
    // line and so no status to filter by.
    if (cardTypeFilter.isEmpty() || codeFilter.isEmpty() || (statusFilter.isEmpty() && !offline))
        return false;
    // Answer lines pass through here as well, since the callers offer every line; one that starts
    // with a date and not a known code is dropped at this point.
    const QString code = GetQuotedField(line, 0, true);
    if (code.isEmpty() || !form->nameByCode.contains(code)) return false;
    const QString name = form->nameByCode.value(code);
    // The filter holds transaction names, not codes, each led by an underscore.
    if (!codeFilter.contains('_' + name)) return false;
    const TransactionInfo* t = form->transactionByName.value(name, nullptr);
    if (!t) return false;

    const bool nameSet = !criteria.name.isEmpty();
    const bool swipe =
        tags.name.contains(QLatin1String("005")) && HasDisplayedTag(t, QStringLiteral("005"));
    bool nameElsewhere = false;
    // Whether a name of the record was compared with the name asked for: a
    // name search finds only records that carry a name to compare.
    bool nameChecked = false;

    // The order of steps matters: the expiry step finds out whether a swiped name is present, and
    // the first field and name steps depend on that. A continue inside the switch skips the whole
    // step.
    for (int step = 0; step <= 5; ++step) {
        QString value;
        QString list;
        switch (step) {
            case 0:
                // This step runs even without a card number to look for, because the card type
                // filter needs the stored number.
                value = criteria.cardNumber;
                list = tags.cardNumber;
                break;
            case 1:
                if (criteria.expiry.isEmpty() && !(nameSet && swipe)) continue;
                // The value compared at the end of this step is the name, not the expiry; the
                // expiry is checked on its own inside the loop.
                value = nameSet && swipe ? criteria.name : QString();
                list = tags.expiry;
                break;
            case 2:
                if (criteria.firstField.isEmpty() && !(nameSet && nameElsewhere)) continue;
                value = criteria.firstField;
                list = tags.firstField;
                break;
            case 3:
                if (criteria.secondField.isEmpty()) continue;
                value = criteria.secondField;
                list = tags.secondField;
                break;
            case 4:
                if (criteria.amount.isEmpty()) continue;
                value = criteria.amount;
                list = tags.amount;
                break;
            case 5:
                // Only for names in a field of their own; swiped and keyed names were dealt with
                // in the expiry and first field steps.
                if (!nameSet || tags.name.isEmpty() || swipe || nameElsewhere) continue;
                value = criteria.name;
                list = tags.name;
                break;
        }
        bool belongs = false;
        bool compare = true;
        QString stored;
        // For "ACT_EXP" this takes the tags at 0 and 4. The first tag that the record's
        // transaction has settles the step.
        for (qsizetype i = 0; i + 3 <= list.size(); i += 4) {
            const QString tag = list.mid(i, 3);
            if (tag == QLatin1String("005")) continue;
            auto labelIt = form->labelByTag.constFind(tag);
            if (labelIt == form->labelByTag.constEnd()) return false;
            auto posIt = form->codesByLabel.constFind(labelIt.value());
            if (posIt == form->codesByLabel.constEnd()) return false;
            bool known = false;
            stored = StoredField(posIt.value(), code, tag, &known);
            if (!known) continue;
            if (stored.isEmpty()) return false;
            if (step == 0) {
                const QString type = GetCardTypeCode(stored, false);
                // A number of no recognised type counts as "O". When split is 1, a two-letter type
                // also passes if the filter has its second letter.
                if (type.isEmpty()) {
                    if (!cardTypeFilter.contains('O')) return false;
                } else if (!cardTypeFilter.contains(type) &&
                           !(split == 1 && type.size() == 2 &&
                             cardTypeFilter.contains(type.at(1)))) {
                    return false;
                }
            } else if (step == 1) {
                // The halves are swapped to fit the stored order: "1227" is compared as "2712"
                // with the first four stored characters, and what follows them is swipe data.
                if (!criteria.expiry.isEmpty() &&
                    criteria.expiry.right(2) + criteria.expiry.left(2) != stored.left(4))
                    return false;
                if (nameSet && swipe) {
                    QString data = stored.mid(4);
                    while (!data.isEmpty() && data.back().isSpace()) data.chop(1);
                    if (data.isEmpty()) {
                        // A keyed card: its name lies in the first field.
                        nameElsewhere = true;
                        compare = false;
                    } else {
                        bool noTrack = false;
                        stored = SwipeCardholderName(data, &noTrack);
                        if (noTrack || stored.isEmpty()) return false;
                    }
                }
            } else if (step == 2) {
                const FirstFieldParts parts = SplitFirstField(stored, false);
                stored = parts.value;
                // With the name set and no swipe data found, the text embedded in the first field
                // must be a name and match; the field's own criterion, if any, is still compared
                // below.
                if (nameElsewhere && nameSet) {
                    // A record without any name to compare is no match for
                    // a name search.
                    if (!IsEmbeddedNameTag(parts.tag) ||
                        !MatchesCriterion(criteria.name, parts.text))
                        return false;
                    nameChecked = true;
                }
            }
            if (nameSet && ((step == 1 && swipe && compare) || step == 5)) nameChecked = true;
            // An expiry searched as a first or second field is compared
            // the way the clerk sees it.
            if (step == 2 || step == 3) {
                if (tag == QLatin1String("EXP"))
                    stored = StoredExpiryText(stored);
                else if (tag == QLatin1String("exp"))
                    stored = SwappedExpiryText(stored);
            }
            belongs = true;
            break;
        }
        if (belongs && compare && !value.isEmpty() && !MatchesCriterion(value, stored))
            return false;
    }
    if (nameSet && !nameChecked) return false;
    // Comes last because it moves the file past the answer line and fills the row.
    return ParseRecord();
}

// Fills the row from the request line and its answer. It can still refuse the record by date or
// status, leaving the row partly filled, so callers reset the row before each line.
bool BatchSearch::ParseRecord() {
    row.letter = currentLetter;
    row.offset = lineOffset;
    row.requestLine = rawLine;
    const QString code = GetQuotedField(line, 0, true);
    if (code.isEmpty() || !form || !form->nameByCode.contains(code)) return false;
    row.transactionName = form->nameByCode.value(code);

    QString answer;
    bool haveAnswer = false;
    if (!offline) {
        // Outside the offline file, a request with no line after it is no complete record.
        if (!ReadLine(answer)) return false;
        haveAnswer = true;
        const QString status = GetQuotedField(answer, 3, true);
        if (history) {
            const QDate date = ReadStoredDate(GetQuotedField(answer, 0, false), dateFormat);
            // Both ends of the date range are included, and a date that cannot be read rejects the
            // record.
            if (!date.isValid() || date < fromDate || date > toDate) return false;
            row.storedDate = GetQuotedField(answer, 0, true);
            row.storedTime = GetQuotedField(answer, 1, true);
            row.key = GetQuotedField(answer, 5, true);
            row.fileIndex = currentIndex;
        }
        // An empty status passes only in history; any other is judged by its first letter.
        if (status.isEmpty() ? !history : !statusFilter.contains(status.at(0))) return false;
        switch (status.isEmpty() ? 0 : status.at(0).unicode()) {
            case 'A':
            case 'C': {
                row.status = statusNames[0];
                // History rows carry date and time in members of their own, so they are not added
                // to the status text.
                if (history) break;
                const QString date = GetQuotedField(answer, 0, false);
                const QString time = GetQuotedField(answer, 1, false);
                if (!date.isEmpty()) row.status += QStringLiteral("  ") + date;
                if (!time.isEmpty()) row.status += QStringLiteral("  ") + time;
                break;
            }
            case 'D':
                row.status = statusNames[2];
                break;
            case 'N':
                row.status = DeclinedStatus(statusNames[1], GetQuotedField(answer, 2, true));
                break;
            case 'R':
                row.status = statusNames[3];
                break;
            case 'V':
                // Listed with the referrals, but not named one.
                row.status = voidedName.isEmpty() ? statusNames[3] : voidedName;
                break;
            default:
                break;
        }
    }

    // A name met in the first field or the swipe data is kept for labels without a field of their
    // own. It reaches only labels that come later in the form's order.
    QString foundName;
    for (const QString& label : form->labels) {
        const QString positions = form->codesByLabel.value(label);
        const QString key = '_' + code;
        const qsizetype at = positions.indexOf(key);
        if (at < 0) continue;
        // These offsets rely on two-character codes: in "_01EXP03" the tag starts at 3 and the
        // position at 6.
        const QString tag = positions.mid(at + 3, 3);
        bool ok = false;
        const int position = positions.mid(at + 6, 2).toInt(&ok);
        QString value;
        if (!ok || position >= 99) {
            value = foundName;
        } else {
            value = GetQuotedField(line, position + 1, true);
            if (position == 0) {
                const FirstFieldParts parts = SplitFirstField(value, false);
                value = parts.value;
                if (IsEmbeddedNameTag(parts.tag)) foundName = parts.text;
            }
        }
        // An empty value makes no cell, so a missing cell means that nothing was stored.
        if (value.isEmpty()) continue;
        if (tag == QLatin1String("EXP")) {
            QString data = value.mid(4);
            while (!data.isEmpty() && data.back().isSpace()) data.chop(1);
            value = StoredExpiryText(value);
            if (!data.isEmpty()) {
                const QString n = SwipeCardholderName(data);
                if (!n.isEmpty()) foundName = n;
            }
        } else if (tag == QLatin1String("exp")) {
            value = SwappedExpiryText(value);
        } else if (tag == QLatin1String("ACT")) {
            // The row keeps the full number, which the host query below needs; in history only the
            // cell is masked.
            row.account = value;
            if (history) value = MaskCardNumber(value);
        }
        row.cells.insert(label, value);
    }

    // The host is asked per file, not per record: once the flag is known, later records skip the
    // query, while an unknown answer lets the next record try again. An index beyond the flags
    // yields an empty text and writes nothing.
    if (haveAnswer && flags.mid(currentIndex, 1) == QString(kFlagUnknown)) {
        const QString response = GetQuotedField(answer, 2, false);
        if (!response.isEmpty() && !row.account.isEmpty())
            flags[currentIndex] = ClassifyFileHost(row.account, response);
    }
    return true;
}

void BatchSearch::AddResultRow() {
    rows.push_back(row);
    ++rowCount;
}

// Asks the host about a file by one of its records. An answer starting "YY" means no actions and
// "YN" means actions; a failed, short or different answer stays unknown.
QChar BatchSearch::ClassifyFileHost(const QString& account, const QString& responseText) {
    if (offline || !sendRequest) return kFlagUnknown;
    // Both values go in with one call, so a percent sign in the account is not taken for the
    // second placeholder.
    const QString request =
        QStringLiteral("\"UI\",\"23\",\"%1\",\"%2\"").arg(account, responseText);
    QString answer;
    if (!sendRequest(request, answer)) return kFlagUnknown;
    const QString a = answer.trimmed();
    if (a.size() < 2 || a.at(0) != 'Y') return kFlagUnknown;
    if (a.at(1) == 'Y') return kFlagNoActions;
    if (a.at(1) == 'N') return kFlagActions;
    return kFlagUnknown;
}

// Starts afresh, dropping earlier rows and host flags. A file outside the window or one that
// cannot be opened is passed over without ending the search.
void BatchSearch::Run() {
    rows.clear();
    rowCount = 0;
    flags = QString(files.size(), kFlagUnknown);
    for (int i = 0; i < files.size(); ++i) {
        if (fileInWindow && !fileInWindow(i)) continue;
        MakeCurrent(i);
        if (!OpenCurrentFile()) continue;
        bool stop = false;
        while (ReadNextLine()) {
            row.Reset();
            if (MatchRecord()) {
                AddResultRow();
                // When only one match is wanted, stopping here leaves the current index and line
                // offset at it, which is where FindNext takes up.
                if (!findAll) {
                    stop = true;
                    break;
                }
            }
        }
        CloseCurrentFile();
        if (stop) break;
    }
}

// Finds one match in one file, either from its start or, on resume, after the last match in the
// current file. The window is not asked again on resume.
bool BatchSearch::FirstMatchFrom(int index, bool resume) {
    if (!resume && fileInWindow && !fileInWindow(index)) return false;
    if (!resume) MakeCurrent(index);
    if (!OpenCurrentFile()) return false;
    if (resume) {
        // Past the request line of the last match.
        if (!file_.seek(lineOffset) || !ReadNextLine()) {
            CloseCurrentFile();
            return false;
        }
    }
    bool found = false;
    // After a resume, the first line read here is the last match's answer line, not yet a new
    // request.
    while (ReadNextLine()) {
        row.Reset();
        if (MatchRecord()) {
            AddResultRow();
            found = true;
            break;
        }
    }
    CloseCurrentFile();
    return found;
}

// Goes round the files once from the last match. With three files and the second current, it tries
// the rest of the second, the third, the first, then the second from its start.
void BatchSearch::FindNext() {
    if (findAll) return;
    rows.clear();
    rowCount = 0;
    if (files.isEmpty()) return;
    // Unlike Run, this keeps the host flags already learned, as long as the number of files is the
    // same.
    if (flags.size() != files.size()) flags = QString(files.size(), kFlagUnknown);
    if (currentIndex < 0 || currentIndex >= files.size()) MakeCurrent(0);
    if (FirstMatchFrom(currentIndex, true)) return;
    if (files.size() == 1) {
        FirstMatchFrom(0, false);
        return;
    }
    // Saved because FirstMatchFrom changes the current index as it goes.
    const int current = currentIndex;
    for (int i = current + 1; i < files.size(); ++i)
        if (FirstMatchFrom(i, false)) return;
    // The current file is included again, so matches before the old position are reached, and a
    // sole match is found anew.
    for (int i = 0; i <= current; ++i)
        if (FirstMatchFrom(i, false)) return;
}

}  // namespace nvx
