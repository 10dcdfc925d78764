// What the family's modules make of a reply: the approval flag, the answer
// text, the simulated reply of training mode, the follow-up message and the
// reversal step, for the default host (letter A) and the M/N/O/V host
// (letter M). Replies are made from the request as a host would answer it.
#include <fstream>
#include <functional>

#include "hosts/iso8583/iso_family.h"
#include "hosts_iso8583/iso_host_test_support.h"
#include "setup/setup.h"

namespace {

using namespace nvx;

// The first eight characters are the terminal and the other fifteen the merchant identifier: a
// request built with this text carries TERM0001 in field 41 and MERCHANT0000001 in field 42. The
// rows that answer with TERM0002 or OTHER count on being different from these.
const std::string kReplyEvaluationTerminal = "TERM0001MERCHANT0000001";

// One row of the table: arrange leaves a request and a reply in the shared Proc values, then
// operation op runs once and its whole result text must equal expected. The match is exact, so the
// approval flag has to be given as two characters, "-1" or " 0" with its leading blank.
struct ReplyCase {
    std::string name;
    std::string letter;  // A (default module) or M (M/N/O/V module)
    // Runs after the merchant is set up and AuthOK is 0; a row that needs another AuthOK has to
    // store it itself.
    std::function<void(test::IsoHostTest&)> arrange;
    // 2 gives the approval flag, 3 the answer text, 9 the message code of the follow-up (empty for
    // none) and 20 the reversal step ("~" or empty).
    int op;
    std::string expected;  // ResultText
};

// googletest finds this by argument-dependent lookup and prints it beside a failing row. The suite
// gives no name generator, so the test names end in the row's number and the readable name comes
// from here.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.letter << " " << c.name; }

// The request of the message code, sent, and the reply the host gave: the
// request with the reply's type and the given fields.
void Exchange(test::IsoHostTest& t, const std::string& body, test::Fields changes) {
    t.Sale(body);
    std::string sent = t.Build();
    std::string entry = t.Field(sent, 0);
    // A row that sets field 0 itself keeps its own type. The map is taken by value, so adding the
    // type here leaves the caller's fields as they were.
    if (!changes.count(0)) {
        // Raises the third digit of the type by one: 12345678900100 becomes 12345678900110, and
        // 1100 becomes 1110. Counting from the end works with and without a header in front. The
        // last digit stays, so the repeat 0101 gets 0111. The entry must hold at least two
        // characters.
        entry[entry.size() - 2] = static_cast<char>(entry[entry.size() - 2] + 1);
        changes[0] = entry;
    }
    // The reply starts from the message just sent, so trace number, terminal and amount match the
    // request unless a row changes them.
    ProcStore(t.Reply(sent, changes), ResponseText);
}

// Under the setup used here the body 020000 goes out as type 0100, or 1100 for letter M. That is
// why the follow-up rows expect 010100 and 110100 as the code of the repeat.
void Answer(test::IsoHostTest& t, const test::Fields& changes) { Exchange(t, "020000", changes); }

// A reply as its own text, shorter than a message.
void Text(const std::string& text) { ProcStore(text, ResponseText); }

// The codes that operation 9 gives are a four-digit type and "00". For letter A a sale that stays
// unanswered goes through 0100, 0101, 0400 and 0401 and then ends; the four time-out rows each
// check one step of that chain.
const ReplyCase kReplyEvaluationCases[] = {
    // Approval flag.
    {"ShortReplyGivesTheOutcomeInHand", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {});
         // Nineteen characters are too few for a message, so operation 2 has nothing to judge and
         // gives back the AuthOK stored in the next line.
         Text("NO ANSWER 12345678A");
         ProcStoreNum(-1, AuthOK);
     },
     2, "-1"},
    {"Code00Approves", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {38, "AB1234"}});
     },
     2, "-1"},
    {"Code10Approves", "M",
     [](test::IsoHostTest& t) {
         // The amount comes back as asked, so code 10 is a full approval here. The same code with
         // 5.00 in field 4 is refused further down.
         Answer(t, {{39, "10"}});
     },
     2, "-1"},
    {"Code05Declines", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "05"}});
     },
     2, " 0"},
    {"MissingCodeDeclines", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{38, "AB1234"}});
         // An approval already in hand must not survive a reply of full length without field 39,
         // in contrast to the short reply of the first row.
         ProcStoreNum(-1, AuthOK);
     },
     2, " 0"},
    {"NulInTheReplyDoesNotApprove", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "05"}});
         std::string reply = ProcFetch(ResponseText);
         // Position 21 lies behind the fourteen-character type entry, among the hex digits of the
         // bitmap, so the zero byte stands before the field values. The reply was a decline and
         // must not turn into an approval when it is cut or misread there.
         reply[21] = '\0';
         Text(reply);
     },
     2, " 0"},
    {"NulCodeDoesNotApprove", "M",
     [](test::IsoHostTest& t) {
         // Built with a length, because a literal "\0\0" would end at its first zero and give an
         // empty field instead of two zero bytes.
         Answer(t, {{39, std::string(2, '\0')}});
     },
     2, " 0"},
    {"AnotherTraceNumberIsNoApproval", "A",
     [](test::IsoHostTest& t) {
         // The request carries trace number 000123, so a reply one higher belongs to another
         // request and its code 00 does not count.
         Answer(t, {{39, "00"}, {11, "000124"}});
     },
     2, " 0"},
    {"AnotherTerminalIsNoApproval", "M",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {41, "TERM0002"}});
     },
     2, " 0"},
    {"ReversalOfALostSaleNeverApproves", "A",
     [](test::IsoHostTest& t) {
         // Code 00 here means that the host accepts the reversal, not the sale, so the flag stays
         // 0. With TxnType 5 the same message pair is the transaction itself and approves, as the
         // void row shows.
         Exchange(t, "040000", {{39, "00"}});
     },
     2, " 0"},
    {"ReversalOfALostSaleNeverApprovesMnov", "M",
     [](test::IsoHostTest& t) {
         Exchange(t, "040000", {{39, "00"}});
     },
     2, " 0"},
    // A reply answers the request only for the amount asked (the sale's
    // 10.00); a partial approval for less is no approval either.
    {"TwiceTheAmountIsNoApproval", "A",
     [](test::IsoHostTest& t) {
         // Field 4 counts in hundredths: 10.00 is sent as 000000001000, and this reply names
         // 20.00.
         Answer(t, {{39, "00"}, {4, "000000002000"}});
     },
     2, " 0"},
    {"HalfTheAmountIsNoApproval", "M",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {4, "000000000500"}});
     },
     2, " 0"},
    {"PartialApprovalForLessIsNoApproval", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "10"}, {4, "000000000500"}});
     },
     2, " 0"},
    {"ReversalTypeToASaleIsNoApproval", "A",
     [](test::IsoHostTest& t) {
         // Header and third digit are those of a proper reply, but the second digit is 4 where the
         // request 0100 has 1: another class of message.
         Answer(t, {{39, "00"}, {0, "12345678900410"}});
     },
     2, " 0"},
    {"ReplyOfAnotherVersionIsNoApproval", "M",
     [](test::IsoHostTest& t) {
         // Letter M sends 1100, so 0110 differs from the expected 1110 in the first digit, the
         // version.
         Answer(t, {{39, "00"}, {0, "0110"}});
     },
     2, " 0"},
    {"VoidSentAsReversalApproves", "A",
     [](test::IsoHostTest& t) {
         // TxnType is 5 both while the request is built and when the reply is judged; the second
         // store after Exchange holds whatever Sale has left there.
         ProcStoreNum(5, TxnType);
         Exchange(t, "040000", {{39, "00"}});
         ProcStoreNum(5, TxnType);
     },
     2, "-1"},
    // Answer text.
    {"PartialApprovalShowsWhatWasApproved", "A",
     [](test::IsoHostTest& t) {
         // The amount in the text comes from field 4 of the reply, 000000000550, shown as 5.50,
         // and not from the 10.00 of the sale. The approval code AB1234 must not show.
         ProcStore("..", DecimalChar);
         Answer(t, {{39, "10"}, {4, "000000000550"}, {38, "AB1234"}});
     },
     3, "PARTIAL APPROVAL 5.50 REFUSED"},
    {"ShortReplyIsTheAnswer", "A", [](test::IsoHostTest& t) { Answer(t, {}), Text("NO ANSWER"); },
     3, "NO ANSWER"},
    {"DeclineShowsTheHostText", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "05"}, {63, "INSUFFICIENT FUNDS"}});
     },
     3, "INSUFFICIENT FUNDS"},
    {"DeclineWithoutTextShowsTheCode", "M",
     [](test::IsoHostTest& t) {
         // With no text from the host, the answer is made from field 39.
         Answer(t, {{39, "51"}});
     },
     3, "Code: 51"},
    {"ApprovalShowsTheCode", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {38, "AB1234"}});
         // Operation 3 relies on the outcome in AuthOK, which a caller stores from operation 2.
         // These rows skip operation 2 and store it by hand.
         ProcStoreNum(-1, AuthOK);
     },
     3, "AB1234"},
    {"ApprovalWithoutCode", "M",
     [](test::IsoHostTest& t) {
         // Without field 38 the expected text begins with six blanks, the width of an approval
         // code such as AB1234, and the code from field 39 follows.
         Answer(t, {{39, "00"}});
         ProcStoreNum(-1, AuthOK);
     },
     3, "      Code: 00"},
    {"NetworkManagementShowsTheHostClock", "A",
     [](test::IsoHostTest& t) {
         // Field 13 appears as the result and field 12 as the time. Both differ from the 0305 and
         // 140709 that a sale of these tests carries, so they must come from the reply.
         Exchange(t, "080000", {{39, "00"}, {12, "235959"}, {13, "1231"}});
     },
     3, "Network management - Result: 1231, Time: 235959"},
    {"ReplyToAnotherRequestIsNoAnswer", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "05"}, {63, "DECLINED"}, {11, "999999"}});
     },
     3, "NO ANSWER"},
    {"ReversalReplyIsNoAnswerOfTheSale", "M",
     [](test::IsoHostTest& t) {
         // Even with AuthOK at -1 the code XY9876 must not show as the approval of the sale, since
         // it came with the reply to a reversal.
         Exchange(t, "040000", {{39, "00"}, {38, "XY9876"}});
         ProcStoreNum(-1, AuthOK);
     },
     3, "NO ANSWER"},
    // Follow-up message.
    {"TimeOutRepeatsTheRequest", "A",
     [](test::IsoHostTest& t) {
         Exchange(t, "020000", {});
         Text("NO ANSWER");
         // EscTimeoutClass 2 marks a time-out. The request 0100 is then sent once more as 0101.
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, "010100"},
    {"TimeOutOfTheRepeatReverses", "A",
     [](test::IsoHostTest& t) {
         // The message in hand is already the repeat 0101, so the next step is the reversal 0400
         // and not another repeat.
         Exchange(t, "010100", {});
         Text("NO ANSWER");
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, "040000"},
    {"TimeOutOfTheReversalRepeatsIt", "A",
     [](test::IsoHostTest& t) {
         Exchange(t, "040000", {});
         Text("NO ANSWER");
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, "040100"},
    {"RepeatedReversalIsGivenUp", "A",
     [](test::IsoHostTest& t) {
         // 0401 is the end of the chain: the empty result stops the exchange instead of repeating
         // the reversal without end.
         Exchange(t, "040100", {});
         Text("NO ANSWER");
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, ""},
    {"OperatorCancelEndsTheExchange", "A",
     [](test::IsoHostTest& t) {
         Exchange(t, "020000", {});
         Text("CANCELLED BY OPERATOR");
         // A class of -1 stands for the operator's cancel. The same unanswered sale with class 2
         // would be repeated.
         ProcStoreNum(-1, EscTimeoutClass);
     },
     9, ""},
    {"RepeatedNetworkManagementIsGivenUp", "A",
     [](test::IsoHostTest& t) {
         // Network management has a repeat but no reversal: 0800 leads to 0801, and 0801 to
         // nothing.
         Exchange(t, "080100", {});
         Text("NO ANSWER");
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, ""},
    {"NetworkManagementIsRepeated", "A",
     [](test::IsoHostTest& t) {
         Exchange(t, "080000", {});
         Text("NO ANSWER");
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, "080100"},
    {"Code06AsksForNetworkManagement", "A",
     [](test::IsoHostTest& t) {
         // The reply does match the request, yet code 06 asks for a message 0800 before anything
         // else.
         Answer(t, {{39, "06"}});
     },
     9, "080000"},
    {"AnsweredRequestEnds", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}});
     },
     9, ""},
    {"PendingReversalRepeats", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}});
         // The reply is a matching approval that would end the exchange, but a ReverseStore of -1
         // overrides it and the request is repeated.
         ProcStoreNum(-1, ReverseStore);
     },
     9, "010100"},
    {"OtherMerchantIdentifierRepeats", "A",
     [](test::IsoHostTest& t) {
         // The request holds MERCHANT0000001 in field 42. A reply that does not match is treated
         // like none at all, so the request is repeated just as after a time-out.
         Answer(t, {{39, "00"}, {42, "OTHER"}});
     },
     9, "010100"},
    {"OtherTraceNumberRepeats", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {11, "000999"}});
     },
     9, "010100"},
    {"AnotherAmountRepeats", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {4, "000000002000"}});
     },
     9, "010100"},
    {"ReversalTypeToASaleRepeats", "A",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {0, "12345678900410"}});
     },
     9, "010100"},
    {"PartialApprovalIsReversedAtOnce", "A",
     [](test::IsoHostTest& t) {
         // This reply does answer the request, so there is nothing to repeat: the 5.00 the host
         // has approved is taken back with 0400 straight away. Code 00 with a wrong amount gives
         // the repeat 0101 instead.
         Answer(t, {{39, "10"}, {4, "000000000500"}});
     },
     9, "040000"},
    {"PartialApprovalOfTheRepeatIsReversed", "A",
     [](test::IsoHostTest& t) {
         Exchange(t, "010100", {{39, "10"}, {4, "000000000500"}});
     },
     9, "040000"},
    {"PartialApprovalAboveTheAmountRepeats", "A",
     [](test::IsoHostTest& t) {
         // Code 10 counts as a partial approval for less than the amount asked. 20.00 against
         // 10.00 is a mismatch and gives the repeat, not the reversal.
         Answer(t, {{39, "10"}, {4, "000000002000"}});
     },
     9, "010100"},
    {"PartialApprovalOfAVoidIsGivenUpAsAnyOtherReply", "A",
     [](test::IsoHostTest& t) {
         // The void is itself sent as 0400, so a partial approval of it does not start a new
         // reversal. It goes on to the repeat of the reversal, 0401.
         ProcStoreNum(5, TxnType);
         Exchange(t, "040000", {{39, "10"}, {4, "000000000500"}});
         ProcStoreNum(5, TxnType);
     },
     9, "040100"},
    {"MnovPartialApprovalIsReversedAtOnce", "M",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "10"}, {4, "000000000500"}});
     },
     9, "040000"},
    {"MnovAnotherAmountRepeats", "M",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {4, "000000002000"}});
     },
     9, "110100"},
    {"MnovTimeOutRepeats", "M",
     [](test::IsoHostTest& t) {
         Exchange(t, "020000", {});
         Text("NO ANSWER");
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, "110100"},
    {"MnovTimeOutOfTheRepeatReverses", "M",
     [](test::IsoHostTest& t) {
         // For letter M the repeat has the code 110100, but the reversal has 040000 just as for
         // letter A.
         Exchange(t, "010100", {});
         Text("NO ANSWER");
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, "040000"},
    {"MnovRepeatedReversalIsGivenUp", "M",
     [](test::IsoHostTest& t) {
         Exchange(t, "040100", {});
         Text("NO ANSWER");
         ProcStoreNum(2, EscTimeoutClass);
     },
     9, ""},
    {"MnovCode06AsksForNetworkManagement", "M",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "06"}});
     },
     9, "080000"},
    {"MnovOtherTraceNumberRepeats", "M",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}, {11, "000999"}});
     },
     9, "110100"},
    // Reversal step.
    {"ReversalStepOnCode06", "A",
     [](test::IsoHostTest& t) {
         // Operation 20 answers "~" when a reversal step is due. Code 06, a pending ReverseStore
         // and a reversal in hand each lead to it.
         Answer(t, {{39, "06"}});
     },
     20, "~"},
    {"ReversalStepWhenPending", "M",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}});
         ProcStoreNum(-1, ReverseStore);
     },
     20, "~"},
    {"ReversalStepForAReversal", "A",
     [](test::IsoHostTest& t) {
         Exchange(t, "040000", {{39, "00"}});
     },
     20, "~"},
    {"NoReversalStepForAVoid", "A",
     [](test::IsoHostTest& t) {
         Exchange(t, "040000", {{39, "00"}});
         // The messages are those of the row before; TxnType 5 alone makes the difference, since a
         // void sent as 0400 is no reversal of a lost sale.
         ProcStoreNum(5, TxnType);
     },
     20, ""},
    {"NoReversalStepForAnApproval", "M",
     [](test::IsoHostTest& t) {
         Answer(t, {{39, "00"}});
     },
     20, ""},
};

class Reply : public test::IsoHostTest, public ::testing::WithParamInterface<ReplyCase> {};

// The order counts: the merchant selects the module by the last letter of its setup, AuthOK starts
// at 0 so that an approval has to come from the row's reply or its own store, and then the row
// arranges its state. The operation runs last.
TEST_P(Reply, Evaluates) {
    const ReplyCase& c = GetParam();
    Merchant(0, '^', "1234567890001020000N" + c.letter, kReplyEvaluationTerminal);
    ProcStoreNum(0, AuthOK);
    c.arrange(*this);
    EXPECT_EQ(Op(c.op), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Default, Reply, ::testing::ValuesIn(kReplyEvaluationCases));

class ReplyEffects : public test::IsoHostTest {};

// A reply that answers another request is dropped before the repeat.
TEST_F(ReplyEffects, MismatchEmptiesTheResponse) {
    // The first answer has the wrong trace number and operation 9 must empty ResponseText. The
    // second matches and must still be there afterwards, which shows that the emptying hangs on
    // the mismatch and not on operation 9 itself.
    for (const std::string letter : {"A", "M"}) {
        Merchant(0, '^', "1234567890001020000N" + letter, kReplyEvaluationTerminal);
        Answer(*this, {{39, "00"}, {11, "000999"}});
        Op(9);
        EXPECT_EQ(ProcFetch(ResponseText), "") << letter;
        Answer(*this, {{39, "00"}});
        Op(9);
        EXPECT_NE(ProcFetch(ResponseText), "") << letter;
    }
}

// A definition that builds no message type and bitmap: operation 43 refuses
// the request before anything is sent, and the follow-up after it builds
// nothing, whatever the exchange reports; a sound definition sends.
TEST_F(ReplyEffects, DamagedDefinitionRefusesAndBuildsNoFollowUp) {
    struct Case {
        const char* letter;  // O: the M/N/O/V module; the others the default module
        // A null pointer leaves the definition file as it is, while "" writes an empty file; the
        // test below therefore asks for the pointer and not for the text.
        const char* definition;
        bool refused;
    };
    // J has no entries, K a message type but no bitmap, and L has both but declares the type as
    // two characters where a type needs four. A is the sound definition for comparison.
    const Case cases[] = {
        {"J", "", true},
        {"K", "\"-1\",\"MTI\",\"n4\"\n\"11\",\"Trace\",\"n6\"\n", true},
        {"L", "\"-1\",\"MTI\",\"a2\"\n\"0\",\"Bitmap\",\"b8\"\n\"11\",\"Trace\",\"n6\"\n", true},
        {"O", "\x01\x02,\xff\n,,\n\"\n", true},
        {"A", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        if (c.definition) {
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before Merchant sets the module up. Binary mode writes the bytes unchanged.
            std::ofstream(dir.file(std::string("ISO8583") + c.letter + ".TXT"), std::ios::binary)
                << c.definition;
        }
        Merchant(0, '^', std::string("1234567890001020000N") + c.letter, kReplyEvaluationTerminal);
        Sale("020000");
        ProcStore(Build(), HostRecord);
        // A refusal is "0" followed by the message text; an empty result lets the request go out.
        EXPECT_EQ(Op(43), c.refused ? "0" + MessageText(146) : "");
        if (!c.refused) continue;
        EXPECT_NE(LogText().find("definition builds no message type and bitmap"),
                  std::string::npos);
        // With a sound definition class 2 would give the repeat 010100. Here both values must give
        // nothing, because there is no type to derive a follow-up from.
        for (const int timeOut : {2, 0}) {
            Text("NO ANSWER");
            ProcStoreNum(timeOut, EscTimeoutClass);
            EXPECT_EQ(Op(9), "") << timeOut;
        }
    }
}

// The private field 48 ("lll", declared up to 999 characters) from the
// request's "CMK" tag: up to 999 characters it goes into the message whole;
// one character more is refused and logged, and operation 43 refuses the
// request rather than let the message go without it. The next build starts
// clean.
TEST_F(ReplyEffects, ValueLongerThanItsFieldRefusesTheRequest) {
    Merchant(0, '^', "1234567890001020000NA", kReplyEvaluationTerminal);
    // 999 is the most that a three-digit length prefix can state, and 1000 is one too many. The
    // single character comes last to show that the refusal does not carry over into the next
    // build.
    const size_t lengths[] = {127, 128, 999, 1000, 1};
    for (const size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string value;
        for (size_t i = 0; i < length; ++i) value += "PRIVATE DATA "[i % 13];
        // A value that would end in a blank, as with a length of 8 or 13, ends in X instead, so
        // the comparison does not depend on how trailing blanks are treated.
        if (value.back() == ' ') value.back() = 'X';
        Sale("020000");
        ProcStore("<CMK>" + value, RequestField0);
        // Taken before Build, so that the search further down sees the lines logged from this
        // round on and not those of an earlier one.
        const size_t logBefore = LogText().size();
        const std::string sent = Build();
        ProcStore(sent, HostRecord);
        if (length <= 999) {
            EXPECT_EQ(Field(sent, 48), value);
            EXPECT_EQ(Op(43), "");
        } else {
            EXPECT_EQ(Field(sent, 48), "");
            EXPECT_EQ(Op(43), "0" + MessageText(717));
            const std::string logged = LogText().substr(logBefore);
            EXPECT_NE(logged.find("field 48: 1000 characters refused"), std::string::npos)
                << logged;
            EXPECT_NE(logged.find("field 48 does not fit its length prefix: request refused"),
                      std::string::npos)
                << logged;
        }
    }
}

// A reply's type answers the request's only in the same version and class
// with the function one higher.
TEST(FollowUp, ReplyTypeAnswersTheRequestType) {
    struct Case {
        const char* request;
        const char* reply;
        bool answers;
    };
    // The last digit of the reply does not matter (0100 and 0111 match), and 9 does not wrap round
    // to 0 (0190 and 0100 do not). A request type that is not four digits, such as "" or TOTALS,
    // cannot be compared and takes the reply as its answer; an empty or non-numeric reply to a
    // proper type is no answer.
    const Case cases[] = {
        {"0100", "0110", true},  {"0101", "0110", true},   {"0200", "0210", true},
        {"0400", "0410", true},  {"0401", "0410", true},   {"0800", "0810", true},
        {"1100", "1110", true},  {"0120", "0130", true},   {"0100", "0111", true},
        {"0100", "0410", false}, {"0100", "0210", false},  {"0100", "1110", false},
        {"0100", "0100", false}, {"0100", "0120", false},  {"0110", "0110", false},
        {"0190", "0100", false}, {"0100", "", false},      {"0100", "01a0", false},
        {"", "0110", true},      {"TOTALS", "0510", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nvx::iso::TypeAnswersType(c.request, c.reply), c.answers)
            << c.request << " " << c.reply;
}

TEST(FollowUp, TypesThatAreNotFourDigitsHaveNoRepeatOrReversal) {
    struct Case {
        const char* type;
        const char* followUp;
    };
    // A last digit of 0 gives the same type ending in 1, and 0101 gives the reversal. 0401 is a
    // proper type but has nothing after it.
    const Case cases[] = {{"", ""},           {"1", ""},    {"01", ""},
                          {"010", ""},        {"01a0", ""}, {"0100", "010100"},
                          {"0101", "040000"}, {"0401", ""}, {"1100", "110100"}};
    for (const Case& c : cases) EXPECT_EQ(nvx::iso::RepeatOrReversal(c.type), c.followUp) << c.type;
}

// A partial approval refused is the request's answer while its reversal
// (and the repeat of the reversal) goes and comes back, even once the
// record is emptied at the end of the exchange; a message of another
// request, or the next request's preparation, ends it.
TEST_F(ReplyEffects, RefusedPartialApprovalIsTheAnswerThroughItsReversal) {
    struct Case {
        const char* name;
        const char* nextBody;  // the message sent after the reversal; empty: none
        int op;                // the operation that comes then; 0: none
        bool stays;
    };
    // Operation 43 comes before a message is sent and 44 prepares the next request. A repeat of
    // the reversal, 040100, keeps the refused approval as the answer; a new sale passed to 43 ends
    // it.
    const Case cases[] = {
        {"reversal answered", "", 0, true},
        {"reversal repeated", "040100", 43, true},
        {"next request prepared", "", 44, false},
        {"message of another request", "020000", 43, false},
    };
    for (const std::string letter : {"A", "M"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(letter + " " + c.name);
            Merchant(0, '^', "1234567890001020000N" + letter, kReplyEvaluationTerminal);
            ProcStore("..", DecimalChar);
            Answer(*this, {{39, "10"}, {4, "000000000750"}});
            // An assertion that stops the test, because the following steps make sense only if the
            // reversal is what comes next.
            ASSERT_EQ(Op(9), "040000");
            EXPECT_EQ(ProcFetch(ResponseText), "");
            Exchange(*this, "040000", {{39, "00"}});
            EXPECT_EQ(Op(43), "");
            if (*c.nextBody) {
                Sale(c.nextBody);
                ProcStore(Build(), HostRecord);
            }
            if (c.op != 0) Op(c.op);
            ProcStore(std::string(), HostRecord);
            ProcStoreNum(0, AuthOK);
            // While the refusal is remembered, the 7.50 is still shown although the partial reply
            // is long gone from ResponseText. Once it has ended, message 104 takes its place.
            EXPECT_EQ(Op(3), c.stays ? "PARTIAL APPROVAL 7.50 REFUSED" : MessageText(104));
            // Ends what is still remembered, as the third case shows, so that one round cannot
            // lend its answer to the next.
            Op(44);
        }
    }
}

// Training mode answers with the request itself turned into a reply.
TEST_F(ReplyEffects, SimulatedReplies) {
    struct Case {
        std::string letter;
        int authOK;
        std::string answer;
        test::Fields expected;
    };
    // An approval takes field 38 from the first six characters of the answer, blanks included ("AB
    // "). OFFLINE APPROVAL gives 901234 instead: the sequence number 001234 with a 9 in its first
    // place. A refusal has code 02 and carries its text in field 44, and for letter A in field 63
    // as well.
    const Case cases[] = {
        {"A", 0, "CALL CENTER", {{0, "12345678900110"}, {44, "CALL CENTER"}, {63, "CALL CENTER"}, {39, "02"}, {11, "000123"}}},
        {"A", -1, "123456 APPROVED", {{0, "12345678900110"}, {38, "123456"}, {39, "00"}}},
        {"A", -1, "AB    APPROVED", {{38, "AB    "}, {39, "00"}}},
        {"A", -1, "OFFLINE APPROVAL", {{38, "901234"}, {39, "00"}}},
        {"M", 0, "DECLINED", {{0, "1110"}, {44, "DECLINED"}, {39, "02"}}},
        {"M", -1, "654321", {{0, "1110"}, {38, "654321"}, {39, "00"}}},
    };
    for (const Case& c : cases) {
        Merchant(0, '^', "1234567890001020000N" + c.letter, kReplyEvaluationTerminal);
        Sale("020000");
        ProcStore("001234", SequenceNumber);
        Build();
        ProcStoreNum(c.authOK, AuthOK);
        ProcStore(c.answer, AnswerText);
        const std::string reply = Op(4);
        // The listed fields alone are compared; others that the reply takes over from the request
        // are not checked here.
        for (const auto& [f, v] : c.expected) EXPECT_EQ(Field(reply, f), v) << c.answer << " field " << f;
        // The simulated reply passes as the answer to its request.
        ProcStore(reply, ResponseText);
        EXPECT_EQ(Op(2), c.authOK == 0 ? " 0" : "-1") << c.answer;
    }
}

// Letter I: the simulated reply is made from the packed request and goes
// back packed while the send program runs.
TEST_F(ReplyEffects, SimulatedReplyOfLetterI) {
    Merchant(0, '^', "1234567890001020000NI", kReplyEvaluationTerminal);
    Sale("020000");
    const std::string printable = Build();
    // Packs the request in HostRecord. Operation 27 below turns both the reply and this record
    // back into printable text, which is why the record must equal the first build again.
    Op(23);
    ProcStoreNum(-1, AuthOK);
    ProcStore("777777", AnswerText);
    ProcStoreNum('C', ProgramChar);
    const std::string packed = Op(4);
    // The type 0110 packs two digits to a byte, giving 01 and 10 in hex.
    EXPECT_EQ(packed.substr(0, 2), std::string("\x01\x10", 2));
    ProcStore(packed, ResponseText);
    Op(27);
    const std::string reply = ProcFetch(ResponseText);
    EXPECT_EQ(Field(reply, 0), "0110");
    EXPECT_EQ(Field(reply, 38), "777777");
    EXPECT_EQ(ProcFetch(HostRecord), printable);
    EXPECT_EQ(Op(2), "-1");
}

}  // namespace

namespace {

// Training mode: the engine's answer generator lets the module make the
// host's reply from the sent request, and that reply, whole, is what the
// reply operations judge.
TEST_F(ReplyEffects, TrainingAnswersAreWholeReplies) {
    struct Case {
        std::string letter;
        std::string amount;
        std::string flag;
        std::string text;
    };
    // 10.00 is approved, 10.01 and 10.03 are declined. The approval text 140709 has the same
    // digits as the time in field 12 of a sale built here.
    const Case cases[] = {
        {"A", "10.00", "-1", "140709"},
        {"A", "10.01", " 0", "DECLINED - TRAINING"},
        {"M", "10.03", " 0", "DECLINED - TRAINING"},
        {"M", "10.00", "-1", "140709"},
        {"I", "10.00", "-1", "140709"},
    };
    for (const Case& c : cases) {
        Merchant(0, '^', "1234567890001020000N" + c.letter, kReplyEvaluationTerminal);
        Sale("020000");
        Request("C1", {"", "4111111111111111", "2512", c.amount});
        // Positions count from 0 in the request fields set above, so 3 is the amount; -1 says that
        // there is no field for an approval code.
        ProcStoreNum(3, AmountField);
        ProcStoreNum(-1, ApprovalCodeField);
        ProcStoreNum(1, OperatingMode);
        Build();
        std::string answer;
        TrainingResponse(answer);
        EXPECT_EQ(Field(answer, 11), "000123") << c.letter << c.amount << " " << answer;
        ProcStore(answer, ResponseText);
        ProcStoreNum(0, AuthOK);
        const std::string flag = Op(2);
        EXPECT_EQ(flag, c.flag) << c.letter << c.amount;
        // Operation 3 goes by the stored outcome, so the flag from operation 2 has to be put into
        // AuthOK first. Without this step an approved reply would be worded as if AuthOK were
        // still 0.
        ProcStoreNum(TextToNum(flag), AuthOK);
        EXPECT_EQ(Op(3), c.text) << c.letter << c.amount;
    }
}

}  // namespace
