/*
 * Parks requests through SaveRequestContext and checks what each mode number brings back. The
 * current request lives in shared slots (request text, numbered fields, response text); a call
 * copies them under a tag or refills them from a parked entry, so the tests often overwrite the
 * slots before fetching. Modes 0, 1 and 2 work on a table of nine entries, modes 3 to 11 on a ring
 * whose entries carry a send state. Results also come back in the tag and the mode.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/message_table.h"
#include "core/tagged_fields.h"
#include "txn/txn.h"
#include "txn_test_support.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStore;

class SavedRequests : public test::TxnTest {
  protected:
    // Leaves the response text alone, so a test that wants one parked stores it before Call. The
    // quotes inside field 5 must survive the round trip.
    void Request(const std::string& code, const std::string& f0) {
        ProcStore(code, nvx::RequestText);
        nvx::PutField(f0, 0);
        nvx::PutField("a \"quoted\" value", 5);
    }
    // SaveRequestContext may overwrite the local copy of mode, and its final value is the result:
    // -1 for a resend, -2 for an empty ring, or the mode itself when it was left unchanged.
    int32_t Call(std::string& tag, int32_t mode) {
        nvx::SaveRequestContext(tag, mode);
        return mode;
    }
};

TEST_F(SavedRequests, TableParksNineAndRefusesTheTenth) {
    for (int i = 0; i < 9; ++i) {
        Request("T" + std::to_string(i), "field" + std::to_string(i));
        std::string tag = "TAG" + std::to_string(i);
        Call(tag, 0);
        EXPECT_EQ(tag, "TAG" + std::to_string(i));
    }
    std::string tag = "TENTH";
    Call(tag, 0);
    EXPECT_EQ(tag, "ERROR");
    // Fetching backwards shows that entries are found by tag, not by age. T8 is still in the slots
    // from the filling loop, but from T7 down the values must come from the table.
    for (int i = 8; i >= 0; --i) {
        std::string t = "TAG" + std::to_string(i);
        Call(t, 1);
        EXPECT_EQ(ProcFetch(nvx::RequestText), "T" + std::to_string(i));
        EXPECT_EQ(nvx::GetField(0), "field" + std::to_string(i));
        EXPECT_EQ(nvx::GetField(5), "a \"quoted\" value");
    }
}

TEST_F(SavedRequests, ReplaceKeepAndFree) {
    LogToFile();
    Request("C1", "first");
    std::string tag = "AZ";
    Call(tag, 0);
    Request("C1", "second");
    Call(tag, 0);  // same tag: replaced in place
    Request("X9", "other");
    Call(tag, 2);
    EXPECT_EQ(nvx::GetField(0), "second");
    Request("X9", "other");
    Call(tag, 1);
    EXPECT_EQ(nvx::GetField(0), "second");
    // The mode 1 call before this one freed the entry, so nothing is found: the tag turns into
    // ERROR and the log names the tag asked for.
    Call(tag, 1);
    EXPECT_EQ(tag, "ERROR");
    EXPECT_NE(Log().find("ERRORAZ"), std::string::npos);
}

TEST_F(SavedRequests, KeptResponseComesBackWithMode201) {
    Request("C1", "x");
    ProcStore("APPROVED", nvx::ResponseText);
    std::string tag = "BT";
    Call(tag, 200);
    ProcStore("", nvx::ResponseText);
    ProcStore("Y", nvx::AnswerText);
    Call(tag, 201);
    EXPECT_EQ(ProcFetch(nvx::ResponseText), "APPROVED");
    EXPECT_EQ(ProcFetch(nvx::AnswerText), "");
}

TEST_F(SavedRequests, RingResendsLateAnswersThreeTimesThenGivesUp) {
    LogToFile();
    std::string tag;
    EXPECT_EQ(Call(tag, 3), -2);
    EXPECT_NE(Log().find("Save:"), std::string::npos);

    nvx::ProcStoreNum(100, nvx::HostTimeout);
    Request("C1", "ring");
    tag = "R1";
    Call(tag, 9);
    EXPECT_EQ(nvx::SavedEntryState(10), nvx::RingSentOnce);
    Request("Z", "");
    tag.clear();
    EXPECT_EQ(Call(tag, 3), 3);  // not late yet
    // Mode 9 counted as the first send, so two expiries bring the second and third. Each resend
    // reloads the slots with the waiting request, replacing the "Z" stored above.
    for (int32_t expected : {nvx::RingSentTwice, nvx::RingSentThrice}) {
        clock.Advance(12000);  // more than 200 ticks
        tag.clear();
        EXPECT_EQ(Call(tag, 3), -1);
        EXPECT_EQ(tag, "R1");
        EXPECT_EQ(nvx::GetField(0), "ring");
        EXPECT_EQ(nvx::SavedEntryState(10), expected);
    }
    // At the third expiry no send is left: the entry leaves the ring with NO ANSWER as its
    // response, and the mode stays 3.
    clock.Advance(12000);
    tag.clear();
    EXPECT_EQ(Call(tag, 3), 3);
    EXPECT_EQ(tag, "R1");
    EXPECT_EQ(ProcFetch(nvx::ResponseText), "NO ANSWER");
    EXPECT_EQ(nvx::SavedRingCount(), 0);
}

TEST_F(SavedRequests, FinishedEntryWaitsBehindAnUnfinishedHead) {
    nvx::ProcStoreNum(100, nvx::HostTimeout);
    Request("C1", "one");
    std::string tag = "R1";
    Call(tag, 9);
    Request("C1", "two");
    ProcStore("APPROVED 2", nvx::ResponseText);
    tag = "R2";
    Call(tag, 10);
    // R1 is unanswered and not yet late, so the scan stops at it and R2 has to wait although its
    // answer is there.
    tag.clear();
    EXPECT_EQ(Call(tag, 3), 3);
    EXPECT_EQ(nvx::SavedRingCount(), 2);
    ProcStore("APPROVED 1", nvx::ResponseText);
    tag = "R1";
    Call(tag, 7);
    tag.clear();
    Call(tag, 3);
    EXPECT_EQ(tag, "R1");
    EXPECT_EQ(ProcFetch(nvx::ResponseText), "APPROVED 1");
    tag.clear();
    Call(tag, 3);
    EXPECT_EQ(tag, "R2");
    EXPECT_EQ(nvx::GetField(0), "two");
    EXPECT_EQ(ProcFetch(nvx::ResponseText), "APPROVED 2");
}

// A reply is matched to the request waiting under its tag; a reply that no
// waiting request takes (unknown, already answered, or none waiting at all)
// answers message 5 in the tag, and the entries stay as they were.
struct ReplyCase {
    const char* name;
    bool queue;            // R1 sent and waiting, R2 answered locally
    const char* reply;     // the tag the reply carries
    const char* tagAfter;  // nullptr: message 5
    int32_t firstState;    // of R1 afterwards
};

class SavedReplies : public SavedRequests, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SavedReplies, ReplyForNoWaitingRequestAnswersMessageFive) {
    const ReplyCase& c = GetParam();
    nvx::ProcStoreNum(100, nvx::HostTimeout);
    if (c.queue) {
        Request("C1", "one");
        std::string tag = "R1";
        Call(tag, 9);
        Request("C1", "two");
        tag = "R2";
        Call(tag, 10);
    }
    ProcStore("APPROVED", nvx::ResponseText);
    std::string tag = c.reply;
    Call(tag, 7);
    EXPECT_EQ(tag, c.tagAfter ? std::string(c.tagAfter) : nvx::MessageText(nvx::MsgNoSavedEntry));
    EXPECT_EQ(nvx::SavedEntryState(nvx::kRingFirst), c.firstState);
    // A matched reply only marks its entry finished; the entry keeps its place until a mode 3 scan
    // hands it back, so the count stays 2.
    EXPECT_EQ(nvx::SavedRingCount(), c.queue ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SavedReplies,
    ::testing::Values(ReplyCase{"waiting", true, "R1", "R1", nvx::RingFinished},
                      ReplyCase{"unknown", true, "R7", nullptr, nvx::RingSentOnce},
                      ReplyCase{"answered_already", true, "R2", nullptr, nvx::RingSentOnce},
                      ReplyCase{"none_waiting", false, "R1", nullptr, nvx::RingFree}),
    [](const ::testing::TestParamInfo<ReplyCase>& i) { return std::string(i.param.name); });

TEST_F(SavedRequests, FullRingRefusesInsteadOfOverwriting) {
    for (int i = 0; i < nvx::kRingCapacity; ++i) {
        Request("C1", "wait" + std::to_string(i));
        std::string tag = "Q" + std::to_string(i);
        Call(tag, 11);
        ASSERT_EQ(tag, "Q" + std::to_string(i));
    }
    EXPECT_EQ(nvx::SavedRingCount(), nvx::kRingCapacity);
    Request("C1", "one too many");
    std::string tag = "LATE";
    Call(tag, 11);
    EXPECT_EQ(tag, "ERROR");
    EXPECT_EQ(nvx::SavedRingCount(), nvx::kRingCapacity);
    // The slots hold "one too many" here, so reading "wait0" shows that the oldest entry survived
    // the refused call.
    tag = "Q0";
    Call(tag, 4);
    EXPECT_EQ(nvx::GetField(0), "wait0");
}

TEST_F(SavedRequests, ReplyMovesSentEntriesAndFailsTheRest) {
    Request("C1", "queued");
    std::string tag = "A";
    Call(tag, 11);
    Request("C1", "sent");
    tag = "B";
    Call(tag, 9);
    ProcStore("HOST REPLY", nvx::ResponseText);
    // With an empty tag, mode 6 reaches both entries: A in slot 10 was queued but not sent and
    // fails, while B in slot 11 was sent once and is set to be resent.
    tag.clear();
    Call(tag, 6);
    EXPECT_EQ(nvx::SavedEntryState(10), nvx::RingFailed);
    EXPECT_EQ(nvx::SavedEntryState(11), nvx::RingResendAfterOnce);
}

}  // namespace
