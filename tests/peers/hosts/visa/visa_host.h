// The card host of the Visa-format processors (codes v, V, k, s, "2", "3",
// E and 4), a checker first: every block it receives is read against layout
// tables of its own, written from the hosts' record tables (the credit
// authorization request: completed header, FS-separated record, amount and
// merchant blocks, additional-data groups; module v's debit request and its
// follow-up record; module 4's credit and debit records; the plain-text
// check request), with its frame (STX, text, ETX or ETB, block check
// character) checked. Each difference from a table is recorded as a
// deviation, and a deviating request is answered with the host's own
// refusal, never an approval. Then it answers by script. It serves a
// loopback TCP port or one end of a socat pseudo-terminal pair.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/block_host.h"
#include "peers/hosts/visa/visa_settlement_check.h"
#include "peers/socat_pty.h"
#include "peers/tcp_host.h"

namespace peers {

inline constexpr char kVFs = '\x1c';
inline constexpr char kVGs = '\x1d';

// What the host knows of the merchant before any request: the header
// parameters it configured (the request's header begins with them, changed
// only where the tables say) and the four setup characters the completion
// appends.
struct VisaMerchant {
    std::string header;     // the configured header parameters
    std::string setup4;     // setup text characters 19-22
    std::string setup;      // the whole section-2 setup text (a debit's terminal group, settlement records)
    std::string batch;      // a debit's batch number in its terminal group (empty: any digits)
    int industryClass = 1;  // decides header position 31
    char family = 'v';      // 'v': the Visa-format records; '4': module 4's records;
                            // '3': the plain-text check hosts; '0': module 0's
                            // requests and data file
    char checkCode = '3';   // family '3': whose check record it reads: '3' (codes
                            // "2" and "3"), 'V', 'k' or 's' (the entries of
                            // those codes answer a check themselves)
    std::string kCardType = "VC";  // code k: the card type of its debit tail and of its
                                   // details' card group ("VC" for the first entry, the
                                   // card's own type code for the others)
    char settlement = 'v';  // 'v': "K1.Z" blocks; '5': module 5's 235-character block;
                            // 's', 'S': blocks framed with block codes 96
                            // to 99 (code s and code S);
                            // 'V': "51." blocks (codes 3 and V); 'k': the
                            // "51." blocks of code k;
                            // family '4': 'c' capture-format records, any
                            // other value the field-separated blocks
    char headerChar2 = 0;   // a credit request's header character 2 as the merchant's line
                            // settings make it: '4' on a line kept open that joins
                            // several requests on one connection, '2' on a line kept
                            // open otherwise; 0: the configured character, '2' or '4'
};

// One difference between a request and the host's table.
struct VisaDeviation {
    std::string message;  // which message (its number in arrival order)
    std::string field;
    std::string expected;
    std::string got;
};

// One request as the host read it.
struct VisaRequest {
    std::string frame;  // the bytes between STX and the end character, whole
    char end = 0;       // ETX or ETB
    std::string kind;   // "credit", "debit", "k debit", "follow-up", "check" ...
    std::string header;
    std::vector<std::string> fields;  // the record split at FS
    std::string account, expiry, amount, customer, merchantBlock;
    std::vector<std::string> groups;  // additional-data groups
    std::string sequence;             // the four sequence characters of the header
    std::string hostCode;             // code k's debit: the form's host code
    std::string cardType;             // code k's debit: the card type of its tail
    std::string typeLetter;           // code k's debit: "1" sale, "2", "3", "5"
    std::string approvalGiven;        // code k's debit: the approval code entered
    std::string action;               // what the host answered
    int deviations = 0;
};

// The credit reply of the host's record table: positions 1-87, then FS and
// the card-verification group when given.
struct VisaReplyParts {
    std::string headerChar2 = "0";
    std::string header22to29 = "00000000";
    std::string sequence = "0000";
    std::string code = "00";
    std::string approval = "      ";
    std::string dateTime = "030305100509";
    std::string text;
    std::string avs = "Y";
    std::string reference = "000000000000";
    std::string cvvResult;  // "M": a "007" group follows
    std::string flag;       // the response flag: a "001" group with it follows
};
std::string VisaReply(const VisaReplyParts& p);

// Code k's debit reply, the 45-character layout: positions 1-9 blanks, 10
// "E", 11-14 the host's own sequence, 15-16 the response code, 17-22 the
// approval code, 23-28 the date (YYMMDD), 29-44 the text, 45 "0".
std::string KDebitReply(int sequence, const std::string& code, const std::string& approval,
                        const std::string& text);

class VisaHost {
  public:
    // Actions, one per request in turn:
    //   approve:CODE[:CVV[:FLAG]]  the request's own reply with "00", the
    //                       code, a reference and (optionally) the "007"
    //                       group and the "001" group with the response flag
    //   approve1:CODE[:CVV] module 4: an approval with the status digit
    //                       "1" in place of "0" (a sale the batch settles;
    //                       "0" makes it one the settlement leaves out)
    //   decline:CC:TEXT     response code CC and the host text
    //   code:CC             an approval in every part but the code CC
    //   short:N             the first N characters of an approval
    //   wrongseq            an approval that answers another request
    //   garbage:empty|one|control   a good frame that fits no reply layout
    //   text:TEXT           a plain text (the check hosts' answers)
    //   lost:CODE           an approval the host keeps whose answer never
    //                       reaches the terminal (nothing is sent)
    //   late:MS             an approval sent MS milliseconds of the peers' time
    //                       (peer_time.h) after the request
    //   badcheck:CODE       module 4: an approval whose block check is wrong,
    //                       sent again (as wrong) for each NAK, five times
    //   ack                 ACK, no reply
    //   silent              nothing at all
    // On a line that joins several requests (merchant headerChar2 '4') a
    // request of the header alone calls for the replies the host holds; it
    // takes no action of the script and is answered with ACK, every request
    // having been answered as it came.
    // Past the end of the script every request is answered "silent".
    VisaHost(VisaMerchant merchant, std::vector<std::string> script);
    ~VisaHost();
    VisaHost(const VisaHost&) = delete;
    VisaHost& operator=(const VisaHost&) = delete;

    // Serves 127.0.0.1 (port 0: any free port) ...
    void ServeTcp(int port = 0);
    int port() const { return tcp_ ? tcp_->port() : 0; }
    // ... or one end of a pseudo-terminal pair.
    bool ServeLine(const std::string& devicePath);

    std::vector<VisaRequest> Requests();
    std::vector<VisaDeviation> Deviations();
    int DeviationCount();
    int BadFrames();
    std::string Received();  // every byte that came in, in order
    // The settlement blocks read so far (settlement code v), in order.
    std::vector<VisaSettleBlock> SettleBlocks();

    // Reads one request text against the tables (exposed for its own tests).
    static VisaRequest Check(const std::string& text, char end, const VisaMerchant& merchant,
                             int number, std::vector<VisaDeviation>& out);
    static VisaRequest CheckModule4(const std::string& text, char end, const VisaMerchant& merchant,
                                    int number, std::vector<VisaDeviation>& out);
    static VisaRequest CheckDebit(const std::string& text, char end, const VisaMerchant& merchant,
                                  int number, std::vector<VisaDeviation>& out);
    static VisaRequest CheckKDebit(const std::string& text, char end, const VisaMerchant& merchant,
                                   int number, std::vector<VisaDeviation>& out);
    static VisaRequest CheckFollowUp(const std::string& text, char end, const VisaMerchant& merchant,
                                     const std::string& lastReply, int number,
                                     std::vector<VisaDeviation>& out);
    static VisaRequest CheckPlainText(const std::string& text, char end, const VisaMerchant& merchant,
                                      int number, std::vector<VisaDeviation>& out);
    static void CheckModule4Debit(VisaRequest& r,
                                  const std::function<void(const std::string&, const std::string&,
                                                           const std::string&)>& dev);

    // Bytes from the line in, the host's answer out: for a line that another
    // peer (a modem) carries.
    std::string Feed(const std::string& bytes);

    // From now on each request read is appended to the file as a line (its
    // number, kind, sequence, amount and the host's action), written after
    // the request is recorded: a watcher of the file knows when to look.
    void LogTo(const std::string& path);

  private:
    std::string NextAction();
    std::string Answer(VisaRequest& r);
    void SendLater(std::string bytes, int ms);
    void AppendLog(const VisaRequest& r);  // under mu_

    VisaMerchant merchant_;
    std::mutex mu_;
    std::deque<std::string> script_;
    std::vector<VisaRequest> requests_;
    std::vector<VisaDeviation> deviations_;
    VisaSettleState settle_;
    std::vector<VisaSettleBlock> settleBlocks_;
    std::string received_;
    FrameReader reader_{4096};
    int bad_ = 0;
    static constexpr int kBadCheckResends = 5;
    std::string nakResend_;  // the damaged block a NAK asks for again
    int nakResends_ = 0;
    bool module0Prompt_ = false;  // ENQ follows the terminal's next ACK (codes 0 and 4)
    std::string lastReply_;  // the last credit or debit reply sent, whole
    int kSequence_ = 0;      // the host's own count of code k's debit replies
    std::unique_ptr<TcpHost> tcp_;
    std::unique_ptr<LinePeer> line_;
    std::vector<std::thread> late_;
    std::atomic<bool> stopping_{false};
    std::string log_;
    std::condition_variable stopCv_;
};

}  // namespace peers
