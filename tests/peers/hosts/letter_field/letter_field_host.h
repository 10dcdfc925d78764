// The host of processor "I" on a loopback TCP port. Authorization messages
// come framed STX, text, ETX and check character: "P", the grave accent,
// FS, the merchant's header (and "99" for some requests), FS, the status
// field "w" and a letter, FS, then the fields each led by its letter; the
// host checks them against its own table and answers "Pp" with its "D"
// display text and "R" result code. The settlement comes as XMODEM
// checksum blocks (SOH, number, complement, 128 bytes: a 126-character
// record, CR, LF; the sum of the 128 bytes), each answered ACK or NAK,
// then EOT and ENQ. Records are checked against the host's record tables;
// a message that deviates is refused, never approved.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/host_check.h"
#include "peers/tcp_host.h"

namespace peers {

struct LetterFieldMessage {
    std::string raw;
    bool checkOk = false;
};

// Reads a stream of XMODEM checksum blocks one byte at a time.
class XmodemReceiver {
  public:
    enum class Event { None, Block, Repeat, Bad, Eot, Enq, Outside };
    Event Feed(char c);
    // The 128 data bytes of the last good block and its number.
    const std::string& Data() const { return data_; }
    int Number() const { return number_; }
    bool InBlock() const { return inBlock_; }
    // The last good block is refused: the same number is expected again.
    void Refuse() { --expected_; }

  private:
    std::string block_;
    bool inBlock_ = false;
    int expected_ = 1;
    int number_ = 0;
    std::string data_;
};

// The record tables of the settlement file: checks one 126-character
// record by its first two characters.
int CheckLetterFieldRecord(const std::string& record, const std::string& name, DeviationLog& log);
// The order of the records of a settlement file: the file header, the batch
// record with "F" first, each card transaction's H1 H2 H3 followed by the
// pairs of its line items (L1 L2 or LA LB), the batch record once more with
// its own "T" first.
// Returns the deviations it added.
int CheckLetterFieldOrder(const std::vector<std::string>& records, DeviationLog& log);

class LetterFieldHost {
  public:
    explicit LetterFieldHost(std::string merchantHeader);
    ~LetterFieldHost();
    int port() const { return tcp_->port(); }

    // Authorization actions, one per message:
    //   "approve:CODE"  "Pp" FS "DAPPROVED CODE" FS "R0000" FS "Z"
    //   "decline:TEXT"  "Pp" FS "D" TEXT FS "R0005" FS "Z"
    //   and the extras of host_check.h ("silent", "ack", "garbage"...)
    void Script(const std::vector<std::string>& actions);
    // Blocks answered NAK once (by their order of arrival, 1 = the first),
    // or every block when endless.
    void NakOnce(const std::set<int>& arrivals);
    void NakEndless(bool endless);

    std::vector<LetterFieldMessage> Messages();
    // The answer to the settlement's closing message (header, "w-1", FS,
    // ENQ, framed): "approve" (the default) or "decline".
    void CloseAnswer(const std::string& action);
    // The settlement's records in the order taken (each once), the bytes of
    // the blocks and EOT as they came, and how many blocks arrived in all.
    std::vector<std::string> Records();
    std::string SettlementBytes();
    int BlocksArrived();
    bool EndSeen();
    int Deviations() const { return deviations_.Count(); }
    std::string DeviationText() const { return deviations_.Shown(); }
    int Check(const std::string& text, const std::string& name, DeviationLog& log) const;
    static std::string Answer(const std::string& action);

  private:
    std::string Feed(const std::string& bytes);
    std::string Take(const std::string& text, bool checkOk);
    void CheckCount();
    void CheckOrder();
    std::string merchantHeader_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<LetterFieldMessage> messages_;
    std::vector<std::string> records_;
    std::string settlement_;
    std::set<int> nakOnce_;
    bool nakEndless_ = false;
    int arrivals_ = 0;
    bool eot_ = false;
    bool enq_ = false;
    std::string closeAnswer_ = "approve";
    // An STX frame in progress: its bytes go to the frame reader, not to
    // the block reader (0 none, 1 text, 2 the check character next).
    int frameState_ = 0;
    XmodemReceiver xmodem_;
    DeviationLog deviations_;
    FrameReader reader_;
    int bad_ = 0;
    std::unique_ptr<TcpHost> tcp_;
};

}  // namespace peers
