// The saved-request stack: a module that must run another request in the
// middle of its own parks the current request under a short tag and takes it
// back afterwards (a table of nine entries); requests sent to a host that
// answers several at a time wait in a ring with their state, are sent again
// when their answer is late and are handed back one by one when finished.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

inline constexpr int32_t kSavedTableEntries = 9;  // entries 0..8
inline constexpr int32_t kRingFirst = 10;
inline constexpr int32_t kRingLast = 50;
// A ring of 41 places holds at most 40 waiting requests: head equal to tail
// means empty.
inline constexpr int32_t kRingCapacity = kRingLast - kRingFirst;

inline constexpr int32_t MsgNoSavedEntry = 5;
inline constexpr int32_t MsgNoAnswer = 104;
inline constexpr int32_t MsgCancelledByOperator = 106;

// Ring states.
enum SavedRingState : int32_t {
    RingFree = 0,
    RingTableEntry = -1,
    RingQueued = 1,
    RingSentOnce = 2,
    RingSentTwice = 3,
    RingSentThrice = 4,
    RingResendAfterOnce = 5,
    RingResendAfterTwice = 6,
    RingGivenUp = 7,
    RingFailed = 8,
    RingFinished = 9,
};

// Modes: 0 park (200: keep the response too), 1 take back and free (201:
// with the kept response), 2 take back and keep; ring: 3 service, 4/5/8
// take back by tag, 6 a reply arrived, 7 the tag's answer arrived, 9 queue
// as sent, 10 queue as finished, 11 queue as not sent. A tag not found (or
// no free place, or a full ring for 9 to 11) turns tag into the text of
// message 5. Mode 3 leaves -2 (ring empty), -1 (an entry to send again) or 3.
void SaveRequestContext(std::string& tag, int32_t& mode);

// What a request taken back from the ring (and by modes 200 and 201) needs
// of the rest of the engine: the merchant setup loaded again, the form
// rebuilt for its code and its processor entry chosen again. Modules that
// provide them register here; a missing one is skipped (the setup is then
// read again through ReadSetup with "X").
struct SavedRequestHooks {
    void (*reloadSetup)() = nullptr;
    void (*rebuildForm)() = nullptr;
    void (*selectProcessor)() = nullptr;
};
void SetSavedRequestHooks(const SavedRequestHooks& hooks);
const SavedRequestHooks& GetSavedRequestHooks();

// A message joined on a connection that answers several at once stands in
// the journal like any other: its record goes with its request into the
// ring (take: the record of the message the exchange has in hand, let go of
// by the exchange and still claimed by this program; its id, empty when
// there is none) and back out of it with the request once the ring hands it
// back (give), when the exchange stores its answer or leaves it undone as
// any other. A request the ring sends again goes under the record it has.
// Registered once by the host exchange.
struct RingJournalHooks {
    std::string (*take)() = nullptr;
    void (*give)(const std::string& id) = nullptr;
};
void SetRingJournalHooks(const RingJournalHooks& hooks);

// For the ring's users and tests: the state of entry index (0..50), and the
// number of requests waiting in the ring.
int32_t SavedEntryState(int32_t index);
int32_t SavedRingCount();

}  // namespace nvx
