#include "txn/batch_search.h"

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "batch/batch_helpers.h"
#include "batch/batch_rewrite.h"
#include "batch/batch_scan.h"
#include "core/amounts.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

constexpr int32_t kRecordKeyLength = 7;
constexpr size_t kReceiptValue = 26;  // value 27 of a record: the receipt block

// The record key inside a record's receipt block: the characters after the
// marker, found without building the record's other values.
bool RecordKeyIs(const BatchRecordView& record, std::string_view marker, std::string_view wanted) {
    if (record.Size() <= kReceiptValue) return wanted.empty();
    bool doubled = false;
    std::string_view receipt = record.Raw(kReceiptValue, doubled);
    std::string unquoted;
    if (doubled) {
        unquoted = record.Value(kReceiptValue);
        receipt = unquoted;
    }
    const size_t at = receipt.find(marker);
    if (at == std::string_view::npos) return wanted.empty();
    return receipt.substr(at + marker.size(), kRecordKeyLength) == wanted;
}

// The files of the data directory, listed once per search: the search asks
// for a hundred names per merchant letter, and most months have no file.
// Names match without regard to case, an exact match first, as the file
// layer matches them.
class DataFileListing {
  public:
    // The path to open for a data file, or empty when there is no such file.
    std::string PathOf(const std::string& name) {
        std::string resolved = name;
        ResolveDataPath(resolved, 0, kBaseDataDir);
        std::replace(resolved.begin(), resolved.end(), '\\', '/');
        const size_t slash = resolved.rfind('/');
        const std::string dir =
            slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
        const std::string file = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
        if (!listed_ || dir != dir_) List(dir);
        if (exact_.count(file)) return native_ + file;
        auto it = folded_.find(UpperText(file));
        return it == folded_.end() ? std::string() : native_ + it->second;
    }

  private:
    void List(const std::string& dir) {
        listed_ = true;
        dir_ = dir;
        exact_.clear();
        folded_.clear();
        native_ = dir.empty() ? std::string() : NativeFileName(dir);
        if (!native_.empty() && native_.back() != '/') native_ += '/';
        DIR* d = ::opendir(native_.empty() ? "." : native_.c_str());
        if (!d) return;
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            exact_.insert(n);
            folded_.emplace(UpperText(n), n);
        }
        ::closedir(d);
    }

    bool listed_ = false;
    std::string dir_;
    std::string native_;
    std::unordered_set<std::string> exact_;
    std::unordered_map<std::string, std::string> folded_;
};

}  // namespace

std::string BatchFileBase() {
    const std::string prefix = ProcFetch(FilePrefix);
    const int32_t mode = ProcFetchNum(OperatingMode);
    if (mode == -1) return LeftText(prefix, 3) + "DEMO";
    if (mode == 1) return LeftText(prefix, 3) + "TRAI";
    std::string word = MidText(prefix, 4, 4);
    const int32_t dot = FindText(word, ".");
    if (dot > 0) word = LeftText(word, dot - 1);
    return LeftText(prefix, 3) + word;
}

std::string MonthFileExtension(int32_t n) {
    if (n < 0) n = 0;
    const std::string today = DateWithDash("~");
    const int32_t year = TextToNum(LeftText(today, 4));
    int32_t month = TextToNum(MidText(today, 5, 2));
    int32_t yearsBack = n / 12;
    month -= n % 12;
    if (month <= 0) {
        month += 12;
        ++yearsBack;
    }
    const int32_t y = year - yearsBack;
    const int32_t lastDigit = ((y % 10) + 10) % 10;
    std::string mm = std::to_string(month);
    if (mm.size() < 2) mm = "0" + mm;
    return std::to_string(lastDigit) + mm;
}

namespace {

// Walks the records of the open batch files of every merchant letter and,
// for months > 0, of their files of that many months before, in the order
// of the key search; the first record match accepts is returned in values.
// Month files are looked up in one listing of the data directory, and the
// walk ends after the oldest month that has a file.
bool WalkBatchRecords(int32_t months, const std::function<bool(const BatchRecordView&)>& match,
                      BatchValues& values) {
    const std::string base = BatchFileBase();
    const std::string letters = ProcFetch(MerchantLetters);
    DataFileListing listing;
    std::vector<std::vector<std::pair<std::string, std::string>>> files;  // name, path per pass
    size_t passes = 0;
    for (int32_t n = -1; n < months; ++n) {
        const std::string extension =
            "." + (n == -1 ? MessageText(MsgOpenBatchExtension) : MonthFileExtension(n));
        auto& pass = files.emplace_back();
        for (char letter : letters) {
            if (letter == ' ') continue;
            const std::string name = base + letter + extension;
            std::string path = listing.PathOf(name);
            if (!path.empty()) pass.emplace_back(name, std::move(path));
        }
        if (!pass.empty()) passes = files.size();
    }
    BatchRecordView record;
    for (size_t p = 0; p < passes; ++p) {
        for (const auto& [name, path] : files[p]) {
            BatchFileReader reader(name, path);
            if (!reader.IsOpen()) continue;
            // The open batch begins with the date it was started.
            if (p == 0) reader.NextRecord(record, false);
            while (reader.NextRecord(record, true)) {
                if (match(record)) {
                    record.Values(values);
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

int32_t FindInBatches(const std::string& key) {
    std::string wanted = key;
    const int32_t gt = FindText(wanted, ">");
    if (gt > 0) wanted = MidTextFrom(wanted, gt + 1);
    // The marker is looked up once for the whole search.
    const std::string marker = "<" + MessageText(MsgReceiptMarker) + ">";
    BatchValues values;
    const bool found = WalkBatchRecords(
        kSearchedMonths, [&](const BatchRecordView& r) { return RecordKeyIs(r, marker, wanted); },
        values);
    if (found) {
        StoreBatchValues(values, kRecordTwoLines);
        return -1;
    }
    ProcStore(std::string(), RequestText);
    return 0;
}

StoredValueRewrite RewriteStoredValue(const std::string& batchName, const std::string& code,
                                      const std::string& key, int32_t field,
                                      const std::string& value) {
    std::string wantedKey = LeftText(key, kRecordKeyLength);
    if (TrimLeftText(wantedKey).empty() || field < 0 || field >= kBatchMainValues - 1)
        return StoredValueRewrite::NotFound;
    wantedKey.resize(kRecordKeyLength, ' ');
    const std::string path = BatchDataPath(batchName);
    if (!platform::FindFileNoCase(path)) return StoredValueRewrite::NotFound;
    const std::string wanted = "<" + MessageText(MsgReceiptMarker) + ">" + wantedKey;
    bool found = false;
    const batchfile::Result r = batchfile::Rewrite(
        path, [&](const std::optional<std::string>& now, std::string& next, std::string&) {
            if (!now) return batchfile::Verdict::Keep;
            BatchScanner scan(*now, batchName, false);
            size_t end = 0;
            scan.SkipFirstLine(end);
            ScannedRecord record;
            while (scan.Next(record)) {
                if (record.damaged || record.Value(0) != code ||
                    record.Value(kReceiptValue).rfind(wanted, 0) != 0)
                    continue;
                // Only the record's main line changes, and in it only the
                // field.
                BatchValues main(record.Values().begin(),
                                 record.Values().begin() + kBatchMainValues);
                main[static_cast<size_t>(field) + 1] = value;
                const size_t at = static_cast<size_t>(record.mainLine.data() - now->data());
                next = now->substr(0, at) + JoinBatchValues(main) +
                       now->substr(at + record.mainLine.size());
                found = true;
                return batchfile::Verdict::Write;
            }
            return batchfile::Verdict::Keep;
        });
    if (!r.ok()) {
        WriteLog("Stored value not written:" + path + " " + r.why);
        return StoredValueRewrite::NotWritten;
    }
    return found ? StoredValueRewrite::Done : StoredValueRewrite::NotFound;
}

}  // namespace nvx
