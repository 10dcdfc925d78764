// Shared set-up of the tests of the G/Z and H modules: the family's engine
// fixture with a G, Z or H merchant in place, the code mapping of the sales
// and refunds, and helpers that run the modules' operations in the order
// the host exchange runs them.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/retry_question.h"
#include "hosts_iso8583/iso_host_test_support.h"
#include "support/file_contents.h"
#include "txn/card_parse.h"

namespace test {

// Section-2 setup items: merchant number (1-10), network identifier
// (11-13), floor limit of G (21-25), currency (28-30), merchant category
// (36-39), then G's online-totals letter and the variant letter; H keeps its
// floor limit in the five characters before the letter.
inline std::string SetupG(char online = 'N', char letter = 'G') {
    return std::string("1234567890") + "123" + "45" + "ABCDE" + "00050" + "XX" + "978" + "ABCDE" +
           "5411" + online + letter;
}
inline std::string SetupH(const std::string& floor = "00050") {
    return std::string("1234567890") + "280" + "45" + "ABCDE" + "00000" + "XX" + "978" + "ABCDE" +
           "5411" + floor + "H";
}
inline const std::string kTerminalSetup = "TERM0001MERCHANT0000001";

// A card range record (128 characters) with the H floor limit in whole
// units at 118-122 and the count limit at 123-125.
inline std::string RangeRecord(const std::string& floor, const std::string& count) {
    std::string r(128, ' ');
    r.replace(117, floor.size(), floor);
    r.replace(122, count.size(), count);
    return r;
}

class GhTest : public IsoHostTest {
  public:
    void SetUp() override {
        IsoHostTest::SetUp();
        using namespace nvx;
        ProcStore("C", MerchantLetters);
        ProcStore("NORVALEX", BatchBase);
        ProcStore("Y", YesLetter);
        ProcStore("..", DecimalChar);
        // The host's code for each transaction code of processor "^" and "z".
        std::string map;
        for (char p : {'^', 'z'}) {
            for (const auto& [code, body] :
                 std::vector<std::pair<std::string, std::string>>{{"C1", "020000"},
                                                                  {"C2", "020000"},
                                                                  {"C3", "022000"},
                                                                  {"C5", "020000"},
                                                                  {"CR", "022000"},
                                                                  {"Ce", "080000"},
                                                                  {"Ct", "050000"},
                                                                  {"ST", "050000"}})
                map += "|" + code + std::string(1, p) + body + "\x01";
        }
        ProcStore(map, TxCodeMap);
    }

    void MerchantG(char online = 'N', char letter = 'G') {
        Merchant(0, '^', SetupG(online, letter), kTerminalSetup);
    }
    void MerchantH(const std::string& floor = "00050", char processor = '^') {
        Merchant(0, processor, SetupH(floor), kTerminalSetup);
    }

    // The request before the host exchange's field loop: a keyed sale of
    // amount (in hundredths) on the Visa test card.
    void KeyedSale(const std::string& code = "C1", const std::string& amount = "1000",
                   const std::string& account = "4111111111111111") {
        using namespace nvx;
        const std::string shown = amount.size() > 2 ? amount.substr(0, amount.size() - 2) + "." +
                                                          amount.substr(amount.size() - 2)
                                                    : "0." + amount;
        Request(code, {"", account, "2512", shown});
        ProcStore(TxCodeMapping(0, 0), MessageBody);
        ProcStoreNum(1, AccountField);
        ProcStoreNum(2, ExpiryField);
        ProcStoreNum(3, AmountField);
        ProcStoreNum(-1, Amount2Field);
        ProcStoreNum(-1, ExtraAmountField);
        ProcStore(amount, TxnAmount);
        ProcStore("", TxnAmount2);
        ProcStoreNum(code == "C3" || code == "CR" ? 4 : 1, TxnType);
        ProcStoreNum(0, CardParseResult);
        ProcStoreNum(1, PaymentType);
        ProcStore("", Track2Text);
        ProcStore("", TrackExtraText);
        ProcStore("000045", SequenceNumber);
        ProcStore("7", SettleBatchRef);
        ProcStore("", ResponseText);
        ProcStoreNum(0, ReverseStore);
        ProcStoreNum(0, SettleFlag);
    }

    // A card swiped at the counter: its tracks kept in the expiry field after
    // the date, as the request carries them, and parsed into the slots.
    void Swipe(const std::string& track2, const std::string& track3 = "") {
        using namespace nvx;
        std::string data = ";" + track2 + "?";
        if (!track3.empty()) data += ";" + track3 + "?";
        PutField("2512" + data, ProcFetchNum(ExpiryField));
        std::string text;
        int32_t mode = -2;
        ParseSwipe(text, mode);
        ProcStoreNum(-1, CardParseResult);
        ASSERT_EQ(ProcFetch(Track2Text), track2);
        ASSERT_EQ(ProcFetch(TrackExtraText), track3);
    }

    // An approved-offline sale of a domestic debit card, as a local answer
    // goes: the request built, the simulated reply of operation 4 taken as
    // the host's, the reply analysed and the exchange ended (operation 45),
    // which leaves no reversal copy: no journal holds a message of it.
    void OfflineSale(const std::string& amount) {
        using namespace nvx;
        KeyedSale("C1", amount);
        Swipe("5612000000000009=25121011234567890");
        ASSERT_EQ(Op(7), "");
        Build();
        ProcStoreNum(-1, AuthOK);
        ProcStore(MessageText(56), AnswerText);
        ProcStore(Op(4), ResponseText);
        ProcStoreNum(0, EscTimeoutClass);
        ProcStoreNum(-1, AuthorizeOKStore);
        Op(20);
        ASSERT_EQ(Op(9), "");
        Op(45);
        ASSERT_EQ(ReadFile(dir.file("NORVALEX.REV")), "");
    }

    // One pass of the host exchange around a reply: the message is built,
    // checked before sending (operation 43), the reply is set as the link
    // leaves it (text form), then operations 29, 2, 20 and 9. An empty reply
    // is no reply.
    struct Pass {
        std::string sent;  // the message built
        std::string op43;  // operation 43's answer
        std::string flag;  // operation 2
        std::string op20;  // operation 20
        std::string next;  // operation 9
    };
    using Answer = std::function<std::string(const std::string& sent)>;
    Pass Exchange(const Answer& answer) {
        using namespace nvx;
        Pass p;
        p.sent = Build();
        p.op43 = Op(43);
        // A request refused at the counter never goes on the line.
        const bool refused = LeftText(p.op43, 1) == "0";
        const std::string reply =
            answer && !refused ? answer(ProcFetch(HostRecord)) : std::string();
        if (refused)
            ProcStore(MidTextFrom(p.op43, 2), ResponseText);
        else
            ProcStore(reply.empty() ? MessageText(104) : reply, ResponseText);
        ProcStoreNum(reply.empty() && !refused ? 2 : 0, EscTimeoutClass);
        Op(29);
        // The host exchange classes the reply text again after the check.
        int32_t replyClass = refused ? 0 : -1;
        ClassifyEscTimeout(replyClass);
        p.flag = Op(2);
        ProcStoreNum(TextToNum(p.flag), AuthOK);
        ProcStoreNum(TextToNum(p.flag), AuthorizeOKStore);
        ProcStoreNum(reply.empty() && !refused ? -1 : 0, ReverseStore);
        p.op20 = Op(20);
        p.next = Op(9);
        return p;
    }
    // The host's answer with a response code, and no answer at all.
    Answer Code(const std::string& code, const Fields& more = {}) {
        return [this, code, more](const std::string& sent) {
            Fields f = more;
            f[39] = code;
            return AnswerTo(sent, f);
        };
    }
    Answer Silence() { return nullptr; }

    // A reply to a message: its type raised by ten and the fields given.
    std::string AnswerTo(const std::string& msg, const Fields& changes) {
        std::string type = Field(msg, 0);
        type[2] = static_cast<char>(type[2] + 1);
        Fields all = changes;
        all[0] = type;
        return Reply(msg, all);
    }
};

}  // namespace test
