// The file transfer program on a serial line: the engine's port (COM1) on
// one end of a socat cable, lrzsz's sb and rb (or the test's own sender) on
// the other. Every block goes out and comes back through program "C" and
// the session on the line, as a transfer of a started engine does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_transmit.h"
#include "comms/comms.h"
#include "comms/session.h"
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "peers/fast_clock.h"
#include "peers/pty_pair.h"
#include "peers/socat_pty.h"
#include "peers/tty_program.h"
#include "support/fake_processor.h"
#include "support/file_contents.h"
#include "support/started_engine.h"

namespace {

using namespace nvx;

// Whether the far program ended by itself and well. It is asked after the
// engine's request came back, when the transfer is over on the engine's
// side, and its own exit is awaited: on a loaded machine it may be a long
// while in coming. One still waiting after two minutes waits for what never
// comes and is stopped, so a transfer that went wrong fails the test instead
// of hanging it.
bool EndedWell(pid_t pid) { return peers::AwaitExit(pid, 120) == 0; }

std::string Content(size_t n, int seed) {
    std::string c;
    for (size_t i = 0; i < n; ++i) c.push_back(static_cast<char>((i * 31 + i / 253 + static_cast<size_t>(seed)) % 256));
    return c;
}


// The test's own YMODEM sender, written from the protocol and not from the
// engine: it can damage a block or send one twice, which sb never does.
class OwnSender {
  public:
    struct Plan {
        int corrupt = -1;  // data block (from 1) whose first sending is damaged
        int repeat = -1;   // data block sent a second time after its ACK
    };
    OwnSender(const std::string& device, std::string content, Plan plan)
        : fd_(peers::OpenRawDevice(device)), content_(std::move(content)), plan_(plan) {}
    ~OwnSender() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    void Start() { thread_ = std::thread([this] { ok_ = Run(); }); }
    // Whether every block went as planned; refusals seen.
    bool Finish(std::string& report) {
        if (thread_.joinable()) thread_.join();
        report = report_;
        return ok_;
    }
    int naks = 0;

  private:
    static uint16_t Crc(const std::string& data) {
        uint16_t crc = 0;
        for (unsigned char c : data) {
            crc ^= static_cast<uint16_t>(c << 8);
            for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    }
    static std::string Block(int number, const std::string& data) {
        std::string b(1, data.size() == 128 ? '\x01' : '\x02');
        b += static_cast<char>(number & 0xFF);
        b += static_cast<char>(~number & 0xFF);
        b += data;
        const uint16_t crc = Crc(data);
        b += static_cast<char>(crc >> 8);
        b += static_cast<char>(crc & 0xFF);
        return b;
    }
    // The next character from the engine; 0 when none came for a long while
    // (a transfer that went wrong ends the sender instead of hanging it).
    char Next() {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return 0;
        char c = 0;
        return read(fd_, &c, 1) == 1 ? c : 0;
    }
    // Waits for one of the wanted characters, noting what else came.
    char Await(const std::string& wanted) {
        for (;;) {
            const char c = Next();
            if (c == 0) return 0;
            if (c == '\x15') ++naks;
            if (wanted.find(c) != std::string::npos) return c;
        }
    }
    void Put(const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = write(fd_, s.data() + done, s.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else if (errno != EAGAIN && errno != EINTR) return;
            else {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 1000);
            }
        }
    }
    bool Run() {
        if (fd_ < 0) return report_ = "no device", false;
        if (Await("C") != 'C') return report_ = "no start request", false;
        std::string header = "OWN.BIN";
        header += '\0';
        header += std::to_string(content_.size());
        header.resize(128, '\0');
        Put(Block(0, header));
        if (Await("\x06") != '\x06') return report_ = "block 0 not acknowledged", false;
        if (Await("C") != 'C') return report_ = "no request for the data", false;
        const int blocks = static_cast<int>(content_.size() / 1024);
        for (int n = 1; n <= blocks; ++n) {
            const std::string good = Block(n, content_.substr(static_cast<size_t>(n - 1) * 1024, 1024));
            if (n == plan_.corrupt) {
                std::string bad = good;
                bad[100] = static_cast<char>(bad[100] ^ 0x5A);
                Put(bad);
                if (Await("\x06\x15") != '\x15') return report_ = "damaged block acknowledged", false;
            }
            Put(good);
            if (Await("\x06\x15") != '\x06') return report_ = "block " + std::to_string(n) + " refused", false;
            if (n == plan_.repeat) {
                Put(good);
                if (Await("\x06\x15") != '\x06') return report_ = "repeated block refused", false;
            }
        }
        // EOT is refused once, then acknowledged; an empty block 0 ends the
        // batch.
        Put("\x04");
        if (Await("\x06\x15") != '\x15') return report_ = "first EOT not refused", false;
        Put("\x04");
        if (Await("\x06") != '\x06') return report_ = "EOT not acknowledged", false;
        if (Await("C") != 'C') return report_ = "no request after EOT", false;
        Put(Block(0, std::string(128, '\0')));
        if (Await("\x06") != '\x06') return report_ = "end of batch not acknowledged", false;
        return true;
    }

    int fd_;
    std::string content_;
    Plan plan_;
    std::thread thread_;
    bool ok_ = false;
    std::string report_;
};

class FileTransfer : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        ASSERT_TRUE(cable.ok()) << cable.report();
        platform::SetClock(&fast);
        test::CopyDirectoryFiles(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/transmit", dir.path());
        ::setenv("NVX_COM1", cable.first().c_str(), 1);
        // The host port is COM1; entry 3, which carries transfers, is a
        // direct line (no modem to dial). The host time-out is the shipped
        // 30 s: lrzsz's receivers empty their line just after they ask, so
        // a block the engine sends at once may be lost, and the receiver
        // asks again only after its own wait (10 s, 13 for block 1). A
        // time-out of 10 s ran out with that request on its way, and on a
        // loaded machine the transfer ended there with the file unsent.
        test::ReplaceLine(
            File("NORVALEX.SET"), 10,
            R"("COM1 N","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
        test::ReplaceLine(File("NORVALEX.SET"), 6,
                          R"("TRANSFER","","9600","X","","9600","X","","0","","","0","","","","^","^","","","","","")");
        // The transfer host's module: eight data bits, nothing made by the
        // engine for parity, no redial, and a kept line sends at once.
        test::FakeProcessor::Current() = &module;
        previous = RegisterProcessorModule('^', &test::FakeProcessor::Entry);
        module.handler = [](int32_t op) {
            if (op == 36) {
                ProcStore("0", ResultText);
                ProcStoreNum(0, SessionRedialLimit);
                ProcStoreNum(0, SessionReusedLineWait);
            }
        };
        StartOrFail("");
        ASSERT_EQ(ProcFetchNum(OperatingMode), 0);
        // The engine log goes to its file, where a failure shows it.
        ProcStoreNum(1, DebugMode);
        farDir = dir.file("far");
        std::filesystem::create_directory(farDir);
    }
    void TearDown() override {
        StopCloserThread();
        closecom();
        ::unsetenv("NVX_COM1");
        RegisterProcessorModule('^', previous);
        test::FakeProcessor::Current() = nullptr;
        StartedEngine::TearDown();
    }
    std::string Log() const { return test::ReadFile(ProcFetch(DataPath) + "DBG"); }

    peers::SocatPty cable;
    // Real time: the gaps between the pieces of a block on the line are the
    // engine's to wait out.
    peers::FastClock fast{1};
    test::FakeProcessor module;
    ProcessorModule previous = nullptr;
    std::string farDir;
};

// sb sends a file of 1K blocks to option "R", which receives it into RCV.
TEST_F(FileTransfer, ReceivesWhatSbSends) {
    const std::string content = Content(3 * 1024, 1);
    test::WriteFile(farDir + "/data.bin", content);
    ProcStoreNum('D', SettleProcessorCode);
    pid_t sb = peers::StartOnTty(cable.second(), {"sb", "-q", "-k", "data.bin"}, farDir);
    // A results run ("Bb") receives the processor's file first.
    const std::string answer = Request(R"("Bb")");
    EXPECT_TRUE(EndedWell(sb)) << answer << "\n" << Log();
    const std::string got = test::ReadFile(ProcFetch(DataPath) + "RCV");
    EXPECT_EQ(got.size(), content.size()) << answer;
    EXPECT_TRUE(got == content) << answer << "\n" << Log();
}

// Option "Y" (through "TR") sends the named file; rb writes it under the
// name that block 0 announces.
TEST_F(FileTransfer, RbReceivesWhatOptionYSends) {
    const std::string content = Content(4 * 1024, 2);
    test::WriteFile(ProcFetch(RequestDir) + "SEND.BIN", content);
    pid_t rb = peers::StartOnTty(cable.second(), {"rb", "-q", "-u", "-t", "50"}, farDir);
    const std::string answer = Request(R"("TR","SEND.BIN","")");
    EXPECT_TRUE(EndedWell(rb)) << answer << "\n" << Log();
    const std::string got = test::ReadFile(farDir + "/SEND.BIN");
    EXPECT_EQ(got.size(), content.size()) << answer;
    EXPECT_TRUE(got == content) << answer << "\n" << Log();
}

// A file goes over the line as the eight-bit bytes it holds, whatever
// parity letter the transfer entry's module gives its host messages: a
// letter of seven bits with even parity, or none at all (the phone number
// that the transfer leaves in the module's answer slot then stands where
// the letter is read), makes no parity bit on the blocks and takes none off
// what comes back. rb refuses a block whose CRC does not match, so a single
// byte changed on the way ends the transfer without the file.
TEST_F(FileTransfer, RbReceivesTheFileWhateverParityTheModuleGives) {
    struct Case {
        const char* name;
        bool answers;        // the module gives a parity letter at all
        const char* letter;  // the letter it gives
    } cases[] = {
        {"no letter", false, ""},
        {"empty letter (even parity)", true, ""},
        {"even parity", true, "E"},
        {"odd parity", true, "O"},
        {"no parity", true, "N"},
        {"plain line", true, "0"},
    };
    // Every byte value, twice, so that bytes above 127 and bytes with an odd
    // count of bits among their low seven go out; whole blocks, since block 0
    // names the file without its length and rb keeps a last block's filling.
    std::string content;
    for (int i = 0; i < 2 * 256; ++i) content.push_back(static_cast<char>(i & 0xFF));
    content += Content(3 * 1024 + 512, 9);
    test::WriteFile(ProcFetch(RequestDir) + "EIGHT.BIN", content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.handler = [&c](int32_t op) {
            if (op != 36) return;
            if (c.answers) ProcStore(c.letter, ResultText);
            ProcStoreNum(0, SessionRedialLimit);
            ProcStoreNum(0, SessionReusedLineWait);
        };
        std::filesystem::remove(farDir + "/EIGHT.BIN");
        pid_t rb = peers::StartOnTty(cable.second(), {"rb", "-q", "-u", "-t", "50"}, farDir);
        const std::string answer = Request(R"("TR","EIGHT.BIN","5551234567")");
        // rb's exit status and the file it wrote say whether it took the
        // file; its last ACK may be lost as it flushes the line on leaving.
        EXPECT_TRUE(EndedWell(rb)) << answer << "\n" << Log();
        const std::string got = test::ReadFile(farDir + "/EIGHT.BIN");
        EXPECT_EQ(got.size(), content.size()) << answer;
        EXPECT_TRUE(got == content) << answer << "\n" << Log();
        closecom();
    }
}

// A block that arrives damaged is refused and taken when it comes again; a
// block that comes twice (its acknowledgement lost) is acknowledged again
// and written once.
TEST_F(FileTransfer, DamagedBlockIsRefusedAndRepeatedBlockWrittenOnce) {
    struct Case {
        const char* name;
        OwnSender::Plan plan;
        int naks;  // refusals besides the one of the first EOT
    } cases[] = {
        {"second block damaged", {2, -1}, 1},
        {"first block sent twice", {-1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = Content(3 * 1024, 7);
        ProcStoreNum('D', SettleProcessorCode);
        OwnSender sender(cable.second(), content, c.plan);
        sender.Start();
        Request(R"("Bb")");
        std::string report;
        EXPECT_TRUE(sender.Finish(report)) << report << Log();
        EXPECT_EQ(sender.naks, c.naks + 1);
        const std::string got = test::ReadFile(ProcFetch(DataPath) + "RCV");
        EXPECT_EQ(got.size(), content.size());
        EXPECT_TRUE(got == content);
        std::filesystem::remove(ProcFetch(DataPath) + "RCV");
    }
}

}  // namespace

namespace {

// Option "Y" sends only a file that a request may name: a plain name in the
// request directory. A refused name sends nothing: rb, listening from the
// start, receives the one file that was allowed, and nothing else.
TEST_F(FileTransfer, OptionYSendsOnlyAFileARequestMayName) {
    const std::string content = Content(2 * 1024, 3);
    test::WriteFile(ProcFetch(RequestDir) + "SEND.BIN", content);
    pid_t rb = peers::StartOnTty(cable.second(), {"rb", "-q", "-u", "-t", "50"}, farDir);
    const char* refused[] = {"/etc/hostname", "../NORVALEX.SET", "SUB/SEND.BIN", "C:SEND.BIN", "SE?D.BIN"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        const std::string answer = Request(std::string(R"("TR",")") + name + R"(","")");
        EXPECT_NE(answer.find("INVALID REQUEST"), std::string::npos) << answer;
    }
    const std::string answer = Request(R"("TR","SEND.BIN","")");
    EXPECT_TRUE(EndedWell(rb)) << answer << "\n" << Log();
    std::vector<std::string> received;
    for (const auto& e : std::filesystem::directory_iterator(farDir)) received.push_back(e.path().filename());
    EXPECT_EQ(received, std::vector<std::string>{"SEND.BIN"});
    EXPECT_TRUE(test::ReadFile(farDir + "/SEND.BIN") == content) << answer << "\n" << Log();
}

}  // namespace

namespace {

// The far end of a transfer wrapped in "CTL13" control records, written
// from the record's table: it reads each 103-character record, checks every
// position against its own layout, notes each deviation, and answers with
// a control record of its own (102 characters, as the host sends them)
// whose character 14 it is told.
class ControlPeer {
  public:
    struct Field {
        int from, to;       // positions, from 1
        std::string value;  // expected text (one character repeats)
        const char* name;
    };
    ControlPeer(const std::string& device, std::vector<std::string> answers14)
        : fd_(peers::OpenRawDevice(device)), answers_(std::move(answers14)) {}
    ~ControlPeer() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    // The layout a record must have; deviations are counted per record.
    static std::vector<Field> Layout(const std::string& item4, const std::string& item2,
                                     bool kept) {
        std::string positions39(16, '0');
        const std::string head = item2.substr(0, std::min<size_t>(16, item2.size()));
        positions39.replace(0, head.size(), head);
        if (item2.size() >= 27) {
            const std::string over = item2.substr(26, 6);
            positions39.replace(0, over.size(), over);
        }
        std::string positions21(10, '0');
        const std::string from3 = item4.size() > 2 ? item4.substr(2, 10) : std::string();
        positions21.replace(0, from3.size(), from3);
        return {
            {1, 5, "CTL13", "record name"},
            {6, 6, "3", "receive or default file"},
            {7, 11, "0", "zeros"},
            {12, 12, kept ? "0" : "1", "receiving"},
            {13, 13, "0", "zero"},
            {14, 14, kept ? "0" : "8", "record kind"},
            {15, 20, "0", "zeros"},
            {21, 30, positions21, "merchant setup item from its third character"},
            {31, 33, "0", "zeros"},
            {34, 34, "0", "receive or default file"},
            {35, 38, "0", "zeros"},
            {39, 54, positions39, "setup item 3 with characters 27-32 in front"},
            {55, 86, " ", "blanks"},
            {87, 87, "0", "receive or default file"},
            {88, 102, "0", "zeros"},
            {103, 103, "\r", "carriage return"},
        };
    }
    std::vector<std::string> records;
    std::vector<std::string> deviations;
    std::string item4, item2;

  private:
    void Run() {
        for (size_t k = 0; k < answers_.size(); ++k) {
            std::string record;
            while (record.size() < 103) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 20000) <= 0) {
                    deviations.push_back("record " + std::to_string(k) + " cut off after " +
                                         std::to_string(record.size()));
                    return;
                }
                char buf[128];
                const ssize_t n = read(fd_, buf, std::min<size_t>(sizeof buf, 103 - record.size()));
                if (n > 0) record.append(buf, static_cast<size_t>(n));
            }
            records.push_back(record);
            for (const Field& f : Layout(item4, item2, k > 0)) {
                const size_t width = static_cast<size_t>(f.to - f.from + 1);
                const std::string want =
                    f.value.size() == 1 ? std::string(width, f.value[0]) : f.value;
                if (record.substr(static_cast<size_t>(f.from - 1), width) != want)
                    deviations.push_back("record " + std::to_string(k) + " " + f.name + ": " +
                                         record.substr(static_cast<size_t>(f.from - 1), width));
            }
            std::string reply(102, '0');
            reply.replace(0, 5, "CTL13");
            reply[13] = answers_[k][0];
            if (write(fd_, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                deviations.push_back("answer not written");
        }
    }
    int fd_;
    std::vector<std::string> answers_;
    std::thread thread_;
};

// A results run ("Bb") for a host other than "D" (slot 179 not "D", the
// default) opens the transfer with the "CTL13" record. A host that answers
// it with "6" in character 14 (nothing to send) gets the kept copy of the
// record with characters 12 and 14 set to "0", and the transfer ends there:
// two records, each as the table lays it out, and no file received.
TEST_F(FileTransfer, ControlRecordOpensAndClosesTheTransferOfAHostOtherThanD) {
    // The transfer entry's setup items that the record carries.
    test::SetKeyedText(4, 3, "XX0123456789ABC");
    test::SetKeyedText(2, 3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789");
    ASSERT_NE(ProcFetchNum(SettleProcessorCode), 'D');
    ControlPeer peer(cable.second(), {"6", "8"});
    peer.item4 = KeyedText(4, 3);
    peer.item2 = KeyedText(2, 3);
    EXPECT_EQ(peer.item4, "XX0123456789ABC");
    EXPECT_EQ(peer.item2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789");
    peer.Start();
    Request(R"("Bb")");
    peer.Join();
    ASSERT_EQ(peer.records.size(), 2u) << Log();
    EXPECT_EQ(peer.deviations, std::vector<std::string>{});
    EXPECT_EQ(peer.records[0].substr(20, 10), "0123456789");
    EXPECT_EQ(peer.records[0].substr(38, 16), "123456GHIJKLMNOP");
    EXPECT_EQ(test::ReadFile(ProcFetch(DataPath) + "RCV"), "");
}

}  // namespace

namespace {

// The processor's file route of a results run: the run asks the module
// (operation 41 with slot 68 "A") whether it takes whole batch files, then
// receives the processor's file and hands the module each record of the
// results batch (operation 42, with the work file, the inbound name and the
// open file's number). The module answers step by step: carry on (0), carry on, then
// finished (1); the record after that is never handed over.
TEST_F(FileTransfer, ResultsRunHandsEachRecordToTheProcessorUntilItIsFinished) {
    // The processor's file of results: the batch that the run reads once
    // the transfer is done (the host exchange file, message 500).
    std::string records;
    const char* accounts[] = {"4111111111111111", "5555555555554444", "4012888888881881",
                              "5105105105105100"};
    for (const char* a : accounts)
        records += std::string("\"C1\",\"") + a + "\",\"1230\",\"10.00\"\r\n";
    test::WriteFile(ProcFetch(DataPath) + MessageText(500), records);
    const std::string content = Content(1024, 5);

    struct Scan {
        std::string code, account, work, inbound;
        int32_t batchNo;
    };
    std::vector<Scan> scans;
    std::vector<int32_t> selectors;
    std::vector<std::string> script = {"0", "0", "1"};
    module.handler = [&](int32_t op) {
        if (op == 36) {
            ProcStore("0", ResultText);
            ProcStoreNum(0, SessionRedialLimit);
            ProcStoreNum(0, SessionReusedLineWait);
        } else if (op == 41) {
            selectors.push_back(ProcFetchNum(FileRouteSelector));
            ProcStore("0", ResultText);  // no whole batch files
        } else if (op == 42) {
            scans.push_back({ProcFetch(RequestText), GetField(0), ProcFetch(FileRouteWork),
                             ProcFetch(FileRouteInbound), ProcFetchNum(FileRouteBatchNo)});
            const size_t k = scans.size() - 1;
            ProcStore(k < script.size() ? script[k] : "1", ResultText);
        }
    };
    ProcStoreNum('D', SettleProcessorCode);
    OwnSender sender(cable.second(), content, {});
    sender.Start();
    // After the batch the host reports the transfer done; the engine sends
    // the report back and the host answers that, then the engine's empty
    // closing record, which ends the transfer with "OK".
    std::vector<std::string> echoed;
    std::thread closing([&] {
        std::string report;
        if (!sender.Finish(report)) return;
        const int fd = peers::OpenRawDevice(cable.second());
        auto put = [fd](const std::string& t) {
            return write(fd, t.data(), t.size()) == static_cast<ssize_t>(t.size());
        };
        auto line = [fd]() {
            std::string got;
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 20000) <= 0) return got;
                char c = 0;
                if (read(fd, &c, 1) != 1) return got;
                got.push_back(c);
                if (c == '\r') return got;
            }
        };
        put("TRANSFER COMPLETED\r\n");
        echoed.push_back(line());
        put("TRANSFER COMPLETED\r\n");
        usleep(200 * 1000);
        put("C");
        close(fd);
    });
    Request(R"("Bb")");
    closing.join();
    ASSERT_EQ(echoed.size(), 1u);

    ASSERT_FALSE(selectors.empty());
    EXPECT_EQ(selectors.front(), 'A');
    ASSERT_EQ(scans.size(), 3u) << Log();
    for (size_t i = 0; i < scans.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scans[i].code, "C1");
        EXPECT_EQ(scans[i].account, accounts[i]);
        EXPECT_FALSE(scans[i].work.empty());
        EXPECT_EQ(RightText(scans[i].inbound, 3), "RCV");
        EXPECT_NE(scans[i].batchNo, 0);
    }
}

}  // namespace

namespace {

// The test's own YMODEM receiver, written from the protocol: it takes the
// records in the order they come and says one word for each, as the plan
// tells it. A receiver may say a word twice (it asked again with "C" while
// the sender was busy, or refused a block with a run of NAKs), and a block
// it refuses at first must come next; a block that comes when another is
// due ends the transfer out of step, as rb ends it ("Sync Error").
class StrictReceiver {
  public:
    struct Plan {
        std::string afterHeader;            // what follows the ACK of block 0
        std::map<int, std::string> refuse;  // block number: the refusal of its first copy
    };
    StrictReceiver(const std::string& device, Plan plan)
        : fd_(peers::OpenRawDevice(device)), plan_(std::move(plan)) {}
    ~StrictReceiver() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    void Start() {
        thread_ = std::thread([this] { ok_ = Run(); });
    }
    bool Finish(std::string& report) {
        if (thread_.joinable()) thread_.join();
        report = report_;
        return ok_;
    }
    std::string data;  // the data blocks taken, in order
    int copies = 0;    // blocks that came again after their ACK

  private:
    static uint16_t Crc(const std::string& bytes) {
        uint16_t crc = 0;
        for (unsigned char c : bytes) {
            crc ^= static_cast<uint16_t>(c << 8);
            for (int i = 0; i < 8; ++i)
                crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    }
    // The next record (a whole block, or EOT); empty when none came for a
    // long while, so that a transfer gone wrong ends the receiver.
    std::string Record() {
        std::string r;
        size_t want = 1;
        while (r.size() < want) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) return std::string();
            char buffer[1100];
            const ssize_t n = read(fd_, buffer, want - r.size());
            if (n <= 0) continue;
            r.append(buffer, static_cast<size_t>(n));
            if (r.size() == 1 && r[0] == '\x01') want = 133;
            if (r.size() == 1 && r[0] == '\x02') want = 1029;
        }
        return r;
    }
    bool Good(const std::string& block) const {
        if (block.size() < 133 ||
            static_cast<unsigned char>(block[1]) + static_cast<unsigned char>(block[2]) != 255)
            return false;
        const std::string payload = block.substr(3, block.size() - 5);
        const uint16_t crc = Crc(payload);
        return static_cast<unsigned char>(block[block.size() - 2]) == crc >> 8 &&
               static_cast<unsigned char>(block[block.size() - 1]) == (crc & 0xFF);
    }
    void Put(const std::string& s) {
        if (write(fd_, s.data(), s.size()) != static_cast<ssize_t>(s.size()))
            report_ = "answer not written";
    }
    bool Run() {
        if (fd_ < 0) return report_ = "no device", false;
        const std::string header = Record();
        if (!Good(header) || header[1] != '\0') return report_ = "no block 0", false;
        Put("\x06" + plan_.afterHeader);
        std::set<int> refused;
        for (int due = 1;;) {
            const std::string r = Record();
            if (r.empty())
                return report_ = "nothing came while block " + std::to_string(due) + " was due",
                       false;
            if (r == "\x04") break;
            if (!Good(r))
                return report_ = "a damaged block while block " + std::to_string(due) + " was due",
                       false;
            const int number = static_cast<unsigned char>(r[1]);
            if (number == (due - 1) % 256) {
                ++copies;
                Put("\x06");
                continue;
            }
            if (number != due % 256) {
                Put("\x18\x18");
                return report_ = "block " + std::to_string(number) + " came while block " +
                                 std::to_string(due) + " was due",
                       false;
            }
            const auto refusal = plan_.refuse.find(due);
            if (refusal != plan_.refuse.end() && refused.insert(due).second) {
                Put(refusal->second);
                continue;
            }
            data += r.substr(3, r.size() - 5);
            ++due;
            Put("\x06");
        }
        Put("\x06"
            "C");
        const std::string end = Record();
        if (!Good(end) || end[1] != '\0' || end[3] != '\0')
            return report_ = "no empty block 0 after EOT", false;
        Put("\x06");
        return true;
    }

    int fd_;
    Plan plan_;
    std::thread thread_;
    bool ok_ = false;
    std::string report_;
};

// What the receiver said once is answered once: a word of the receiver's
// that waited on the line while the engine was busy ("C" said twice, a run
// of NAKs) was said to a record already answered. Taken for a refusal of
// the next record, it sent that record again, the receiver's ACK of the
// copy was taken for the ACK of the record after it, and from then on the
// engine was a record ahead: a block the receiver refused was never sent
// again, the next one came in its place and the transfer ended out of step.
TEST_F(FileTransfer, OptionYAnswersAWordTheReceiverSaidTwiceOnce) {
    struct Case {
        const char* name;
        StrictReceiver::Plan plan;
    } cases[] = {
        {"\"C\" said twice after block 0", {"CC", {{2, "\x15"}}}},
        {"a block refused with two NAKs", {"C", {{2, "\x15\x15"}, {3, "\x15"}}}},
    };
    const std::string content = Content(5 * 1024, 11);
    test::WriteFile(ProcFetch(RequestDir) + "SEND.BIN", content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StrictReceiver receiver(cable.second(), c.plan);
        receiver.Start();
        const std::string answer = Request(R"("TR","SEND.BIN","")");
        std::string report;
        EXPECT_TRUE(receiver.Finish(report)) << report << "\n" << answer << "\n" << Log();
        EXPECT_EQ(receiver.copies, 0);
        EXPECT_EQ(receiver.data.size(), content.size());
        EXPECT_TRUE(receiver.data == content);
        closecom();
    }
}

}  // namespace
