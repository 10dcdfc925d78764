// The host download ("GD") the way a shop meets it: tills (programs of their
// own, each started by its own "I1", every request through D32NXProcess) on
// one working directory whose first merchant is served by processor "X",
// against a card host on loopback TCP that serves every till's connection at
// once. The host sends the download block by block, approves the sales, and
// holds back the answers the test tells it to.
//
// - Two downloads at once: the second is refused before anything goes out
//   and the first's blocks stay in its work file (the second used to begin
//   the one work file anew).
// - A download whose end comes while another program holds letter G (a
//   settlement) is not put in place: the till is refused, the file in place
//   stays and the blocks stay in the work file.
// - A download whose end comes while another till's sale of letter G is with
//   its host leaves G's batch where it is: the sale is stored in it with the
//   records before it (the batch used to be moved aside under the sale).
//
// The host answers each message with ACK and its frame, and ends each answer
// with EOT once the terminal acknowledged it; after a block it asks for the
// next message on the line kept open with ENQ, which processor X waits for
// before it sends on a line it keeps.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batchfile/batch_door.h"
#include "peers/block_host.h"
#include "peers/pty_pair.h"
#include "peers/tcp_host.h"
#include "support/file_contents.h"
#include "support/held_lock.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"
#include "support/till_processes.h"
#include "txn/batch_line.h"

namespace download_roads {

using namespace nvx;
using test::Till;

const std::string kFs(1, '\x1c');
const std::string kSetupItem = "TERM0001MERCH001";

std::string SaleLine(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"1230\",\"" + amount + "\"";
}
// The download of the first merchant: the card names the merchant.
const std::string kDownloadLine = "\"GD\",\"4111111111111111\",\"1230\",\"1.00\"";

// The host's frames: a request of processor X carries the status letter "@"
// behind the header, save the download's request and its requests for the
// next block.
bool IsSale(const std::string& frame) { return frame.find(kFs + "@") != std::string::npos; }

// The card host: a listening socket on loopback and a thread for each
// connection, so that one till's connection held waits for no other's. Every
// frame it reads is logged (a line of the log file, whose changes wake the
// tills' floor) and answered with ACK and the frame the answer function
// gives; a frame for which the hold function holds waits for Release().
class CardHost {
  public:
    using Answer = std::function<std::string(const std::string& frame)>;
    CardHost(std::string log, Answer answer) : log_(std::move(log)), answer_(std::move(answer)) {
        listen_ = peers::ListenOnLoopback(0, &port_);
        EXPECT_EQ(::pipe2(wake_, O_CLOEXEC), 0);
    }
    ~CardHost() {
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
            released_ = true;
        }
        cv_.notify_all();
        (void)!::write(wake_[1], "x", 1);
        if (accepting_.joinable()) accepting_.join();
        for (std::thread& t : connections_) t.join();
        ::close(listen_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    CardHost(const CardHost&) = delete;
    CardHost& operator=(const CardHost&) = delete;

    int port() const { return port_; }
    // Answers from now on. A till is forked before: a process forked while
    // a thread of the test's own holds the allocator's lock would wait for
    // it for ever.
    void Serve() {
        accepting_ = std::thread([this] { Accept(); });
    }
    void HoldWhile(std::function<bool(const std::string&)> held) {
        std::lock_guard<std::mutex> g(mu_);
        held_ = std::move(held);
        released_ = false;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> g(mu_);
            released_ = true;
        }
        cv_.notify_all();
    }
    std::vector<std::string> Frames() {
        std::lock_guard<std::mutex> g(mu_);
        return frames_;
    }
    // The frames read so far, as a log file holds them (the test's reading).
    size_t Logged() const { return test::TextLines(test::ReadFile(log_)).size(); }
    size_t Held() {
        std::lock_guard<std::mutex> g(mu_);
        return held_count_;
    }

  private:
    void Accept() {
        for (;;) {
            pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(p, 2, -1);
            if (p[1].revents != 0) return;
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::lock_guard<std::mutex> g(mu_);
            connections_.emplace_back([this, c] { Serve(c); });
        }
    }
    void Serve(int c) {
        peers::FrameReader reader(4096);
        char buf[4096];
        bool answered = false;  // an answer sent, its ACK not read yet
        bool askNext = false;   // ... after which the host asks for the next message
        for (;;) {
            pollfd p[2] = {{c, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(p, 2, -1);
            if (p[1].revents != 0) break;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                const peers::FrameReader::Event e = reader.Feed(buf[i]);
                if (e == peers::FrameReader::Event::Outside && buf[i] == peers::kAck && answered) {
                    // The terminal took the answer: no more of it follows
                    // (EOT), and after a download's block the host asks for
                    // the next message on the line kept open (ENQ).
                    answered = false;
                    peers::WriteAllFd(c, std::string(1, peers::kEot) +
                                             (askNext ? std::string(1, peers::kEnq) : ""));
                }
                if (e != peers::FrameReader::Event::Frame) continue;
                if (!reader.CheckOk()) {
                    peers::WriteAllFd(c, std::string(1, peers::kNak));
                    continue;
                }
                const std::string text = reader.Text();
                std::unique_lock<std::mutex> g(mu_);
                frames_.push_back(text);
                const bool held = held_ && !released_ && held_(text);
                if (held) ++held_count_;
                AppendLog(text);
                cv_.wait(g, [&] { return !held || released_; });
                if (stop_) break;
                const std::string reply = answer_(text);
                g.unlock();
                const bool more = !IsSale(text) && reply.find("*END") == std::string::npos;
                askNext = more;
                answered = true;
                peers::WriteAllFd(c, std::string(1, peers::kAck) + peers::Frame(reply));
            }
        }
        ::close(c);
    }
    void AppendLog(const std::string& text) {
        std::string line = text;
        for (char& ch : line)
            if (static_cast<unsigned char>(ch) < ' ') ch = '|';
        line += "\n";
        const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }

    std::string log_;
    Answer answer_;
    int listen_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::function<bool(const std::string&)> held_;
    bool released_ = true;
    size_t held_count_ = 0;
    std::vector<std::string> frames_;
    std::thread accepting_;
    std::vector<std::thread> connections_;
};

class DownloadRoads : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        // The first merchant is served by processor "X", its requests
        // headed by its setup item; every sale goes to the host.
        test::ReplaceLine(
            File("NORVALEX.SET"), 3,
            R"("VISA","","0","","","0","","","0","","","0","","","","X","X","VISA","","","","")");
        test::SetInstallValue(File("NORVALEX.SET"), 0, kSetupItem);
        ASSERT_TRUE(test::EverySaleToTheHost(File("NORVALEX.BIN")));
        // The download stands among the processor's requests.
        std::string rec = test::ReadFile(File("NORVALEX.REC"));
        const std::string go = "\"S2\",\"A:GO 01,ACT EXP AMT\"\n";
        const size_t goAt = rec.find(go);
        ASSERT_NE(goAt, std::string::npos);
        rec.insert(goAt + go.size(), "\"S3\",\"A:GD 01,ACT EXP AMT\"\n");
        // ...and among the installation's enabled codes.
        const std::string primary = "\"CREDIT\",\"C^\"\n";
        ASSERT_EQ(rec.rfind(primary, 0), 0u);
        rec.insert(primary.size(), "\"G9\",\"A:GD 01,ACT EXP AMT\"\n");
        test::WriteFile(File("NORVALEX.REC"), rec);
    }
    void TearDown() override {
        floor_.reset();
        host_.reset();
        StartedEngine::TearDown();
    }

    // The merchant's batch letter made "G": its sales and its download share
    // letter G's batch.
    void FirstMerchantOnLetterG() {
        std::string msg = test::ReadFile(File("NORVALEX.MSG"));
        const std::string letters = "722,\"VMSACDG12345\"";
        const size_t at = msg.find(letters);
        ASSERT_NE(at, std::string::npos);
        msg.replace(at, letters.size(), "722,\"GMSACDV12345\"");
        test::WriteFile(File("NORVALEX.MSG"), msg);
    }

    // The host: sales approved; the download's frames answered in turn by
    // the first block and the end.
    void Host() {
        host_ = std::make_unique<CardHost>(File("host.log"), [this](const std::string& frame) {
            if (IsSale(frame)) return std::string("APPROVED 654321");
            const size_t n = downloadFrames_++;
            if (n % 2 == 0)
                return "030503" + kFs + "101500" + kFs + "PART ONE" + kFs + "XAB" + kFs + "FIRST";
            return kFs + kFs + kFs + "*END";
        });
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            "\"TCP1~127.0.0.1:" + std::to_string(host_->port()) +
                R"(","","N","10","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
    }

    test::TillFloor& Floor() {
        if (!floor_) {
            floor_ = std::make_unique<test::TillFloor>(dir.path(), dir.path(), "host.log");
            floor_->SetOrders([](const std::string& line) {
                if (line.rfind("#lockwait ", 0) == 0)
                    batchfile::SetLockWaitMs(std::stoll(line.substr(10)));
            });
            floor_->describe = [this] {
                return host_ ? test::ReadFile(File("host.log")) : std::string();
            };
        }
        return *floor_;
    }
    std::string Ask(Till& t, const std::string& line) {
        return test::AnswerText(Floor().Ask(t, line));
    }
    std::string Answer(Till& t) { return test::AnswerText(Floor().Answer(t)); }
    // The flag of an answer that refuses ("N"); the whole answer otherwise.
    static std::string Refused(const std::string& answer) {
        return answer.rfind('N', 0) == 0 ? "N" : answer;
    }

    // The records of a batch file: code, first field, amount, status.
    struct Stored {
        std::string code, first, amount, status;
    };
    std::vector<Stored> Records(const std::string& name) const {
        std::vector<Stored> out;
        if (!std::filesystem::exists(File(name))) return out;
        BatchFileReader reader(name, File(name));
        BatchValues v;
        while (reader.Next(v, true))
            if (v.size() >= static_cast<size_t>(kBatchMainValues))
                out.push_back({v[0], v[1], v[3],
                               v.size() > static_cast<size_t>(kBatchMainValues + 3)
                                   ? v[kBatchMainValues + 3]
                                   : std::string()});
        return out;
    }
    // The download's blocks a batch file holds, by their text.
    std::vector<std::string> Blocks(const std::string& name) const {
        std::vector<std::string> out;
        for (const Stored& s : Records(name))
            if (s.code == "GA" && s.first == "DOWNLOAD") out.push_back(s.amount);
        return out;
    }
    // The approved sales a batch file holds, by their amounts.
    std::vector<std::string> Sales(const std::string& name) const {
        std::vector<std::string> out;
        for (const Stored& s : Records(name))
            if (s.code == "C1" && s.status.substr(0, 1) == "A") out.push_back(s.amount);
        return out;
    }
    std::unique_ptr<CardHost> host_;
    std::unique_ptr<test::TillFloor> floor_;
    size_t downloadFrames_ = 0;
};

// A till's download is under way (its first block in the work file, its
// request for the next with the host) when another till asks for a
// download: that one is refused at once, naming the work file and why, and
// nothing of it reaches the host. The first download ends in place with its
// block. The second used to begin the work file anew, and the first put an
// empty download in place.
TEST_F(DownloadRoads, ASecondDownloadLeavesTheFirstOnesWorkFileAlone) {
    Host();
    Till& first = Floor().Start();
    Till& second = Floor().Start();
    host_->Serve();
    host_->HoldWhile(
        [this](const std::string& frame) { return !IsSale(frame) && downloadFrames_ == 1; });
    first.Send(kDownloadLine);
    ASSERT_TRUE(Floor().Await([&] { return host_->Held() == 1; }))
        << "the download never asked for its next block";
    ASSERT_EQ(Blocks("NORVALEV.WRK"), std::vector<std::string>{"AB" + kFs + "FIRST"});
    EXPECT_EQ(Ask(second, kDownloadLine), "NBATCH LOCKED: NORVALEV.WRK another download fills it");
    EXPECT_EQ(Blocks("NORVALEV.WRK"), std::vector<std::string>{"AB" + kFs + "FIRST"});
    host_->Release();
    const std::string done = Answer(first);
    EXPECT_EQ(done, "Y DOWNLOAD COMPLETE");
    EXPECT_EQ(Blocks("NORVALEG.000"), std::vector<std::string>{"AB" + kFs + "FIRST"});
    EXPECT_EQ(host_->Frames().size(), 2u) << test::ReadFile(File("host.log"));
}

// A settlement of another program holds letter G as a download ends: the
// download is refused and not put in place, the file in place stays (no
// ".SAV" of it), and the blocks stay in the work file.
TEST_F(DownloadRoads, ADownloadIsNotPutInPlaceWhileASettlementHoldsLetterG) {
    Host();
    test::WriteFile(File("NORVALEG.000"), "\"03-05-2003\"\r\n");
    const std::string before = test::ReadFile(File("NORVALEG.000"));
    Till& till = Floor().Start({"#lockwait 300"});
    const test::HeldLock settlement(File("NORVALEG.SLK"));
    host_->Serve();
    EXPECT_EQ(Ask(till, kDownloadLine), "NBATCH LOCKED: NORVALEG.SLK");
    EXPECT_EQ(test::ReadFile(File("NORVALEG.000")), before);
    EXPECT_FALSE(std::filesystem::exists(File("NORVALEG.SAV")));
    EXPECT_EQ(Blocks("NORVALEV.WRK"), std::vector<std::string>{"AB" + kFs + "FIRST"});
}

// A sale of letter G is with its host (its till holds the letter shared)
// when another till's download of letter G ends: the download is refused,
// and the sale is stored in G's batch beside the sale before it. The download's own hold of the
// letter was taken for the letter held alone, and the batch was moved aside under the sale.
TEST_F(DownloadRoads, ADownloadLeavesLetterGsBatchToTheSaleInFlight) {
    ASSERT_NO_FATAL_FAILURE(FirstMerchantOnLetterG());
    Host();
    Till& seller = Floor().Start();
    Till& office = Floor().Start();
    host_->Serve();
    ASSERT_EQ(Ask(seller, SaleLine("75.00")).substr(0, 1), "Y");
    ASSERT_EQ(Sales("NORVALEG.000"), std::vector<std::string>{"75.00"});
    host_->HoldWhile([](const std::string& frame) { return IsSale(frame); });
    seller.Send(SaleLine("80.00"));
    ASSERT_TRUE(Floor().Await([&] { return host_->Held() == 1; }))
        << "the sale never reached the host";
    EXPECT_EQ(Ask(office, kDownloadLine), "NBATCH LOCKED: NORVALEG.SLK");
    host_->Release();
    EXPECT_EQ(Answer(seller).substr(0, 1), "Y");
    EXPECT_EQ(Sales("NORVALEG.000"), (std::vector<std::string>{"75.00", "80.00"}));
    EXPECT_TRUE(Blocks("NORVALEG.000").empty());
    EXPECT_FALSE(std::filesystem::exists(File("NORVALEG.SAV")));
    EXPECT_EQ(Blocks("NORVALEG.WRK"), std::vector<std::string>{"AB" + kFs + "FIRST"});
}

}  // namespace download_roads
