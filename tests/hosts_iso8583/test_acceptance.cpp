// Acceptance through D32NXProcess: a working directory made of the shipped
// data files and the demonstration directory, started by a real "I1" in live
// mode, its host link pointed at the ISO 8583 card host of tests/peers on
// loopback TCP. The demonstration's merchant is processor "^" with the
// definition letter A. The sale goes from the transaction program through
// the routing program to the host authorization program, is built by the
// family's module, sent by program "C", and the module judges the reply.
// The engine's clock runs ten times faster than the wall, so that a silent
// host costs little time.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "peers/fast_clock.h"
#include "support/damaged_counter.h"
#include "support/iso_host_engine.h"
#include "support/stored_records.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
// Above the demonstration's floor limit of 50.00, so the host is asked.
std::string Sale(const std::string& amount = "75.00") {
    return "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"" + amount + "\"";
}

class IsoAcceptance : public test::IsoHostEngine {
  public:
    platform::Clock& EngineClock() override { return fast_; }

    // The card host with its script, and the demonstration's link pointed at
    // it (a host time-out of two seconds of the engine's time).
    void Host(const std::vector<std::string>& actions, const std::string& dialect = "default") {
        StartHost(peers::IsoHostOptions{dialect, -1, "raw", "", actions});
    }

    // The demonstration merchant with another definition letter.
    void Letter(const std::string& letter) {
        test::ReplaceLine(File("NORVALEX.SET"), 3,
                          R"("VISA","","0","","","0","","","0","","","0","","","","^","^","VISA","HEADER    001000N)" +
                              letter + R"(","","","")");
    }

    std::vector<peers::IsoHostRequest> Received() { return host_->Requests(); }

    // The sales in the open batch, each with its extension (the status of
    // the answer is value 25).
    std::vector<BatchValues> Records() { return test::OpenBatchSales(); }

    // The approved sales in the open batch.
    size_t Approved() {
        size_t n = 0;
        for (const auto& r : Records()) n += LeftText(r[25], 1) == "A" ? 1 : 0;
        return n;
    }

    peers::FastClock fast_{10};
};

TEST_F(IsoAcceptance, SwipedSaleIsApprovedAndTheBatchGainsOneRecord) {
    Host({"approve"});
    StartOrFail("");
    const std::string answer = Request(Sale());
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    const auto requests = Received();
    ASSERT_EQ(requests.size(), 1u);
    const peers::IsoHostRequest& r = requests[0];
    EXPECT_EQ(r.check, "ok") << r.raw;
    EXPECT_EQ(r.header, "HEADER    ");
    EXPECT_EQ(r.mti, "0100");
    EXPECT_EQ(r.fields.count(2), 0u);
    EXPECT_EQ(r.fields.at(4), "000000007500");
    EXPECT_EQ(r.fields.at(22), "022");
    EXPECT_EQ(r.fields.at(35).rfind("4111111111111111=3012", 0), 0u) << r.raw;
    EXPECT_NE(answer.find("A" + r.fields.at(11).substr(1)), std::string::npos) << answer;
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][3], "75.00");
}

TEST_F(IsoAcceptance, DeclineAnswersNWithTheHostsText) {
    Host({"decline:51:INSUFFICIENT FUNDS"});
    StartOrFail("");
    const std::string answer = Request(Sale());
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_NE(answer.find("INSUFFICIENT FUNDS"), std::string::npos) << answer;
    EXPECT_EQ(Types(), (std::vector<std::string>{"0100"}));
    for (const auto& r : Records()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
}

TEST_F(IsoAcceptance, ReplyWithAnotherTraceNumberIsNotTheAnswer) {
    Host({"trace", "approve"});
    StartOrFail("");
    const std::string answer = Request(Sale());
    // The stray reply is not taken: the request goes again, and the reply
    // to the repeat answers the sale.
    EXPECT_EQ(Types(), (std::vector<std::string>{"0100", "0101"}));
    const auto requests = Received();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].fields.at(11), requests[0].fields.at(11));
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(IsoAcceptance, LostReplyIsFollowedByAReversal) {
    Host({"silent"});
    StartOrFail("");
    const std::string answer = Request(Sale());
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    const std::vector<std::string> types = Types();
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[0], "0100");
    bool reversed = false;
    for (const std::string& t : types) reversed = reversed || t == "0400";
    EXPECT_TRUE(reversed) << ::testing::PrintToString(types);
    for (const auto& r : Records()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
}

TEST_F(IsoAcceptance, ApprovedReversalOfALostSaleIsNoApproval) {
    Host({"silent", "silent", "approve"});
    StartOrFail("");
    const std::string answer = Request(Sale());
    EXPECT_EQ(LeftText(answer, 1), "N") << answer;
    EXPECT_EQ(Types(), (std::vector<std::string>{"0100", "0101", "0400"}));
    for (const auto& r : Records()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
}

TEST_F(IsoAcceptance, NetworkManagementIsAnsweredAndTheSaleGoesAgain) {
    Host({"netmgmt", "approve"});
    StartOrFail("");
    const std::string answer = Request(Sale());
    EXPECT_EQ(Types(), (std::vector<std::string>{"0100", "0800", "0100"}));
    const auto requests = Received();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].fields.count(3), 0u);
    EXPECT_EQ(requests[1].fields.at(25), "52");
    EXPECT_EQ(requests[1].fields.at(46), "99");
    EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
    EXPECT_EQ(Records().size(), 1u);
}

// The sequence number the host hands over in its network-management
// answer is kept in the merchant's file "S" and its batch letter. That file
// made unreadable: the sale does not go again under the numbering the host
// just replaced, it is refused with the file's answer and stands nowhere
// approved; put right, the next sale goes through network management and
// again, and the file keeps the host's number.
TEST_F(IsoAcceptance, ASequenceNumberTheFileCannotKeepRefusesTheSale) {
    Host({"netmgmt", "netmgmt", "approve"});
    StartOrFail("");
    const std::string counter =
        File(test::SeqFileName("S" + MidText(ProcFetch(MerchantLetters), 1, 1)));
    {
        test::DamagedCounter damaged(counter, test::CounterDamage::Directory);
        EXPECT_EQ(Request(Sale()), "N" + damaged.Answer());
        EXPECT_EQ(Types(), (std::vector<std::string>{"0100", "0800"}));
        EXPECT_EQ(Approved(), 0u);
    }
    EXPECT_EQ(LeftText(Request(Sale()), 1), "Y");
    EXPECT_EQ(Types(), (std::vector<std::string>{"0100", "0800", "0100", "0800", "0100"}));
    EXPECT_EQ(Approved(), 1u);
    // The host numbers its network-management answers from 501: the file
    // keeps the second number, and the sale's answer counts on from it.
    EXPECT_EQ(test::CounterCount(test::ReadFile(counter)), 503);
}

// A keyed sale of the demonstration's sale form, whose last field is the
// cardholder name: the program sends the name behind the account. The name
// leaves the account for its own field, is never read as an amount, and the
// host sees the sale's amount alone. Live against the card host, and in the
// demonstration mode whose answers come from the training generator.
TEST_F(IsoAcceptance, NameBehindTheAccountGoesToItsFieldAndTheSaleIsApproved) {
    struct Case {
        const char* account;  // request field 0 as the program sends it
        const char* name;     // the name field as the batch keeps it
    };
    const Case cases[] = {
        {"4111111111111111<CMN>ANN", "ANN"},
        {"4111111111111111<CMN>", ""},
        {"4111111111111111<CMN>ANN MARIE O NEILL", "ANN MARIE O NEILL"},
        {"4111111111111111", ""},
    };
    const char* const modes[] = {"", "-D"};
    for (const char* mode : modes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("mode \"") + mode + "\", account " + c.account);
            ResetEngineForTests();
            std::filesystem::remove(dir.file("host.log"));
            Host({"approve"});
            StartOrFail(mode);
            const std::string answer =
                Request(std::string("\"C1\",\"") + c.account + "\",\"3012\",\"75.00\"");
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            const auto requests = Received();
            if (std::string(mode).empty()) {
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_EQ(requests[0].check, "ok") << requests[0].raw;
                EXPECT_EQ(requests[0].fields.at(4), "000000007500") << requests[0].raw;
                EXPECT_EQ(requests[0].fields.at(2), "4111111111111111") << requests[0].raw;
            } else {
                EXPECT_TRUE(requests.empty());
            }
            const auto records = Records();
            ASSERT_FALSE(records.empty());
            const BatchValues& r = records.back();
            EXPECT_EQ(r[1], "4111111111111111");
            EXPECT_EQ(r[2], "3012");
            EXPECT_EQ(r[3], "75.00");
            EXPECT_EQ(r[6], c.name);
            EXPECT_EQ(LeftText(r[25], 1), "A") << r[25];
            host_.reset();
        }
    }
}

// A sale that drew no answer of its own is refused with the non-answer
// text, never with the response code of another message's reply: the
// approval of the reversal that followed it, or replies that carry another
// trace number.
TEST_F(IsoAcceptance, SaleWithoutAnAnswerOfItsOwnShowsTheNonAnswerText) {
    struct Case {
        const char* name;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"silent", {"silent"}},
        {"silent, reversal approved", {"silent", "silent", "approve"}},
        {"another trace number", {"trace"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        std::filesystem::remove(dir.file("host.log"));
        std::filesystem::remove(File("NORVALEV.000"));
        // Each case on a directory of its own: no reversal a case before
        // left in the journal goes to this case's host.
        std::filesystem::remove(File("NORVALEX.JNL"));
        Host(c.actions);
        StartOrFail("-XA");
        const std::string answer = Request(Sale());
        EXPECT_EQ(answer, "N" + MessageText(104)) << ::testing::PrintToString(Types());
        EXPECT_EQ(answer.find("Code:"), std::string::npos) << answer;
        EXPECT_EQ(Approved(), 0u);
        // The engine answers the next request.
        const std::string next = Request(Sale("25.00"));
        EXPECT_EQ(LeftText(next, 1), "Y") << next;
        host_.reset();
    }
}

// A reply that names another amount than the sale's, or comes under a type
// that does not answer the sale's, is no answer to the sale: it never
// approves, the sale goes again under its trace number, and when the host
// answers the repeat so too, the sale is reversed with its trace number and
// its amount. A partial approval (response code "10" for less) is refused
// and reversed at once, and the clerk reads what was approved; so is a "10"
// that names no amount (the part approved unknown). Nothing of
// it stands approved in the batch; the refused sale is kept as one record
// with the status "N". The right reply, on each letter, is the control.
// Letter I's replies are packed: an amount whose digits fall on the bytes of
// small letters is read as it came.
TEST_F(IsoAcceptance, ReplyForAnotherAmountOrTypeIsNoApproval) {
    struct Case {
        const char* name;
        const char* letter;  // A the default host, I the packed one, M the M/N/O/V one
        std::vector<std::string> actions;
        std::vector<std::string> types;  // every message the host received, in turn
        std::string answer;  // "Y": approved; empty: the non-answer text; else the whole answer
    };
    const std::map<std::string, std::string> dialects = {
        {"A", "default"}, {"I", "packed"}, {"M", "mnov-n3"}};
    const std::string partial = "NPARTIAL APPROVAL 37.50 REFUSED";
    // A "10" that names no amount approved a part nobody knows.
    const std::string partialOfNoAmount = "NPARTIAL APPROVAL REFUSED";
    const std::vector<std::string> repeatThenReverse = {"0100", "0101", "0400"};
    const Case cases[] = {
        {"right reply", "A", {"approve"}, {"0100"}, "Y"},
        {"reply without an amount", "A", {"approve:00:-"}, {"0100"}, "Y"},
        {"twice the amount",
         "A",
         {"approve:00:2", "approve:00:2", "approve"},
         repeatThenReverse,
         ""},
        {"half the amount",
         "A",
         {"approve:00:0.5", "approve:00:0.5", "approve"},
         repeatThenReverse,
         ""},
        {"partial approval of half", "A", {"approve:10:0.5", "approve"}, {"0100", "0400"}, partial},
        {"partial approval without an amount",
         "A",
         {"approve:10:-", "approve"},
         {"0100", "0400"},
         partialOfNoAmount},
        {"reversal reply to the sale",
         "A",
         {"type:0410", "type:0410", "approve"},
         repeatThenReverse,
         ""},
        {"the request's own type",
         "A",
         {"type:0100", "type:0100", "approve"},
         repeatThenReverse,
         ""},
        {"right reply, packed", "I", {"approve"}, {"0100"}, "Y"},
        {"partial approval of half, packed",
         "I",
         {"approve:10:0.5", "approve"},
         {"0100", "0400"},
         partial},
        {"partial approval without an amount, packed",
         "I",
         {"approve:10:-", "approve"},
         {"0100", "0400"},
         partialOfNoAmount},
        {"right reply, M", "M", {"approve"}, {"1100"}, "Y"},
        {"partial approval of half, M",
         "M",
         {"approve:10:0.5", "approve"},
         {"1100", "1400"},
         partial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        std::filesystem::remove(dir.file("host.log"));
        std::filesystem::remove(File("NORVALEV.000"));
        Letter(c.letter);
        Host(c.actions, dialects.at(c.letter));
        StartOrFail("-XA");
        const std::string answer = Request(Sale());
        EXPECT_EQ(Types(), c.types) << answer;
        const auto requests = Received();
        for (const peers::IsoHostRequest& r : requests) {
            // The repeat and the reversal are the sale's: its trace number
            // and its amount.
            EXPECT_EQ(r.fields.at(11), requests[0].fields.at(11)) << r.raw;
            EXPECT_EQ(r.fields.at(4), "000000007500") << r.raw;
        }
        const auto records = Records();
        ASSERT_EQ(records.size(), 1u) << answer;
        EXPECT_EQ(records[0][3], "75.00");
        if (c.answer == "Y") {
            EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
            ASSERT_FALSE(requests.empty());
            EXPECT_NE(answer.find("A" + requests[0].fields.at(11).substr(1)), std::string::npos)
                << answer;
            EXPECT_EQ(LeftText(records[0][25], 1), "A") << records[0][25];
        } else {
            EXPECT_EQ(answer, c.answer.empty() ? "N" + MessageText(104) : c.answer);
            EXPECT_EQ(records[0][25], "N");
        }
        host_.reset();
    }
}

// The characters of a value of the given length, printable and free of
// what the request line and its tags give a meaning to.
std::string PrivateData(size_t length) {
    static const std::string kCycle = "PRIVATE DATA 0123456789-./:;";
    std::string v;
    for (size_t i = 0; i < length; ++i) v += kCycle[i % kCycle.size()];
    return v;
}

std::string Hex(const std::string& bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// The private data field 48 (three length digits, up to 999 characters)
// from the "CMK" tag behind the account of the very first request of a
// process, the tag a field of the sale's form (a tag the form does not
// declare stays in the account, which is then refused as wider than its
// field), at lengths around every limit a length prefix has. The host reads
// the value whole behind its three digits as written. Where the reply still
// fits the longest block the line takes (1030 characters), the host echoes
// the value in its reply ahead of field 63, whose decline text the engine
// then answers with as the host sent it (a misread count would shift it);
// the codec's own peer test carries 999 characters both ways. An approval of
// the same sale is taken. One character more than three digits can count
// refuses the sale before anything is sent.
TEST_F(IsoAcceptance, PrivateDataOfEveryLengthGoesAndComesBackWhole) {
    struct Case {
        const char* action;
        const char* flag;
    };
    const Case actions[] = {{"approve", "Y"}, {"decline:05:REFUSED BEHIND PRIVATE DATA", "N"}};
    const size_t lengths[] = {0, 1, 99, 100, 127, 128, 800, 999, 1000};
    // The form's field is wider than the message's field can count, so that
    // the module's own refusal is what a value too long meets: the shipped
    // definition of the tag gives way to one without a width.
    std::string scr = test::ReadFile(File("NORVALEX.SCR"));
    const std::string shipped = "\"CMK\",\"Private data\",\"1\",\"-1\",\"255\",\"0\"";
    ASSERT_NE(scr.find(shipped), std::string::npos);
    scr.replace(scr.find(shipped), shipped.size(), "\"CMK\",\"Private data\",\"1\",\"0\",\"1024\",\"0\"");
    test::WriteFile(File("NORVALEX.SCR"), scr);
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    const std::string form = "\"A:C1 020000,ACT EXP AMT CVV ZIP CMN";
    ASSERT_NE(rec.find(form), std::string::npos);
    rec.insert(rec.find(form) + form.size(), " CMK");
    test::WriteFile(File("NORVALEX.REC"), rec);
    for (const size_t length : lengths) {
        for (const Case& c : actions) {
            SCOPED_TRACE(std::to_string(length) + " characters, " + c.action);
            ResetEngineForTests();
            std::filesystem::remove(dir.file("host.log"));
            std::filesystem::remove(File("NORVALEV.000"));
            // The echo rides on the action's name: "approve+48", "decline+48:05:...".
            std::string action = c.action;
            if (length < 999) action.insert(std::min(action.find(':'), action.size()), "+48");
            Host({action});
            StartOrFail("-XA");
            const std::string value = PrivateData(length);
            const std::string answer =
                Request("\"C1\",\"4111111111111111<CMK>" + value + "\",\"3012\",\"75.00\"");
            const auto requests = Received();
            if (length > 999) {
                EXPECT_EQ(answer, "N" + MessageText(717)) << test::ReadFile(File("NORVALEX.DBG"));
                EXPECT_TRUE(requests.empty()) << ::testing::PrintToString(Types());
                host_.reset();
                continue;
            }
            ASSERT_EQ(requests.size(), 1u) << answer;
            const peers::IsoHostRequest& r = requests[0];
            EXPECT_EQ(r.check, "ok") << r.raw;
            EXPECT_EQ(r.mti, "0100");
            EXPECT_EQ(r.fields.at(2), "4111111111111111") << r.raw;
            EXPECT_EQ(r.fields.at(4), "000000007500") << r.raw;
            if (length == 0) {
                EXPECT_EQ(r.fields.count(48), 0u) << r.raw;
            } else {
                EXPECT_EQ(r.fields.at(48), value) << r.raw;
                char count[4];
                std::snprintf(count, sizeof count, "%03zu", length);
                EXPECT_NE(r.raw.find(Hex(count + value)), std::string::npos) << r.raw;
            }
            EXPECT_EQ(LeftText(answer, 1), c.flag) << answer;
            if (std::string(c.flag) == "N") {
                EXPECT_EQ(answer, "NREFUSED BEHIND PRIVATE DATA") << answer;
            } else {
                EXPECT_NE(answer.find("A" + r.fields.at(11).substr(1)), std::string::npos) << answer;
                EXPECT_EQ(Approved(), 1u);
            }
            host_.reset();
        }
    }
}

// Bytes of every value, in lines short enough for the line reader: a
// definition file damaged past reading.
std::string BinaryDefinition() {
    std::string out;
    uint32_t x = 12345;
    for (int line = 0; line < 64; ++line) {
        for (int i = 0; i < 96; ++i) {
            x = x * 1103515245u + 12345u;
            const char c = static_cast<char>((x >> 16) & 0xFF);
            out += c == '\n' ? '\x7f' : c;
        }
        out += "\r\n";
    }
    return out;
}

// A definition file that cannot build a message type and bitmap (empty, or
// binary): the sale is refused at once with the file error and a log line,
// never sent, never repeated or reversed; the engine goes on answering.
TEST_F(IsoAcceptance, DamagedDefinitionRefusesTheSaleWithoutDialling) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {{"empty", ""}, {"binary", BinaryDefinition()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        std::filesystem::remove(dir.file("host.log"));
        std::filesystem::remove(File("NORVALEX.DBG"));
        test::WriteFile(File("ISO8583Q.TXT"), c.content);
        Letter("Q");
        Host({"approve"});
        StartOrFail("-XA");
        const std::string answer = Request(Sale());
        EXPECT_EQ(answer, "N" + MessageText(146));
        EXPECT_TRUE(Received().empty()) << ::testing::PrintToString(Types());
        const std::string log = test::ReadFile(File("NORVALEX.DBG"));
        EXPECT_NE(log.find("definition builds no message type and bitmap"), std::string::npos)
            << log;
        for (const auto& r : Records()) EXPECT_NE(LeftText(r[25], 1), "A") << r[25];
        // The engine goes on answering: the next sale the same way, at once.
        EXPECT_EQ(Request(Sale("80.00")), "N" + MessageText(146));
        EXPECT_TRUE(Received().empty());
        host_.reset();
    }
}

// Each shipped letter: the card host of its dialect reads the sale without
// error and approves it.
TEST_F(IsoAcceptance, EveryLetterIsReadByItsHost) {
    const std::pair<std::string, std::string> letters[] = {
        {"I", "packed"}, {"M", "mnov-n3"}, {"N", "mnov-an12"}, {"O", "mnov-an12"}, {"V", "mnov-n3"}};
    for (const auto& [letter, dialect] : letters) {
        SCOPED_TRACE(letter);
        ResetEngineForTests();
        Letter(letter);
        Host({"approve"}, dialect);
        StartOrFail("");
        const std::string answer = Request(Sale());
        EXPECT_EQ(LeftText(answer, 1), "Y") << answer;
        const auto requests = Received();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].check, "ok") << requests[0].raw;
        host_.reset();
        std::filesystem::remove(dir.file("host.log"));
    }
}

// An approved increase ("CI") of a pre-authorization keeps it one record in
// a batch whose date line ends in LF alone, as the start's rollover writes
// it (the records end in CR LF): the stored "C4" is given its new total in
// place, and no second "C4" is appended. The increase's own record follows
// it.
TEST_F(IsoAcceptance, AnIncreaseKeepsThePreAuthorizationOneRecordBehindARolledOverDateLine) {
    test::ReplaceLine(File("NORVALEX.REC"), 1,
                      "\"CREDIT\",\"C^\"\r\n\"I1\",\"A:CI 010000,ACT EXP AMT\"");
    Host({"approve"});
    StartOrFail("");
    const std::string batch = File("NORVALEV.000");
    const std::string text = test::ReadFile(batch);
    ASSERT_EQ(text.substr(0, text.find('\n') + 1).find('\r'), std::string::npos) << text;
    const std::string stored = Request("\"C4\",\"4111111111111111\",\"3012\",\"125.00\"");
    ASSERT_EQ(LeftText(stored, 1), "Y") << stored;
    const std::string raised = Request("\"CI\",\"4111111111111111\",\"3012\",\"112.50\"");
    ASSERT_EQ(LeftText(raised, 1), "Y") << raised;
    std::vector<std::string> records;
    BatchFileReader reader("NORVALEV.000", batch);
    BatchValues v;
    reader.Next(v, false);  // the date line
    while (reader.Next(v, true))
        if (v.size() > 25) records.push_back(v[0] + " " + v[3] + " " + v[25]);
    EXPECT_EQ(records, (std::vector<std::string>{"C4 237.50 A23750~12500~23750",
                                                 "CI 112.50 C11250~12500~23750"}))
        << test::ReadFile(batch);
    EXPECT_EQ(test::ReadFile(batch).substr(0, text.find('\n') + 1),
              text.substr(0, text.find('\n') + 1));
}

}  // namespace
