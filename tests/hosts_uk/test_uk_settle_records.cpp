// The UK settlement pieces on the cases their tables name, with the values
// written by hand: the card's issue number and start date, the labelled
// file's name and volume labels, the record file's approval code. The
// files' other records are proven whole by the settlement's golden files.
#include <filesystem>

#include "core/keyed_setup_texts.h"
#include "hosts/uk/issue_start.h"
#include "hosts/uk/labelled_settle.h"
#include "hosts/uk/uk_settle_file.h"
#include "uk_test_support.h"

namespace {

using namespace uk_test;
using namespace nvx;
using test::FormField;

class UkSettleRecords : public UkUnitTest {
  protected:
    static std::string Bin(const std::string& format) {
        std::string r(128, ' ');
        r.replace(82, format.size(), format);
        return r;
    }
};

// Where the issue number and the start date come from, by the card range's
// format code; a keyed card (no track) takes the request's "CmI" and "exp".
TEST_F(UkSettleRecords, IssueNumberAndStartDate) {
    // Positions: 1-16 the account, 17 "=", 18-21 the expiry, then
    // 22 "1", 23 "0", 24 "1", 25 "1", 26 "2", ... 32 "8", 33 "9", 34 "1",
    // 35 "2", 36 "3", 37 "4", 38 "5".
    const std::string track = "4929123456789012=051210112345678912345";
    const struct {
        const char* format;
        std::string track;
        const char* issueTag;
        const char* startTag;
        const char* issue;
        const char* start;
    } cases[] = {
        {"01", track, "", "", "12", ""},          // characters 25-26
        {" 2", track, "", "", "12", ""},
        {"03", track, "", "", "4", ""},           // character 37
        {"07", track, "", "", "4", ""},
        {"05", track, "", "", "8", ""},           // character 32
        {"06", track, "", "", "1", ""},           // character 34
        {"09", track, "", "", "", ""},            // nothing, even swiped
        {"", track, "", "", "", ""},              // no range: nothing
        // Expiry 0512, validity "24" 14 and 15 characters after the "=": 01/04.
        {"04", "4929123456789012=051200000000024", "", "", "", "0104"},
        // Expiry 0511, validity 12: December 2004, never month 00.
        {"04", "4929123456789012=051100000000012", "", "", "", "1204"},
        // Validity 0: the month after the expiry month.
        {"04", "4929123456789012=051100000000000", "", "", "", "1205"},
        {"04", "", "01", "0303", "", "0303"},     // keyed: the "exp" field
        {"02", "", "", "", "", ""},               // keyed, no "CmI"
        {"", "", "07", "", "07", ""},             // keyed, no range: "CmI"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.track);
        ProcStore(Bin(c.format), BinRecord);
        ProcStore(c.track, Track2Text);
        test::LayOutRequest({{"4929123456789012", 1}, {c.issueTag, 99, "CmI"}, {c.startTag, 99, "exp"}});
        std::string issue = "x", start = "y";
        IssueAndStartDate(issue, start);
        EXPECT_EQ(issue, c.issue);
        EXPECT_EQ(start, c.start);
    }
}

// The approval code of record 16: up to the first FS when it is not at 19,
// else the text after "AUTH CODE:" up to the third FS.
TEST_F(UkSettleRecords, RecordFileApprovalCode) {
    const std::string head = "0NVXUK00100011200";  // 17 characters
    const struct {
        std::string reply;
        const char* code;
    } cases[] = {
        {head + "A123456" + kFs + "rest", "00123456"},  // FS at 25: characters 19-24
        {head + "AB" + kFs, "0000000B"},
        {head + "A", "00000000"},                          // no FS
        {head + "A" + kFs + "APPROVED" + kFs + "AUTH CODE:X77" + kFs, "00000X77"},
        {head + "A" + kFs + "AUTH CODE:X77" + kFs, "00000000"},  // only two FS
        {head + "A" + kFs + "NO CODE" + kFs + "T" + kFs, "00000000"},
        {"", "00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.reply));
        EXPECT_EQ(uk::SettleApprovalCode(c.reply), c.code);
    }
}

// Operation 5 names the file by the section-1 item's first letter and the
// batch number's last three digits, and builds the volume label: batch
// 1234 under AMX is "VOL1A01234"; the standard label is 89 characters with
// "3" at 80; a "*" of the owner field becomes a blank.
TEST_F(UkSettleRecords, FileNameAndVolumeLabels) {
    const struct {
        const char* acquirer;
        const char* batch;
        const char* file;
        std::string label;
    } cases[] = {
        {"AMX", "1234", "SETTLEV.234",
         "VOL1A01234" + std::string(31, ' ') + "OWNER  ID " + std::string(29, ' ')},
        {"BMS", "12", "SETTLEV.12",
         "VOL1000012" + std::string(27, ' ') + "OWNER  ID " + std::string(32, ' ') + "3" +
             std::string(9, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acquirer);
        // Section 2: 7-16 the owner identification with a star inside; the
        // acquirer code at 61-63.
        std::string s2 = "7301" "00" "OWNER* ID " "*";
        s2.resize(60, ' ');
        ProcStore(s2 + c.acquirer, MerchantIdText);
        ProcStore(c.batch, SettleBatchRef);
        ProcStore("VISA", ResultText);
        KeyedText(-1, 0);
        ProcStoreNum(0, SettleEntry);
        ProcStoreNum(5, OpCode);
        LabelledSettleFile();
        EXPECT_EQ(ProcFetch(ResultText), c.file);
        EXPECT_EQ(ProcFetch(HostRecord), c.label);
        // The run is not finished: nothing under the final name yet.
        EXPECT_FALSE(std::filesystem::exists(dir.file(c.file)));
    }
}

}  // namespace
