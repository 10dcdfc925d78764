// A card host of processor "Y" on a loopback TCP port. It speaks the block
// protocol (STX, text, ETX, check character; ACK for a good frame, NAK for a
// damaged one), reads each request record as the host does (the merchant's
// header, FS-separated fields, the amount field with its entry codes and its
// ESC-framed section of additional-data groups) and answers it as its script
// says: an approval with code and reference, a decline, a referral, or a
// refusal with a status of its own. A request that carried a CVV2 group is
// answered with a CVV2 result group.
#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"

namespace peers {

// One request as the host read it.
struct FsProc47Request {
    std::string frame;                      // the frame's text as received
    bool headerFound = false;               // the frame began with the expected header
    std::vector<std::string> fields;        // the fields before the amount field
    std::string amount;                     // the amount field's first 7 characters
    std::string codes;                      // the 10 entry codes behind the amount
    std::vector<std::string> amountGroups;  // FS-separated groups behind the codes
    std::vector<std::string> section;       // the groups of the ESC-framed section
    std::vector<std::string> after;         // fields after the amount field
    bool hasCvvGroup = false;
    std::string cvvPresence;  // the digit behind "013"
    std::string cvvValue;     // the value behind it, as sent
};

// Reads a frame's text; header is the merchant's host header that begins it.
FsProc47Request ParseFsYRequest(const std::string& text, const std::string& header);

// Checks a standard-layout authorization against the layout tables: the
// merchant's header, the transaction text, the account (as keyed, or as
// track data between its start and end characters), the expiry as month
// and year (keyed only), the amount field's seven places and ten codes, its
// groups, the ESC-framed section's groups, and nothing after the last
// field: no field of its own for the verification value, no separator at
// the end. Returns the deviations found.
int CheckFsYRequest(const FsProc47Request& r, const std::string& name, DeviationLog& log);

struct FsProc47Action {
    // Ack: ACK and nothing after it; Garbage: a good frame that fits no
    // reply (`garbage` says which, as host_check.h names them); Late: the
    // approval after the terminal stopped waiting; Dropped: half the
    // approval, then the line is hung up.
    enum Kind {
        Approve,
        Decline,
        Refer,
        Refuse,
        Silent,
        Ack,
        Garbage,
        Late,
        Dropped
    } kind = Approve;
    std::string garbage = "garbage";
    std::string code = "123456";        // approval code (6 characters)
    std::string reference = "REF0001";  // reference text behind the first FS
    std::string status = "05";          // the status of a refusal
    std::string text = "REFUSED";       // the text of a refusal
    std::string cvvResult = "M";        // CVV2 result letter when a group came
};

// The reply text the host sends for a request.
std::string FsYReply(const FsProc47Action& action, const FsProc47Request& request);

class TcpHost;

class FsHostProc47 {
  public:
    // header: the merchant's host header the requests begin with.
    explicit FsHostProc47(std::string header, int port = 0);
    ~FsHostProc47();
    FsHostProc47(const FsHostProc47&) = delete;
    FsHostProc47& operator=(const FsHostProc47&) = delete;

    int port() const;
    // The answers to the next requests, one each; without one the host
    // approves. A late answer comes this long after the request, on the
    // peers' time (the engine's, in a test that sets its clock).
    void LateBy(std::chrono::milliseconds after) { lateBy_ = after; }
    void Script(const std::vector<FsProc47Action>& actions);
    std::vector<FsProc47Request> Requests();
    // Everything received on the line, control characters included.
    std::string Received();
    int BadFrames();
    // The deviations from the layout tables found so far; a request with
    // one is answered with a decline, never approved.
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }

  private:
    std::string Feed(const std::string& bytes);

    std::string header_;
    std::mutex mu_;
    std::vector<FsProc47Action> script_;
    size_t next_ = 0;
    std::chrono::milliseconds lateBy_{15000};
    std::vector<FsProc47Request> requests_;
    int bad_ = 0;
    DeviationLog deviations_;
    FrameReader reader_{4096, FrameReader::Overlong::Cut};
    std::unique_ptr<TcpHost> tcp_;
    Later later_;  // joined before the line goes
};

}  // namespace peers
