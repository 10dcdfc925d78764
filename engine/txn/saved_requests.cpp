/*
 * Keeps requests in memory so that others can be worked on meanwhile. One array holds a table of
 * tagged entries and a ring of requests waiting for the host, and SaveRequestContext serves both
 * according to its mode. Park copies the current request into an entry and BringBack puts it into
 * the slots again. Ring entries are sent again from any place but are released only at the head,
 * so answers are given back in the order the requests came in. The hooks lie outside the stack and
 * survive its reset.
 */
#include "txn/saved_requests.h"

#include <array>

#include "core/clock_services.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "setup/setup.h"
#include "txn/batch_line.h"

namespace nvx {

namespace {

constexpr int32_t kServiceMode = 3;
constexpr int32_t kReplyMode = 6;
constexpr int32_t kAnswerMode = 7;
constexpr int32_t kFirstQueueMode = 9;
constexpr int32_t kQueueFinishedMode = 10;
constexpr int32_t kKeepResponseFlag = 2;

struct Entry {
    std::string line;
    std::string tag;
    std::string stamp;
    // Request file, answer file and answer file name, joined by "~" in Park and split in
    // BringBack.
    std::string context;
    int32_t state = RingFree;
    std::string response;
    std::string journalId;  // the journal's record of its message
};

struct RequestContextStack {
    std::array<Entry, kRingLast + 1> entries{};
    // head is the oldest waiting request and tail the next place to fill. Equal values mean an
    // empty ring, so one place must always stay unused.
    int32_t head = kRingFirst;
    int32_t tail = kRingFirst;
    void reset() { *this = RequestContextStack{}; }
};

RequestContextStack& Stack() {
    static RequestContextStack stack;
    return stack;
}

void ResetStack() { Stack().reset(); }
NVX_REGISTER_RESET(ResetStack);

// Registered once by the modules that provide them; they outlive a reset.
SavedRequestHooks& Hooks() {
    static SavedRequestHooks hooks;
    return hooks;
}

RingJournalHooks& JournalHooks() {
    static RingJournalHooks hooks;
    return hooks;
}

int32_t NextRing(int32_t i) { return i >= kRingLast ? kRingFirst : i + 1; }

bool DemoOrTraining() { return ProcFetchNum(OperatingMode) != 0; }

// Processors whose requests, when sent again later, carry the date and time
// of the new send.
bool RenewsDateTime() {
    // Only completions qualify, and the flag that decides differs: code "4" looks at ReversalFlag,
    // the others at IncrementalFlag together with the industry.
    if (ProcFetchNum(TxnType) != TxnKind::Completion) return false;
    const int32_t code = ProcFetchNum(ProcessorCode);
    const int32_t industry = ProcFetchNum(IndustryClass);
    const bool incremental = ProcFetchNum(IncrementalFlag) != 0;
    if (code == '4') return ProcFetchNum(ReversalFlag) != 0;
    if (code == 'v' || code == 'C' || code == 'Y')
        return (industry == Industry::Retail || industry == Industry::MailOrder ||
                industry == Industry::Hotel) &&
               incremental;
    if (code == 't' || code == 'r')
        return (industry == Industry::Retail || industry == Industry::MailOrder) && incremental;
    return false;
}

void Park(Entry& e, const std::string& tag, int32_t m, int32_t flag, const std::string& current) {
    e.line = BatchRecordInMemory();
    e.tag = tag;
    if (m < kFirstQueueMode) {
        e.state = RingTableEntry;
        e.stamp.clear();
    } else {
        // The time of the send starts here; service mode measures the wait for an answer from it.
        e.stamp.clear();
        ElapsedTicks(e.stamp);
        e.state = m == kFirstQueueMode      ? RingSentOnce
                  : m == kQueueFinishedMode ? RingFinished
                                            : RingQueued;
        if (m == kQueueFinishedMode) e.response = current;
        // The message the exchange sent for it waits here for its answer,
        // and its journal record with it.
        e.journalId = JournalHooks().take ? JournalHooks().take() : std::string();
    }
    if (flag == kKeepResponseFlag) e.response = current;
    e.context = ProcFetch(RunRequestFile) + "~" + ProcFetch(RunAnswerFile) + "~" +
                ProcFetch(AnswerFileName);
}

// Puts the entry's request back into the request slots; free also empties
// the entry (giving its response back first when flag is set).
void BringBack(Entry& e, std::string& tag, int32_t flag, int32_t modeVar, bool free) {
    tag = e.tag;
    ProcStore(e.line, RequestText);
    BatchValues values;
    if (ParseBatchLine(e.line, values)) StoreBatchValues(values, kRecordTwoLines);
    // Follows StoreBatchValues so that the new date and time are what remains in the slots.
    if (RenewsDateTime()) {
        ProcStore(ExpandYear(DateDigits("~")), TxnDate);
        ProcStore(TimeText(), TxnTime);
    }
    // A request to send again, or one called for with a flag, may belong to another setup than the
    // current one, so setup, form and processor are renewed. Flag 2 leaves out only the setup.
    if (flag != 0 || modeVar == -1) {
        const SavedRequestHooks& h = Hooks();
        if (flag != kKeepResponseFlag) {
            if (h.reloadSetup) {
                h.reloadSetup();
            } else {
                std::string section = "X";
                ReadSetup(section);
            }
        }
        if (h.rebuildForm) h.rebuildForm();
        if (h.selectProcessor) h.selectProcessor();
    }
    // "a~b~c" fills all three names. With one "~" the answer file name is emptied, and without any
    // the whole text is taken as that name.
    const int32_t first = FindText(e.context, "~");
    if (first > 0) {
        ProcStore(LeftText(e.context, first - 1), RunRequestFile);
        const std::string rest = MidTextFrom(e.context, first + 1);
        const int32_t second = FindText(rest, "~");
        if (second > 0) {
            ProcStore(LeftText(rest, second - 1), RunAnswerFile);
            ProcStore(MidTextFrom(rest, second + 1), AnswerFileName);
        } else {
            ProcStore(rest, RunAnswerFile);
            ProcStore(std::string(), AnswerFileName);
        }
    } else {
        ProcStore(e.context, AnswerFileName);
    }
    if (free) {
        // Without a flag the stored response is dropped with the entry and ResponseText stays as
        // it is.
        if (flag != 0) {
            ProcStore(e.response, ResponseText);
            ProcStore(std::string(), AnswerText);
        }
        // The request leaves the ring to be answered: its record goes back
        // to the exchange, which stores the answer or leaves it undone.
        if (!e.journalId.empty() && JournalHooks().give) JournalHooks().give(e.journalId);
        e = Entry{};
    }
}

void NotFound(std::string& tag, const char* why) {
    const std::string text = MessageText(MsgNoSavedEntry);
    // Logged first, because tag is then overwritten with the message, by which the caller learns
    // of the failure.
    WriteLog(text + tag + why);
    tag = text;
}

}  // namespace

void SetSavedRequestHooks(const SavedRequestHooks& hooks) { Hooks() = hooks; }
void SetRingJournalHooks(const RingJournalHooks& hooks) { JournalHooks() = hooks; }
const SavedRequestHooks& GetSavedRequestHooks() { return Hooks(); }

int32_t SavedEntryState(int32_t index) {
    if (index < 0 || index > kRingLast) return RingFree;
    return Stack().entries[static_cast<size_t>(index)].state;
}

int32_t SavedRingCount() {
    const RequestContextStack& st = Stack();
    // The added ring size keeps the difference from going negative: with 10 places, head at 8 and
    // tail at 2 give (2 - 8 + 10) % 10 = 4.
    return (st.tail - st.head + (kRingLast - kRingFirst + 1)) % (kRingLast - kRingFirst + 1);
}

// Modes 0 to 2 store, take out and read a table entry by tag; 3 to 8 go through the ring; 9 to 11
// append to it as sent, finished or queued. Both parameters also carry results: tag receives the
// tag of a request brought back or the failure message, and mode becomes -1 or -2 in service mode.
void SaveRequestContext(std::string& tag, int32_t& mode) {
    RequestContextStack& st = Stack();
    const std::string current = ProcFetch(ResponseText);
    int32_t flag = 0;
    int32_t m = mode;
    // The hundreds carry the flag: 201 is mode 1 with flag 2. A plain 3 gets flag -1, so service
    // mode renews the setup and returns the response.
    if (mode >= 100) {
        flag = mode / 100;
        m = mode % 100;
    } else {
        flag = (mode >= 0 && mode <= 2) ? 0 : -1;
    }
    int32_t place = -1;
    int32_t scan = -1;

    if (m >= kFirstQueueMode && m <= 11) {
        if (NextRing(st.tail) == st.head) {
            // Every place holds a waiting request: none is overwritten.
            NotFound(tag, " ring full");
        } else {
            place = st.tail;
            st.tail = NextRing(st.tail);
            Park(st.entries[static_cast<size_t>(place)], tag, m, flag, current);
        }
    } else if (m >= 0 && m < kFirstQueueMode) {
        const bool table = m <= 2;
        const int32_t from = table ? 0 : st.head;
        const int32_t to = table ? kSavedTableEntries : st.tail;
        bool found = false;
        if (m == kServiceMode && st.head == st.tail) {
            // Tells the caller that nothing waits; RequestFileProgram then sets its count of
            // queued requests to 0.
            mode = -2;
        } else {
            for (scan = from; scan != to; scan = table ? scan + 1 : NextRing(scan)) {
                Entry& e = st.entries[static_cast<size_t>(scan)];
                if (e.state == RingFree) {
                    // The first free place is remembered for mode 0, but the scan goes on: an
                    // entry with the same tag is overwritten rather than stored twice.
                    if (place < 0) place = scan;
                    continue;
                }
                if (m == kServiceMode) {
                    // No host answers in these operating modes, so each entry counts as finished
                    // and is not sent again.
                    if (DemoOrTraining()) e.state = RingFinished;
                    // Queued entries and those marked for resending are due at once. A sent one is
                    // due only after more than twice HostTimeout: with 30, from 61 on.
                    if (e.state < RingGivenUp &&
                        (e.state == RingQueued || e.state > RingSentThrice ||
                         ElapsedTicks(e.stamp) > 2 * ProcFetchNum(HostTimeout))) {
                        // After the third send the entry is not sent again. It goes on to the head
                        // test below and can be released in this same call.
                        if (e.state == RingSentThrice) {
                            e.state = RingGivenUp;
                            e.response = MessageText(MsgNoAnswer);
                        } else {
                            // Indexed by the old state, giving the state after this send. The last
                            // two places serve the states that reply mode raised by 3: 2 became 5
                            // and now gives 3, 3 became 6 and gives 4.
                            static constexpr int32_t kNext[] = {0, 2, 3, 4, 0, 3, 4};
                            e.state = kNext[e.state];
                            e.stamp.clear();
                            ElapsedTicks(e.stamp);
                            // Set before BringBack, which renews the setup on seeing -1. The entry
                            // is not freed, as it still waits for its answer.
                            mode = -1;
                            BringBack(e, tag, flag, mode, false);
                            found = true;
                            break;
                        }
                    }
                    // A finished entry behind an unfinished head stays until the head has left,
                    // which keeps the order of the answers.
                    if (e.state > RingResendAfterTwice && scan == st.head) {
                        st.head = NextRing(st.head);
                        BringBack(e, tag, flag, mode, true);
                        found = true;
                        break;
                    }
                    continue;
                }
                // Concerns all waiting entries, whatever their tag. Those sent once or twice are
                // marked for another send unless the operator cancelled; queued ones and those
                // sent three times fail.
                if (m == kReplyMode && e.state < RingResendAfterOnce) {
                    if ((e.state == RingSentOnce || e.state == RingSentTwice) &&
                        current != MessageText(MsgCancelledByOperator)) {
                        e.state += 3;
                    } else {
                        e.response = MessageText(MsgNoAnswer);
                        e.state = RingFailed;
                    }
                    continue;
                }
                if (e.tag != tag) continue;
                if (m == 0) {
                    place = scan;
                    found = true;
                    break;
                }
                if (m == kAnswerMode) {
                    // Only an entry still waiting takes the reply, so a second reply with the same
                    // tag cannot overwrite a finished response.
                    if (DemoOrTraining() ||
                        (e.state >= RingSentOnce && e.state <= RingSentThrice)) {
                        e.state = RingFinished;
                        e.response = current;
                        found = true;
                        break;
                    }
                    continue;
                }
                // Mode 1 empties the entry after bringing it back; the other modes leave it for a
                // further call.
                BringBack(e, tag, flag, mode, m == 1);
                found = true;
                break;
            }
            // place is the entry with the same tag or else the first free one; -1 means that the
            // table has neither.
            if (m == 0 && place >= 0) {
                Park(st.entries[static_cast<size_t>(place)], tag, m, flag, current);
            } else if (m == 0) {
                NotFound(tag, " table full");
            } else if ((table || m == kAnswerMode) && !found) {
                // A reply that answers none of the waiting requests is
                // reported like a missing tag: the exchange keeps it in the
                // error file instead of losing it.
                NotFound(tag, table ? "" : " no waiting request");
            }
        }
    }
    WriteLog("Save:" + tag + "|" + ProcFetch(RequestText) + "|" + ProcFetch(RunAnswerFile) +
             NumToText(mode) + NumToText(place) + NumToText(scan) + NumToText(st.tail) +
             NumToText(st.head));
}

}  // namespace nvx
