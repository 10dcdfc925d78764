// The journal's records of messages joined on a connection that answers
// several at once. The exchange records such a message before it leaves, as
// every other; when its request goes into the saved-request ring to wait for
// its answer, the record goes with it, still claimed by this program, and
// comes back to the exchange with the request once the ring hands it back:
// the exchange then stores the answer (the record finished) or leaves the
// message undone as any other (the recovery after a pause, or the clerk).
//
// While the request waits in the ring the record's pause is the longest the
// journal knows: no program finishes a message before its answer could have
// come back. A program killed with requests in its ring leaves their records
// to the next start, which finishes them as any other.
#include <vector>

#include "comms/host_exchange_state.h"
#include "comms/host_journal.h"
#include "platform/clock.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

std::string TakeRecordIntoRing() {
    ExchangeState& x = Exchange();
    const std::string id = x.journalId;
    if (id.empty()) return id;
    journal::RecordTry(id, x.journalEntry.tries,
                       platform::GetClock().WallSeconds() + journal::kLongestPause);
    x.journalId.clear();
    x.journalKey.clear();
    x.journalEntry = journal::Entry();
    return id;
}

void GiveRecordFromRing(const std::string& id) {
    ExchangeState& x = Exchange();
    // A record the exchange still has in hand is left as any other first.
    JournalExchangeEnded(x);
    std::vector<journal::Entry> open;
    std::string why;
    if (!journal::ReadOpenRecords(open, why)) {
        // Unread now, the record is still the exchange's: its answer stored
        // finishes it, its answer not stored leaves it as any other.
        x.journalId = id;
        x.journalEntry = journal::Entry();
        x.journalEntry.id = id;
        return;
    }
    for (const journal::Entry& e : open) {
        if (e.id != id) continue;
        x.journalId = id;
        x.journalKey = e.key;
        x.journalEntry = e;
        return;
    }
    // Finished meanwhile (acknowledged by the clerk): nothing to store.
    journal::Release(id);
}

const bool kRegistered [[maybe_unused]] =
    (SetRingJournalHooks({&TakeRecordIntoRing, &GiveRecordFromRing}), true);

}  // namespace

}  // namespace nvx
