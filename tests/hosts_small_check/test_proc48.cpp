// The check-verification module "Z" through the dispatcher, its request
// fields run through the field loop the way the host exchange runs it:
// the opening call with the message body, one call per request field with
// its kind and the field table's tag, the closing call; a call's text is
// appended behind the tail the module leaves, unless it said -1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;
const std::string kFs(1, '\x1c');

struct Passed {
    int32_t kind;
    std::string tag;
    std::string text;
};

class CheckService : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        ProcStoreNum('Z', ProcessorCode);
        ProcStore("..", DecimalChar);
        ProcStore("MRCH0001", MerchantIdText);
        ProcStore("1250", TxnAmount);
        ProcStoreNum(0, CardParseResult);
    }
    // Request fields 0.. as the form holds them, and the record the loop
    // leaves.
    std::string Run(const std::string& body, const std::vector<Passed>& fields) {
        // The form's tag cells, four characters each, as the request's
        // tag lookups read them.
        std::string cells;
        for (size_t i = 0; i < fields.size(); ++i) {
            ProcStore(fields[i].text, RequestField0 + static_cast<int>(i));
            cells += (fields[i].tag + "    ").substr(0, 4);
        }
        ProcStore(cells, FieldTagCells);
        ProcStore("", HostRecord);
        ProcStore("HDR", MessageHeader);
        ProcStore(body, MessageBody);
        const int32_t count = static_cast<int32_t>(fields.size());
        ProcStoreNum(count - 1, FieldCount);
        auto call = [&](int32_t index, int32_t kind, const std::string& tag, const std::string& text) {
            ProcStore(kFs, HostRecordTail);
            ProcStoreNum(index, FieldIndex);
            ProcStoreNum(kind, FieldKind);
            ProcStore(text, FieldText);
            ProcStore(tag, FieldTableText);
            DispatchProcessor(1);
            if (index == -1) ProcStore(ProcFetch(MessageHeader) + ProcFetch(HeaderTail), MessageHeader);
            if (ProcFetchNum(ResultStatus) == 0) {
                std::string r = ProcFetch(HostRecord);
                if (!r.empty()) r += ProcFetch(HostRecordTail);
                ProcStore(r + ProcFetch(FieldText), HostRecord);
            }
            return ProcFetchNum(FieldIndex);
        };
        int32_t index = call(-1, 0, "", body);
        while (++index < count) {
            const Passed& f = fields[static_cast<size_t>(index)];
            index = call(index, f.kind, f.tag, f.text);
        }
        return ProcFetch(HostRecord);
    }
    std::string Op(int32_t op) {
        DispatchProcessor(op);
        return ProcFetch(ResultText);
    }
};

struct RecordCase {
    std::string name;
    int32_t link;
    std::vector<Passed> fields;  // field 0 carries the request's tagged data
    std::string want;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

std::vector<RecordCase> RecordCases() {
    return {
        // The ":" list behind the body: check type 5 without a
        // cheque-reader value, the licence group moved right behind it.
        {"TcpCheckTypeAndLicenceMovedForward", 3,
         {{0, "CKt", "P"}, {0, "XXX", "X"}, {0, "STe", "TX"}, {0, "DLn", "123"}, {0, "CKn", "1001"},
          {3, "AMT", "12.50"}},
         "ABCDE:5:DTX-123:X:N1001:A12.50"},
        // With a cheque-reader value the type is 9 for "P", else 7; the
        // reader's value carries "CR:" when it holds a "T", else "KB:".
        {"TcpReaderValueGivesType9", 3,
         {{0, "CKt", "P"}, {0, "CHm", "T123"}, {0, "AMP", "0.00"}, {3, "AMT", "12.50"}},
         "ABCDE:9:CR:T123:A12.50"},
        {"TcpReaderWithoutTGivesKB", 3,
         {{0, "CKt", "C"}, {0, "CHm", "4455"}, {0, "AMP", "1.00"}, {0, "XXX", " "}},
         "ABCDE:7:KB:4455:1.00"},
        // A state group whose next field is empty is left out, and an empty
        // licence number moves nothing (the record keeps its characters).
        {"TcpStateBeforeAnEmptyFieldIsLeftOut", 3, {{0, "CKt", "P"}, {0, "STe", "TX"}, {0, "DLn", ""}},
         "ABCDE:5"},
        {"TcpEmptyLicenceKeepsTheRecord", 3,
         {{0, "CKt", "P"}, {0, "XXX", "X"}, {0, "STe", "TX"}, {0, "DLn", " "}, {0, "CKn", "7"}},
         "ABCDE:5:X:N7"},
        // Other links: the exchange's fields, the body left out, the expiry
        // turned round behind "=", a cheque account packed into 19 digits.
        {"OtherLinkExpiryAndPackedAccount", 1,
         {{1, "ACT", "31234567890"}, {2, "EXP", "1205"}, {3, "AMT", "12.50"}},
         "69MRCH3123004567890=0512" + kFs + "12.50"},
        {"OtherLinkCardAccountUnchanged", 1, {{1, "ACT", "4111111111111111"}, {2, "EXP", "1205"}},
         "4111111111111111=0512"},
    };
}

class CheckServiceRecord : public CheckService, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(CheckServiceRecord, FieldsAreJoinedAsTheLinkWants) {
    const RecordCase& c = GetParam();
    ProcStoreNum(c.link, LinkMode);
    EXPECT_EQ(Run("ABCDE", c.fields), c.want);
    // No header tail: the header goes out as it stands.
    EXPECT_EQ(ProcFetch(MessageHeader), "HDR");
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckServiceRecord, ::testing::ValuesIn(RecordCases()),
                         [](const auto& info) { return info.param.name; });

// The licence group of a record whose check type is 5 moves right behind
// the type; the record grows by the number and "-" only.
TEST_F(CheckService, LicenceNumberMovesTheStateGroupForward) {
    ProcStoreNum(3, LinkMode);
    ProcStore("ABCDEF5:X:DTX", HostRecord);
    ProcStoreNum(4, FieldIndex);
    ProcStoreNum(0, FieldKind);
    ProcStore("123", FieldText);
    ProcStore("DLn", FieldTableText);
    DispatchProcessor(1);
    EXPECT_EQ(ProcFetch(HostRecord), "ABCDEF5:DTX-123:X");
    EXPECT_EQ(ProcFetchNum(ResultStatus), -1);
    EXPECT_EQ(ProcFetch(HostRecordTail), "-");
}

TEST_F(CheckService, PackedAccountIsRebuiltOnlyFromNineteenDigitsBeginning69) {
    const struct {
        const char* stored;
        const char* rebuilt;
    } cases[] = {{"69MRCH3123004567890", "31234567890"},
                 {"69MRCH312300456789", "69MRCH312300456789"},
                 {"69MRCH31230045678901", "69MRCH31230045678901"},
                 {"59MRCH3123004567890", "59MRCH3123004567890"}};
    for (const auto& c : cases) {
        ProcStore(c.stored, 42);
        EXPECT_EQ(Op(7), c.rebuilt) << c.stored;
    }
}

TEST_F(CheckService, TextBetweenHeaderAndRecord) {
    ProcStore("40", MessageBody);
    ProcStoreNum(3, LinkMode);
    EXPECT_EQ(Op(23), ":");
    ProcStoreNum(1, LinkMode);
    EXPECT_EQ(Op(23), "40" + kFs + "A");
    // Any other operation leaves the record and an empty result.
    ProcStore("REC", HostRecord);
    EXPECT_EQ(Op(2), "");
    EXPECT_EQ(ProcFetch(HostRecord), "REC");
}

}  // namespace
