// Finishing what the journal holds: at every start, and before every new
// message of a letter (its records whose pause is over), oldest first.
//
// - A record of a letter is decided only while this program holds the
//   letter (shared, as a sale does; alone, as a settlement does) and no
//   close-out, twin merge or rollover of the letter stands unfinished; it
//   writes to no file but its letter's open batch in this working directory.
// - An approval received and not stored (and not told the clerk so) is
//   stored through the batch's door, its look for the record and the append
//   one change; a batch that cannot take it has the approval reversed. A
//   record the letter's batch, twin or archives hold already (its key, trace
//   number, amount and card all found) is only finished; one that cannot be
//   matched with certainty is shown to the clerk as of unknown outcome.
// - A message never answered, and an approval the clerk was told was not
//   stored, is reversed: by the module's reversal rebuilt from the record,
//   until the host takes it back (or answers that it holds no such message);
//   by the module's own reversal copy where it keeps one; or, for a module
//   without a reversal, shown to the clerk (amount, time, last four digits)
//   until acknowledged.
// - One message goes per try. Once a record's reversal (a void's own
//   message) may have reached the host, every later try goes as the
//   module's repeat of it, also after a restart: a host never reads a second
//   original for one trace number. A try the host did not answer, or
//   answered without taking the reversal back (a malfunction, a refusal),
//   is made again after a pause that grows with the tries, up to ten
//   minutes, counted on the monotonic clock: a wall clock set back does not
//   hold a reversal back.
// - A request of the clerk's, a start and a settlement each spend at most
//   one host time-out on the records of others: once one message of them
//   went unanswered, the rest wait for the next request (their pause over)
//   or the next start. While the host answers, the start and the settlement
//   finish every record they can, the start whatever its pause; each
//   message of a record shows the clerk what the engine is doing.
// - Each record is finished by one program: it is claimed first, read again
//   under its claim, and passed over while another program holds it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>

#include "batch/batch_rewrite.h"
#include "batchfile/batch_door.h"
#include "comms/comms.h"
#include "comms/host_exchange_state.h"
#include "comms/kept_reversals.h"
#include "core/amounts.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "crypt/stored_field.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "setup/setup.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

// At most so many records are finished in one go, however many stand.
constexpr int kMostPerRound = 16;
// The exchange's own steps between a message and its follow-ups: a bound
// on the programs one reversal may queue.
constexpr int kMostPrograms = 64;
inline constexpr const char* kUnknownText = "APPROVAL OF UNKNOWN OUTCOME ";
// Shown while a message of a record goes to the host, with its place among
// the records being finished ("2 OF 16").
inline constexpr const char* kFinishingText = "FINISHING EARLIER TRANSACTIONS AT THE HOST ";

int64_t Now() { return platform::GetClock().WallSeconds(); }
int64_t NowMs() { return platform::GetClock().MonotonicMs(); }

// When a record tried and not taken back is due again, on this program's
// monotonic clock, for the tries it was due after.
struct Due {
    int32_t tries = 0;
    int64_t atMs = 0;
};

struct RecoveryState {
    // The records this program knows the pause of (only open ones are kept).
    std::map<std::string, Due> due;
    // A message of a record went unanswered in this round.
    bool unanswered = false;
    // The record being finished among those of the round, for the status.
    int place = 0;
    int count = 0;
    void reset() { *this = RecoveryState(); }
};

RecoveryState& Recovery() {
    static RecoveryState state;
    return state;
}

void ResetRecovery() { Recovery().reset(); }
NVX_REGISTER_RESET(ResetRecovery);

// Whether the record's pause is over. The pause of a try this program made
// runs on its monotonic clock; of one another program made (or this one
// before it started), what the record says is left of it is taken, never
// more than the pause itself: a wall clock set back or forward since moves
// the try by at most one pause.
bool PauseOver(const journal::Entry& e) {
    if (e.tries <= 0) return true;
    RecoveryState& st = Recovery();
    const int64_t now = NowMs();
    auto at = st.due.find(e.id);
    if (at == st.due.end() || at->second.tries != e.tries) {
        const int64_t pause = journal::PauseAfter(e.tries);
        const int64_t left = std::clamp<int64_t>(e.notBefore - Now(), 0, pause);
        at = st.due.insert_or_assign(e.id, Due{e.tries, now + left * 1000}).first;
    }
    return now >= at->second.atMs;
}

// The pauses of records no longer open are forgotten.
void ForgetClosed(const std::vector<journal::Entry>& open) {
    std::set<std::string> ids;
    for (const journal::Entry& e : open) ids.insert(e.id);
    std::map<std::string, Due>& due = Recovery().due;
    for (auto at = due.begin(); at != due.end();)
        at = ids.count(at->first) ? std::next(at) : due.erase(at);
}

// The local date and time of wall-clock seconds, "YYYY-MM-DD HH:MM".
std::string DateTimeOfSeconds(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return UpperText(a) == UpperText(b);
}

// ---- The letter a record is decided under ---------------------------------------------

// A letter names files of the working directory: one letter or digit.
bool ValidLetter(const std::string& letter) {
    return letter.size() == 1 && std::isalnum(static_cast<unsigned char>(letter[0]));
}

// The letter's stem (its batch's path without the extension), spelled as
// the exchange and the settlement spell its lock.
std::string LetterStem(const std::string& letter) {
    std::string lock = ProcFetch(BatchBase) + letter + batchfile::kLetterLockSuffix;
    ResolveDataPath(lock, 0, kBaseDataDir);
    lock = NativeFileName(lock);
    return LeftText(lock, TextLength(lock) - TextLength(batchfile::kLetterLockSuffix));
}

bool Standing(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) || ec;
}

// The letter held while one of its records is decided: shared, as a sale
// holds it, unless this program holds it already (a sale's exchange shared,
// a settlement alone). Never while a settlement, a start's repair or a
// rollover holds it alone, nor while a close-out, a twin merge or a
// rollover of the letter stands unfinished: they move the letter's records
// through files no look reads, and a record decided then is reversed while
// its sale is settled, or stored twice.
class LetterOfRecord {
  public:
    explicit LetterOfRecord(const std::string& letter) {
        if (!ValidLetter(letter) || ProcFetch(BatchBase).empty()) {
            why_ = "no letter of this working directory";
            return;
        }
        const std::string stem = LetterStem(letter);
        if (!batchfile::ProcessHoldsLetter(stem)) {
            int error = 0;
            std::string failed;
            if (!batchfile::HoldLetterShared(lock_, stem, error, failed)) {
                why_ = error != 0 ? failed + " " + std::strerror(error)
                                  : "another program holds letter " + letter + " alone";
                return;
            }
        }
        if (Standing(stem + ".SCM") || Standing(stem + ".TWM") ||
            RolloverLeftoversStand(stem + ".000")) {
            why_ = "a close-out, twin merge or rollover of letter " + letter + " stands unfinished";
            lock_.Release();
            return;
        }
        held_ = true;
    }
    bool Held() const { return held_; }
    const std::string& Why() const { return why_; }

  private:
    batchfile::LetterLock lock_;
    bool held_ = false;
    std::string why_;
};

// ---- The letter's own batch ---------------------------------------------------------

// The name of the letter's open batch, relative to the working directory,
// as the exchange gives it to a record.
std::string OwnBatchName(const journal::Entry& e) {
    return ProcFetch(BatchBase) + e.letter + ".000";
}

// The path the recovery writes a record's results to: its letter's open
// batch in this working directory, and no other file.
std::string OwnBatchPath(const journal::Entry& e) { return BatchDataPath(OwnBatchName(e)); }

// Whether a batch a record names is its letter's own in this working
// directory: the name the exchange gave it, or (a record written when
// records kept full paths) its full path here. The batch of a directory the
// working directory was moved or copied from, or any other file, is not:
// nothing is looked up or written there.
bool NamesOwnBatch(const journal::Entry& e, const std::string& named) {
    if (!ValidLetter(e.letter) || named.empty()) return false;
    const std::string own = OwnBatchName(e);
    if (named[0] != '/') return EqualNoCase(named, own);
    return named == OwnBatchPath(e);
}

// Whether every batch the record names (its own, those of the records its
// changes take) is its letter's own here.
bool NamesOwnFiles(const journal::Entry& e) {
    if (!NamesOwnBatch(e, e.batch)) return false;
    for (const auto& [batch, change] : e.changes)
        if (!NamesOwnBatch(e, batch)) return false;
    return true;
}

// ---- Looking for a record in the letter's files --------------------------------------

enum class Found {
    Absent,     // no record of the letter is this one
    Stored,     // a record with its key, trace number, amount and card
    Uncertain,  // one with its key that cannot be told apart from it
};

// A record's values (the code, fields 0 to 20, the extension) with its
// account fields in plain: they are scrambled under the record's sequence
// number.
void PlainAccounts(BatchValues& v) {
    const std::string& sequence = v[kBatchRecordValues - 1];
    for (int n = storedfield::kFirstField; n <= storedfield::kLastField; ++n) {
        std::string& field = v[static_cast<size_t>(n) + 1];
        if (storedfield::IsScrambled(field)) field = storedfield::Unscramble(field, sequence, n);
    }
}

// The card number among a record's fields: the first run of digits long
// enough for one.
std::string AccountOf(const BatchValues& v) {
    for (size_t i = 1; i < static_cast<size_t>(kBatchMainValues); ++i) {
        const std::string& field = v[i];
        for (size_t at = 0; at < field.size();) {
            size_t end = at;
            while (end < field.size() && std::isdigit(static_cast<unsigned char>(field[end])))
                ++end;
            if (end - at >= storedfield::kCardDigits) return field.substr(at, end - at);
            at = end == at ? at + 1 : end;
        }
    }
    return std::string();
}

// A record's text (its main line and extension, or one line) as its values.
bool RecordValues(const std::string& text, BatchValues& out) {
    out.clear();
    for (const std::string& line : RecordLines(text)) {
        BatchValues part;
        if (!ParseBatchLine(line, part)) return false;
        out.insert(out.end(), part.begin(), part.end());
    }
    return out.size() == static_cast<size_t>(kBatchRecordValues);
}

// What a record of the journal is known by in a batch.
struct Sought {
    std::string mark;  // the receipt block's opening: the record key
    std::string trace;
    std::string account;  // digits; empty when the message had no card
    std::string amount;   // as the message carried it (cents); empty when none
    // The batch record an approval becomes, when the record keeps it: its
    // date, time and sequence number are the stored record's too.
    bool withRecord = false;
    BatchValues record;
};

Sought SoughtOf(const journal::Entry& e) {
    Sought s;
    std::string key = LeftText(e.key, 7);
    key.resize(7, ' ');
    s.mark = "<" + MessageText(MsgReceiptMarker) + ">" + key;
    s.trace = e.trace;
    std::string expiry;
    journal::ReadCardReference(e, s.account, expiry);
    // The message's amount; one with no amount carried its tip or cash.
    for (const std::string* a : {&e.amount, &e.amount2, &e.cashback})
        if (s.amount.empty() && AmountSign(*a) != 0) s.amount = *a;
    if (!e.record.empty() && RecordValues(e.record, s.record)) {
        PlainAccounts(s.record);
        s.withRecord = true;
    }
    return s;
}

// Whether a stored record (its accounts in plain) is the one sought. A
// record with the key whose card, or (known from the approval's record)
// date, time or sequence number differ is another one: a record counter set
// back or wrapped gives an old key again. One that agrees in those but not
// in the rest (an amount changed since) cannot be told apart.
Found Compare(const Sought& s, const BatchValues& v) {
    const std::string account = AccountOf(v);
    if (!s.account.empty() && !account.empty() && account != s.account) return Found::Absent;
    constexpr size_t kDate = kBatchMainValues, kTime = kBatchMainValues + 1,
                     kSequence = kBatchRecordValues - 1;
    if (s.withRecord) {
        const BatchValues& r = s.record;
        if (v[kDate] != r[kDate] || v[kTime] != r[kTime] || v[kSequence] != r[kSequence])
            return Found::Absent;
        for (size_t i = 0; i < static_cast<size_t>(kBatchMainValues); ++i)
            if (v[i] != r[i]) return Found::Uncertain;
        return Found::Stored;
    }
    // The amount as one of its fields holds it (the amount field's place
    // depends on the form).
    bool amount = false;
    for (size_t i = 1; !s.amount.empty() && !amount && i < static_cast<size_t>(kBatchMainValues);
         ++i)
        amount = !v[i].empty() && NormalizeAmount(v[i]) == s.amount;
    return v[kSequence] == s.trace && account == s.account && amount ? Found::Stored
                                                                     : Found::Uncertain;
}

// The records of a batch file's text whose receipt block opens with the
// record's mark, each compared; the best finding.
Found LookIn(const std::string& text, const Sought& s) {
    Found found = Found::Absent;
    BatchValues values, main;
    for (size_t at = text.find(s.mark); at != std::string::npos; at = text.find(s.mark, at + 1)) {
        const size_t begin = text.rfind('\n', at);
        const size_t from = begin == std::string::npos ? 0 : begin + 1;
        const size_t end = text.find('\n', at);
        // A line a crash cut short is no record.
        if (end == std::string::npos) break;
        if (!ParseBatchLine(text.substr(from, end - from), values)) continue;
        if (values.size() == static_cast<size_t>(kBatchExtensionValues) && from > 0) {
            // The extension of the main line before it.
            const size_t before = from >= 2 ? text.rfind('\n', from - 2) : std::string::npos;
            const size_t mainFrom = before == std::string::npos ? 0 : before + 1;
            if (!ParseBatchLine(text.substr(mainFrom, from - 1 - mainFrom), main) ||
                main.size() != static_cast<size_t>(kBatchMainValues))
                continue;
            main.insert(main.end(), values.begin(), values.end());
            values.swap(main);
        }
        if (values.size() != static_cast<size_t>(kBatchRecordValues) ||
            values[kBatchRecordValues - 2].compare(0, s.mark.size(), s.mark) != 0)
            continue;
        PlainAccounts(values);
        const Found f = Compare(s, values);
        if (f == Found::Stored) return f;
        if (f == Found::Uncertain) found = f;
    }
    return found;
}

// Whether the letter's files hold the record: its open batch (as given, or
// read), its twin, and every archive a settlement or rollover made of it.
// Looked at while the letter is held, so that no close-out or rollover moves
// the records meanwhile.
Found LookForRecord(const journal::Entry& e, const std::optional<std::string>& openBatch) {
    if (e.key.empty()) return Found::Absent;
    const Sought s = SoughtOf(e);
    const std::filesystem::path batch(OwnBatchPath(e));
    Found found = Found::Absent;
    auto look = [&](const std::string& text) {
        const Found f = LookIn(text, s);
        if (f != Found::Absent && found != Found::Stored) found = f;
    };
    const std::string stem = batch.stem().string();
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(batch.parent_path(), ec)) {
        const std::string ext = f.path().extension().string();
        if (!EqualNoCase(f.path().stem().string(), stem) || ext.size() != 4) continue;
        if (!std::isdigit(static_cast<unsigned char>(ext[1])) ||
            !std::isdigit(static_cast<unsigned char>(ext[2])) ||
            !std::isdigit(static_cast<unsigned char>(ext[3])))
            continue;
        if (openBatch && ext == ".000") continue;
        if (const auto text = batchfile::ReadBatch(f.path().string())) look(*text);
        if (found == Found::Stored) return found;
    }
    if (openBatch) look(*openBatch);
    return found;
}

Found LookForRecord(const journal::Entry& e) { return LookForRecord(e, std::nullopt); }

// The file among the other files of an open batch's letter (its twin and
// every archive a settlement or rollover made of it) that holds the record
// of the lines given as they are; empty when none does. Read while the
// letter is held, so that nothing moves the records meanwhile.
std::string LettersFileHolding(const std::string& openBatch,
                               const std::vector<std::string>& lines) {
    const std::filesystem::path batch(openBatch);
    const std::string stem = batch.stem().string();
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(batch.parent_path(), ec)) {
        const std::string ext = f.path().extension().string();
        if (!EqualNoCase(f.path().stem().string(), stem) || ext.size() != 4 || ext == ".000" ||
            !std::isdigit(static_cast<unsigned char>(ext[1])) ||
            !std::isdigit(static_cast<unsigned char>(ext[2])) ||
            !std::isdigit(static_cast<unsigned char>(ext[3])))
            continue;
        const std::optional<std::string> text = batchfile::ReadBatch(f.path().string());
        std::string same;
        if (text && batchfile::ApplyRecordChangesTo(*text, {{lines, lines}}, same).ok())
            return f.path().filename().string();
    }
    return std::string();
}

// The approval the record keeps, stored through the batch's door unless the
// letter's files hold it already: the look and the append are one change
// under the batch's lock. Unchanged: it was there; Moved: a record there
// cannot be told apart from it.
batchfile::Result StoreApproval(const journal::Entry& e) {
    const std::string batch = OwnBatchPath(e);
    const batchfile::Result r = batchfile::AppendUnlessThere(
        batch, e.record, [&](const std::optional<std::string>& now, std::string& why) {
            switch (LookForRecord(e, now.value_or(std::string()))) {
                case Found::Stored:
                    return batchfile::Verdict::Keep;
                case Found::Uncertain:
                    why = "a record with its key cannot be told apart from it";
                    return batchfile::Verdict::Refuse;
                case Found::Absent:
                    break;
            }
            return batchfile::Verdict::Write;
        });
    if (r.closedCutLine) WriteLog("Cut line closed:" + batch);
    return r;
}

// An amount of a record as money: the request's amount is an integer text
// of minor units ("6220") or one the clerk keyed with its decimals
// ("62.20"); either is shown "62.20", with the display's decimal character
// where the settings give one.
std::string AmountShown(const std::string& amount) {
    const std::string units = NormalizeAmount(amount);
    const std::string shown = FormatAmountText2(units);
    if (shown != units) return shown;
    const bool negative = LeftText(units, 1) == "-";
    std::string digits = negative ? MidTextFrom(units, 2) : units;
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return (negative ? "-" : "") + digits.substr(0, digits.size() - 2) + "." +
           digits.substr(digits.size() - 2);
}

// The clerk's view of an approval of unknown outcome: amount, when, the
// card's last four digits, and the reference that acknowledges it.
std::string UnknownText(const journal::Entry& e) {
    std::string account, expiry;
    journal::ReadCardReference(e, account, expiry);
    const std::string last4 = account.size() >= 4 ? account.substr(account.size() - 4) : account;
    return kUnknownText + AmountShown(e.amount) + " " + DateTimeOfSeconds(e.sent) + " ****" +
           last4 + " " + e.id;
}

// ---- The stored record a transmit run sent the message for ----------------------------

// Whether a file a record names as its source is one of this working
// directory: a plain name there, no path.
bool SourceNameOfHere(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// Whether the line standing where the record's source began is that record:
// its length, its code and the card its message carried.
batchfile::Verdict LookAtSource(const journal::Entry& e, const std::optional<std::string>& line,
                                const batchfile::MarkedFile& file, std::string& why) {
    why = e.sourceFile + " at " + std::to_string(e.sourceAt) + ": ";
    // The file the run read, not one made under its name since.
    if (e.sourceFileId != std::to_string(file.device) + ":" + std::to_string(file.inode)) {
        why += "another file stands under its name";
        return batchfile::Verdict::Refuse;
    }
    if (!line || static_cast<int64_t>(line->size()) != e.sourceLength || line->empty() ||
        ((*line)[0] != '"' && (*line)[0] != 'X')) {
        why += "another record stands there";
        return batchfile::Verdict::Refuse;
    }
    std::string text = *line;
    const bool marked = text[0] == 'X';
    text[0] = '"';
    BatchValues v;
    if (!ParseBatchLine(text, v) || v.empty() || v[0] != e.sourceCode) {
        why += "another record stands there";
        return batchfile::Verdict::Refuse;
    }
    if (v.size() == static_cast<size_t>(kBatchRecordValues)) PlainAccounts(v);
    std::string account, expiry;
    journal::ReadCardReference(e, account, expiry);
    if (!account.empty() &&
        (v.size() < static_cast<size_t>(kBatchMainValues) || AccountOf(v) != account)) {
        why += "another card's record stands there";
        return batchfile::Verdict::Refuse;
    }
    return marked ? batchfile::Verdict::Keep : batchfile::Verdict::Write;
}

// The mark itself (see MarkSourceSent): false when it is left for later.
bool MarkSourceOnce(const journal::Entry& e, const char* decided) {
    if (!SourceNameOfHere(e.sourceFile)) {
        WriteLog("Journal: transmit record not marked, " + e.sourceFile +
                 " is no file of this working directory: " + e.id);
        return true;
    }
    const batchfile::Result r = batchfile::MarkRecordAt(
        BatchDataPath(e.sourceFile), e.sourceAt, 'X',
        [&](const std::optional<std::string>& line, const batchfile::MarkedFile& file,
            std::string& why) { return LookAtSource(e, line, file, why); });
    const std::string where = e.sourceFile + " at " + std::to_string(e.sourceAt);
    switch (r.kind) {
        case batchfile::Result::Done:
            WriteLog("Journal: transmit record " + where + " marked sent, " + decided + ": " +
                     e.id);
            return true;
        case batchfile::Result::Unchanged:
            return true;
        case batchfile::Result::Locked:
            WriteLog("Journal: transmit record " + where + " not marked now: " + r.why);
            return false;
        case batchfile::Result::Moved:
            WriteLog("Journal: transmit record not marked, " + r.why + ": " + e.id);
            return true;
        case batchfile::Result::Failed:
            break;
    }
    // A file that is gone (the run ended and put it aside) holds nothing to
    // mark; any other failure leaves the record for later.
    if (!Standing(BatchDataPath(e.sourceFile))) return true;
    WriteLog("Journal: transmit record " + where + " not marked: " + r.why);
    return false;
}

// The stored record a transmit run sent the message for is marked sent
// ("X" over its line's opening quote, where it stands, through the door
// under the file's lock): the message stands decided (stored, or shown to
// the clerk), and no run sends the record again. False when the file is
// held by another program now: the record is left for later. A record that
// is gone, or another in its place, is told in the log and leaves nothing
// to mark.
bool MarkSourceSent(const journal::Entry& e, const char* decided) {
    if (e.sourceFile.empty() || e.sourceAt < 0 || e.sourceMarked) return true;
    if (!MarkSourceOnce(e, decided)) return false;
    // Marked (or nothing left to mark): never again, so that a record
    // written later where it stood is never taken for it.
    if (!journal::RecordSourceMarked(e.id))
        WriteLog("Journal: transmit record's mark not noted: " + e.id);
    return true;
}

void ShowUnknown(const journal::Entry& e) {
    const std::string text = UnknownText(e);
    WriteLog("Journal: " + text);
    // A transmit run's record is left to the clerk: no run sends it again.
    // A file held now is marked at the record's next showing.
    if (!e.sourceFile.empty() && !e.sourceMarked && MarkSourceSent(e, "of unknown outcome"))
        WriteLog("Journal: transmit record " + e.sourceFile + " at " + std::to_string(e.sourceAt) +
                 " left to the clerk, of unknown outcome: " + e.id);
    ShowStatus(text, 0, 0, 0);
}

// A record whose result cannot be told with certainty: neither stored nor
// reversed on a guess, it is shown to the clerk until acknowledged.
void ShowAsUnknown(const journal::Entry& e, const std::string& why) {
    WriteLog("Journal: of unknown outcome, " + why + ": " + e.id);
    if (e.state != journal::State::Unknown) journal::RecordUnknown(e.id);
    ShowUnknown(e);
}

// The request slots of the record's transaction, as its reversal is built
// from them: merchant, processor, code, amounts, trace number, the account
// and expiry keyed, the module's reversal body.
void PutRecordInSlots(const journal::Entry& e) {
    for (int32_t n = 0; n < kRequestFieldCount; ++n) PutField(std::string(), n);
    std::string account, expiry;
    journal::ReadCardReference(e, account, expiry);
    PutField(e.code, 0);
    PutField(account, 1);
    PutField(expiry, 2);
    PutField(e.amount, 3);
    struct Number {
        int slot;
        int32_t value;
    };
    const Number numbers[] = {
        {MerchantIndex, e.merchant},
        {ProcessorCode, e.processor},
        {TxnType, e.txnType},
        {AccountField, 1},
        {ExpiryField, 2},
        {AmountField, 3},
        {Amount2Field, -1},
        {ApprovalCodeField, -1},
        {AvsPostalField, -1},
        {AvsStreetField, -1},
        {ExtraAmountField, -1},
        {DateRoleField, -1},
        {FirstCmField, -1},
        {FieldCount, 4},
        {CardParseResult, 0},
        {Track1Present, 0},
        {Track2Present, 0},
        {TrackExtraPresent, 0},
        {OfflineMode, 0},
        {LastOnLineFlag, 0},
        {SettleFlag, 0},
        {ResendState, 0},
        {ReverseStore, 0},
        {QueuedRequestCount, 0},
        {CaptureJoinFlag, 0},
        {IncrementalFlag, 0},
        {ReversalFlag, 0},
        {StartCountdown, 0},
        {AuthorizeOKStore, 0},
        {RequestSource, 2},
        {ConsoleMode, 0},
        {ProgramPhase, 1},
    };
    for (const Number& n : numbers) ProcStoreNum(n.value, n.slot);
    const std::pair<int, std::string> texts[] = {
        {RequestText, e.code},
        {SeqFileName, e.letter},
        {TxnAmount, e.amount},
        {CashbackAmount, e.cashback},
        {TxnAmount2, e.amount2},
        {TraceNumber, e.trace},
        {SequenceNumber, e.trace},
        {MessageBody, e.reversalBody},
        {Track1Text, ""},
        {Track2Text, ""},
        {TrackExtraText, ""},
        {CardholderName, ""},
        {CVV2Value, ""},
        {FieldTagCells, ""},
        {HostRecord, ""},
        {ResponseText, ""},
        {AnswerText, ""},
        {AnswerFlag, ""},
        {PGMS, ""},
    };
    for (const auto& [slot, text] : texts) ProcStore(text, slot);
}

// The slots that say where the line stands rather than what the request
// is: the port the session holds (open, or kept open for the next message)
// and whether it is connected. They follow the line, not the request.
constexpr int kLineSlots[] = {LastPassedPort, PortConnectedReport};

// A message of the record's (the module's reversal, or a void again), one,
// sent under the module's rules, the request in hand given back whole
// afterwards. The clerk is shown that it goes. The line stays as the
// message left it: given the port it was on before, the next message would
// find that port idle and dial, while the connection the record's message
// kept open to its own host (another merchant's, perhaps) is the one the
// link still holds, and would carry that message there.
JournalAnswer SendRecordMessage(const journal::Entry& e, const std::string& body) {
    const RecoveryState& st = Recovery();
    ShowStatus(kFinishingText + std::to_string(st.place) + " OF " + std::to_string(st.count), 0, 0,
               0);
    const std::vector<std::string> slots = SlotSnapshot();
    const ExchangeState kept = Exchange();
    PutRecordInSlots(e);
    ProcStore(body, MessageBody);
    // Built with what the record's first message carried, as its repeat in
    // the first exchange was; a record written before records carried
    // values is built from the slots above.
    Exchange().carried = journal::CarriedValues(e);
    Exchange().carriedOffered.clear();
    const JournalAnswer answer = ExchangeJournalMessage();
    Exchange() = kept;
    std::vector<int32_t> line;
    for (const int slot : kLineSlots) line.push_back(ProcFetchNum(slot));
    RestoreSlots(slots);
    for (size_t i = 0; i < line.size(); ++i) ProcStoreNum(line[i], kLineSlots[i]);
    if (!answer.answered) Recovery().unanswered = true;
    return answer;
}

// The message that finishes the record: the first time the body given, and
// once that may have reached the host its repeat, which the record notes
// before the message leaves (nothing leaves when it cannot). Not sent (and
// not answered) without the note.
JournalAnswer SendFinishingMessage(journal::Entry& e, const std::string& body) {
    if (e.repeatBody.empty()) {
        const std::string repeat = JournalRepeatBody(body);
        std::string why;
        if (!journal::RecordRepeat(e.id, repeat, why)) {
            WriteLog("Journal: not sent, its repeat not noted: " + why);
            return JournalAnswer();
        }
        e.repeatBody = repeat;
        return SendRecordMessage(e, body);
    }
    return SendRecordMessage(e, e.repeatBody);
}

// The record's reversal, or its repeat; true when the host took it back or
// holds no such message.
bool ReverseByMessage(journal::Entry& e) {
    WriteLog("Journal: reversal of trace " + e.trace + " (" + e.id + ")" +
             (e.repeatBody.empty() ? "" : " repeated"));
    const JournalAnswer answer = SendFinishingMessage(e, e.reversalBody);
    if (!answer.answered) return false;
    switch (answer.reversal) {
        case journal::ReversalAnswer::Taken:
            WriteLog("Journal: reversal acknowledged: " + e.id);
            return true;
        case journal::ReversalAnswer::OriginalUnknown:
            WriteLog("Journal: reversal answered that the host holds no message of trace " +
                     e.trace + ", nothing to take back: " + e.id);
            return true;
        default:
            WriteLog("Journal: reversal answered, not taken back: " + e.id);
            return false;
    }
}

// The changes of stored records a void or completion makes once approved
// (the sale a void takes, the pre-authorization a completion closes, the
// completion's own record its answer replaces), made where the records
// stand; those made already (before a kill, or by another void of the same
// sale) count as made, a record removed already among them. Locked or a file
// that cannot be written: not made yet. A record changed otherwise
// (settled) cannot take them.
batchfile::Result::Kind MakeRecordChanges(const journal::Entry& e) {
    // Every change's batch is the letter's own (NamesOwnFiles).
    const std::string batch = OwnBatchPath(e);
    for (const auto& [named, change] : e.changes) {
        const batchfile::Result r = batchfile::ApplyRecordChanges(batch, {change});
        if (r.ok()) continue;
        if (r.kind != batchfile::Result::Moved) return r.kind;
        std::string made;
        const std::string now = batchfile::ReadBatch(batch).value_or(std::string());
        if (change.becomes.empty()
                ? !batchfile::ApplyRecordChangesTo(now, {{change.was, change.was}}, made).ok()
                : batchfile::ApplyRecordChangesTo(now, {{change.becomes, change.becomes}}, made)
                      .ok())
            continue;
        WriteLog("Journal: the record it changes changed meanwhile: " + r.why);
        return batchfile::Result::Moved;
    }
    return batchfile::Result::Done;
}

// The approval of a completion's increment: the host raised the
// pre-authorization ahead of the completion, which was never made (its
// program ended with the increment in hand). Stored on its own, the raise
// would stand beside a pre-authorization still open, and the completion the
// clerk makes again would raise it a second time: it is withdrawn instead
// (its record taken out where a batch holds it already) and reversed.
bool IsCompletionIncrement(const journal::Entry& e) {
    return e.txnType == TxnKind::Completion && e.record.rfind("\"C6\"", 0) == 0;
}

// A void the host approved, or may have: the batch is made to agree with
// the host. Approved: its changes made. Never answered: sent again, as its
// repeat, and its changes made once approved; refused: nothing to make.
// A record a void can no longer take is shown to the clerk.
void CompleteVoid(journal::Entry e, bool approved) {
    if (!approved) {
        // The void itself may have reached the host: it goes as its repeat.
        if (e.repeatBody.empty()) e.repeatBody = JournalRepeatBody(e.body);
        WriteLog("Journal: void sent again, trace " + e.trace + " (" + e.id + ")");
        const JournalAnswer answer = SendRecordMessage(e, e.repeatBody);
        if (!answer.answered) {
            RecordTried(e);
            return;
        }
        approved = answer.approved;
        if (!approved) {
            WriteLog("Journal: void refused, its sale stands: " + e.id);
            journal::Clear(e.id);
            return;
        }
    }
    switch (MakeRecordChanges(e)) {
        case batchfile::Result::Done:
            WriteLog("Journal: void stored: " + e.id);
            journal::Clear(e.id);
            return;
        case batchfile::Result::Moved:
            journal::RecordUnknown(e.id);
            ShowUnknown(e);
            return;
        default:
            // A void approved and not stored yet is one approved and not
            // stored: its next try stores it.
            if (e.state != journal::State::Approved) journal::RecordNotStored(e.id);
            return;
    }
}

// Undoes a message that may have reached the host, by the module's road.
// A completion's approval may have closed its pre-authorization before its
// program ended (the close and the completion's own record are two changes
// of the batch): reversed at the host, the pre-authorization is held there
// again, and it goes back as it was first, or the completion is not reversed
// now. One that is neither as the completion left it nor as it was is
// shown to the clerk. Once the reversal has left (its repeat noted), the
// pre-authorization went back before it, in the exchange or an earlier
// try: closed now, it is closed by the completion made again, whose record
// a later try must not reopen beside it.
void Undo(journal::Entry e) {
    if (e.txnType == TxnKind::Completion && e.road == journal::Road::Message &&
        e.repeatBody.empty() && ChangesStoredRecords(e.changes)) {
        const std::string own = OwnBatchPath(e);
        const batchfile::Result r =
            PutBackCompletedRecords(e.changes, [&own](const std::string&) { return own; });
        if (r.kind == batchfile::Result::Moved) {
            ShowAsUnknown(e, "the pre-authorization it completes changed meanwhile");
            return;
        }
        if (!r.ok()) {
            WriteLog("Journal: completion not reversed yet, its pre-authorization not put back: " +
                     r.why);
            return;
        }
    }
    if (LeaveToModuleOrClerk(e)) return;
    if (ReverseByMessage(e)) {
        journal::Clear(e.id);
        return;
    }
    RecordTried(e);
}

// Takes a completion's increment back: its record out of the batch where
// it was stored before the kill, its pre-authorization as it was, then the
// host's raise reversed.
void WithdrawIncrement(journal::Entry e) {
    const Found found = LookForRecord(e);
    if (found == Found::Uncertain) {
        ShowAsUnknown(e, "its increment cannot be told apart from a stored record");
        return;
    }
    if (found == Found::Stored) {
        const batchfile::Result r =
            batchfile::ApplyRecordChanges(OwnBatchPath(e), {{RecordLines(e.record), {}}});
        if (!r.ok() && r.kind != batchfile::Result::Moved) {
            WriteLog("Journal: increment not withdrawn yet: " + r.why);
            return;
        }
        if (!r.ok()) {
            // Settled with its batch meanwhile: it stands as the host holds it.
            WriteLog("Journal: increment settled already: " + e.id);
            journal::Clear(e.id);
            return;
        }
    }
    // The pre-authorization the increment's approval marked goes back to
    // what it was, so that the completion made again finds it open; one
    // found as it was is as it must be.
    for (const auto& [named, change] : e.changes) {
        if (change.becomes.empty()) continue;
        const batchfile::Result r =
            batchfile::ApplyRecordChanges(OwnBatchPath(e), {{change.becomes, change.was}});
        if (!r.ok() && r.kind != batchfile::Result::Moved) {
            WriteLog("Journal: increment not withdrawn yet: " + r.why);
            return;
        }
    }
    WriteLog("Journal: increment of a completion never made withdrawn: " + e.id);
    journal::RecordNotStored(e.id);
    e.state = journal::State::NotStored;
    Undo(e);
}

void Finish(journal::Entry e) {
    if (e.state == journal::State::Unknown) {
        ShowUnknown(e);
        return;
    }
    // The recovery looks up and writes its letter's own batch in this
    // working directory only: a record naming any other file (written in a
    // directory this one was moved or copied from) is shown to the clerk.
    if (!NamesOwnFiles(e)) {
        ShowAsUnknown(e, "it names a batch that is not its letter's own here (" + e.batch + ")");
        return;
    }
    if (e.state == journal::State::Approved && IsCompletionIncrement(e)) {
        WithdrawIncrement(e);
        return;
    }
    // A record tried already was looked for then: nothing but the recovery
    // stores it since, and the letter's files are not read again for it.
    const bool lookedFor = e.tries > 0;
    // A void is completed, never undone: the host's reversal of the sale
    // cannot be reversed.
    if (e.txnType == TxnKind::VoidOrForce && !e.changes.empty() &&
        e.road == journal::Road::Message) {
        if (e.state == journal::State::Approved) {
            const batchfile::Result r = StoreApproval(e);
            if (r.kind == batchfile::Result::Moved) {
                ShowAsUnknown(e, r.why);
                return;
            }
            if (!r.ok()) {
                WriteLog("Journal: void's record not stored: " + r.why);
                return;
            }
        }
        if (e.state == journal::State::Sent && !lookedFor) {
            switch (LookForRecord(e)) {
                case Found::Stored:
                    journal::Clear(e.id);
                    return;
                case Found::Uncertain:
                    ShowAsUnknown(e, "a record with its key cannot be told apart from it");
                    return;
                case Found::Absent:
                    break;
            }
        }
        CompleteVoid(e, e.state != journal::State::Sent);
        return;
    }
    switch (e.state) {
        case journal::State::Approved: {
            const batchfile::Result r = StoreApproval(e);
            if (r.kind == batchfile::Result::Unchanged) {
                WriteLog("Journal: approval stored already: " + e.id);
            } else if (r.kind == batchfile::Result::Moved) {
                ShowAsUnknown(e, r.why);
                return;
            } else if (!r.ok()) {
                WriteLog("Journal: approval not stored: " + r.why);
                // A batch another program holds now takes it later.
                if (r.kind == batchfile::Result::Locked) return;
                journal::RecordNotStored(e.id);
                e.state = journal::State::NotStored;
                Undo(e);
                return;
            } else {
                WriteLog("Journal: approval stored in " + OwnBatchName(e) + ": " + e.id);
            }
            // A completion's approval closes its pre-authorization and
            // replaces the completion's own record; the changes made already
            // count as made, so a later try finishes what one left.
            if (!e.changes.empty()) {
                switch (MakeRecordChanges(e)) {
                    case batchfile::Result::Done:
                        break;
                    case batchfile::Result::Moved:
                        journal::RecordUnknown(e.id);
                        ShowUnknown(e);
                        return;
                    default:
                        return;
                }
            }
            // Stored: the transmit record it came from is sent. A file held
            // now leaves the record open; the next try finds it stored.
            if (!MarkSourceSent(e, "its approval stored")) return;
            journal::Clear(e.id);
            return;
        }
        case journal::State::Sent:
            if (!lookedFor) {
                switch (LookForRecord(e)) {
                    case Found::Stored:
                        WriteLog("Journal: result stored already: " + e.id);
                        if (!MarkSourceSent(e, "its result stored")) return;
                        journal::Clear(e.id);
                        return;
                    case Found::Uncertain:
                        ShowAsUnknown(e, "a record with its key cannot be told apart from it");
                        return;
                    case Found::Absent:
                        break;
                }
            }
            Undo(e);
            return;
        case journal::State::NotStored:
            Undo(e);
            return;
        case journal::State::Unknown:
            ShowUnknown(e);
            return;
    }
}

// Who finishes records, and which.
// Each spends at most one host time-out on them.
enum class Finisher {
    Start,       // every record, whatever its pause
    Settlement,  // every record of the letter
    Request,     // the letter's records whose pause is over
};

// Finishes the open records of the letter (every letter when empty) in
// turn, oldest first, as the finisher may. A record is claimed, its letter
// held (LetterOfRecord), and it is read again under both before it is
// decided; one whose letter cannot be held now is left for the next start
// or request of the letter. False when the journal cannot be read: why says
// which file and why, and nothing is decided.
bool FinishRecords(const std::string& letter, Finisher finisher, std::string* why = nullptr) {
    if (ProcFetchNum(OperatingMode) != 0) return true;
    RecoveryState& st = Recovery();
    st.unanswered = false;
    std::set<std::string> done;
    bool read = true;
    for (int round = 0; round < kMostPerRound; ++round) {
        // A host that left one message of them unanswered is given no more
        // of the clerk's time, at a request or at the start: the rest wait
        // for the next request (their pause over) or the next start.
        if (st.unanswered) break;
        std::vector<journal::Entry> open;
        std::string failed;
        if (!journal::ReadOpenRecords(open, failed)) {
            if (why) *why = failed;
            read = false;
            break;
        }
        if (round == 0) ForgetClosed(open);
        std::string id, of;
        int left = 0;
        for (const journal::Entry& e : open) {
            if (done.count(e.id) != 0 || (!letter.empty() && e.letter != letter)) continue;
            // The run whose line keeps the message's trace number sends it
            // again itself.
            if (e.byRun) continue;
            if (finisher == Finisher::Request && !PauseOver(e)) continue;
            ++left;
            if (!id.empty() || !journal::Claim(e.id)) continue;
            id = e.id;
            of = e.letter;
        }
        if (id.empty()) break;
        if (round == 0) st.count = std::min(left, kMostPerRound);
        st.place = round + 1;
        done.insert(id);
        {
            const LetterOfRecord held(of);
            if (!held.Held()) {
                WriteLog("Journal: record left for later, " + held.Why() + ": " + id);
            } else if (std::optional<journal::Entry> e = journal::OpenRecord(id)) {
                // Read again under the claim: the program that held it
                // before may have finished it.
                Finish(*e);
            }
        }
        journal::Release(id);
    }
    st.place = st.count = 0;
    return read;
}

// A start finishes every letter's records; a journal it cannot read (locked
// past the wait, or a file that is not the engine's own) is told, and
// nothing of it is decided or sent.
void FinishJournalAtStart() {
    std::string why;
    if (FinishRecords(std::string(), Finisher::Start, &why)) return;
    WriteLog("Journal not finished at the start: " + why);
    ShowStatus(why, 0, 0, 0);
}

const bool kFinishedAtStart [[maybe_unused]] = (RegisterStartEnd(&FinishJournalAtStart), true);

}  // namespace

bool ChangesStoredRecords(
    const std::vector<std::pair<std::string, batchfile::RecordChange>>& changes) {
    for (const auto& [named, change] : changes)
        if (!change.was.empty() && !change.becomes.empty()) return true;
    return false;
}

batchfile::Result PutBackCompletedRecords(
    const std::vector<std::pair<std::string, batchfile::RecordChange>>& changes,
    const std::function<std::string(const std::string&)>& pathOf) {
    batchfile::Result done;
    done.kind = batchfile::Result::Done;
    // A completion that reopens a stored record (its pre-authorization) is
    // undone with its own capture record, which stands as money until its
    // answer replaces it (a completion after its increment): left there, it
    // would stand beside the pre-authorization the host holds again. One a
    // settlement or rollover took already is the letter's as it stands:
    // nothing is put back.
    const bool reopens = ChangesStoredRecords(changes);
    for (const auto& [named, change] : changes) {
        if (!reopens || change.was.empty() || !change.becomes.empty()) continue;
        const std::string batch = pathOf(named);
        std::string same;
        const std::string now = batchfile::ReadBatch(batch).value_or(std::string());
        if (batchfile::ApplyRecordChangesTo(now, {{change.was, change.was}}, same).ok()) continue;
        if (const std::string file = LettersFileHolding(batch, change.was); !file.empty()) {
            batchfile::Result moved;
            moved.kind = batchfile::Result::Moved;
            moved.why = "the completion's own record stands in " + file;
            return moved;
        }
    }
    for (const auto& [named, change] : changes) {
        if (change.was.empty() || change.becomes.empty()) continue;
        const std::string batch = pathOf(named);
        const batchfile::Result r =
            batchfile::ApplyRecordChanges(batch, {{change.becomes, change.was}});
        if (r.ok()) {
            WriteLog("Record a completion changed put back as it was: " + batch);
            continue;
        }
        if (r.kind != batchfile::Result::Moved) return r;
        // Never changed (the completion went unanswered), or put back
        // before a kill: as it must be.
        std::string same;
        const std::string now = batchfile::ReadBatch(batch).value_or(std::string());
        if (batchfile::ApplyRecordChangesTo(now, {{change.was, change.was}}, same).ok()) continue;
        // Moved as it was by a settlement or a rollover (kept past its age,
        // archived with the month) since it was put back, or since the
        // completion left it unchanged: the host that takes the completion
        // back holds the pre-authorization that stands there.
        if (const std::string file = LettersFileHolding(batch, change.was); !file.empty()) {
            WriteLog("Record a completion changed stands as it was in " + file);
            continue;
        }
        return r;
    }
    for (const auto& [named, change] : changes) {
        if (!reopens || change.was.empty() || !change.becomes.empty()) continue;
        const std::string batch = pathOf(named);
        const batchfile::Result r = batchfile::ApplyRecordChanges(batch, {change});
        if (r.ok())
            WriteLog("Capture record of a completion undone taken out: " + batch);
        else if (r.kind != batchfile::Result::Moved)
            return r;
        // Moved: taken out already (replaced by its answer, or before a kill).
    }
    return done;
}

void FinishJournalBeforeMessage(const std::string& letter) {
    FinishRecords(letter, Finisher::Request);
}

std::string JournalKeepsLetterFromSettling(const std::string& letter) {
    if (ProcFetchNum(OperatingMode) != 0) return std::string();
    // A journal that cannot be read may hold anything of the letter: an
    // approval its batch must take, a void that takes a sale.
    std::string why;
    std::vector<journal::Entry> open;
    if (!FinishRecords(letter, Finisher::Settlement, &why) || !journal::ReadOpenRecords(open, why))
        return std::string(journal::kJournalName) + " cannot be read: " + why;
    for (const journal::Entry& e : open) {
        if (e.letter != letter || e.byRun) continue;
        // A message still to be reversed, or shown to the clerk, leaves
        // nothing the batch must take.
        const bool approval = e.state == journal::State::Approved;
        const bool void_ = e.txnType == TxnKind::VoidOrForce && !e.changes.empty() &&
                           e.road == journal::Road::Message && e.state != journal::State::Unknown;
        if (approval || void_)
            return std::string(journal::kJournalName) + " holds a result of letter " + letter +
                   " its batch does not hold yet (" + e.id + ")";
    }
    return std::string();
}

bool LeaveToModuleOrClerk(const journal::Entry& e) {
    switch (e.road) {
        case journal::Road::ModuleFile: {
            // The record is cleared only while the module's copy of its
            // message stands, handed to the module, which reverses it before
            // its next request. A copy gone leaves nothing that undoes the
            // message with certainty: the clerk is shown it.
            std::string why;
            const KeptCopy copy = HandOverToKeptCopy(e, why);
            if (copy == KeptCopy::Unreachable) {
                WriteLog("Journal: the module's copy not reached, the record stays: " + why);
                return true;
            }
            if (copy == KeptCopy::Stands) {
                WriteLog("Journal: reversal left to the module's copy: " + e.id);
                journal::Clear(e.id);
                return true;
            }
            WriteLog("Journal: the module's copy is gone: " + e.id);
            [[fallthrough]];
        }
        case journal::Road::Clerk:
            if (e.state != journal::State::Unknown) journal::RecordUnknown(e.id);
            ShowUnknown(e);
            return true;
        case journal::Road::Message:
            break;
    }
    return false;
}

void RecordTried(const journal::Entry& e) {
    const int32_t tries = e.tries + 1;
    const int64_t pause = journal::PauseAfter(tries);
    WriteLog("Journal: not taken back, try " + std::to_string(tries) + ", again in " +
             std::to_string(pause) + " s: " + e.id);
    // The wall-clock time tells another program (or the next start) about
    // when; this program counts the pause on its own monotonic clock.
    journal::RecordTry(e.id, tries, Now() + pause);
    Recovery().due.insert_or_assign(e.id, Due{tries, NowMs() + pause * 1000});
}

std::string JournalRepeatBody(const std::string& body) {
    // The modules that reverse from the journal (the ISO 8583 family) name
    // the repeat of an unanswered message by its type's last digit "1",
    // under the processing code "00": "040100" after "040000".
    return LeftText(body, 3) + "100";
}

namespace journal {

std::vector<std::string> UnknownOutcomes() {
    std::vector<std::string> out;
    for (const Entry& e : OpenRecords())
        if (e.state == State::Unknown) out.push_back(UnknownText(e));
    return out;
}

bool AcknowledgeUnknownOutcome(const std::string& reference) {
    if (reference.empty() || !Claim(reference)) return false;
    const std::optional<Entry> e = OpenRecord(reference);
    const bool shown = e && e->state == State::Unknown;
    if (shown) {
        WriteLog("Journal: approval of unknown outcome acknowledged: " + reference);
        Clear(reference);
    }
    Release(reference);
    return shown;
}

}  // namespace journal

namespace journal {

void ReversalAnswered(ReversalAnswer answer) { Exchange().reversalAnswer = answer; }

}  // namespace journal

JournalAnswer ExchangeJournalMessage() {
    ExchangeState& x = Exchange();
    ProcStoreNum('J', ProgramOption);
    int32_t approval = 0, status = 0;
    HostExchange(approval, status);
    // The programs the exchange queues for the message and its follow-ups:
    // the send ("C") and the exchange's return ("A" with its option).
    for (int n = 0; n < kMostPrograms; ++n) {
        const std::string queue = ProcFetch(PGMS);
        const std::string program = LeftText(queue, 1);
        if (program != "C" && program != "A") break;
        ProcStoreNum(CharCodeAt(queue, 2), ProgramOption);
        ProcStore(MidTextFrom(queue, 3), PGMS);
        if (program == "C") {
            SendHostMessage();
        } else {
            HostExchange(approval, status);
        }
    }
    JournalAnswer answer;
    answer.answered = x.journalAcknowledged;
    answer.approved = x.journalApproved;
    answer.reversal = x.reversalAnswer;
    x.finishingJournal = false;
    return answer;
}

}  // namespace nvx
