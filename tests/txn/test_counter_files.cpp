// The counters a sale advances (the record counter, and the message counter
// of its merchant) through D32NXProcess on a started working directory:
// each sale advances each by one, and a counter whose text keeps its length
// is written over the file it has, not replaced by a new file per sale. A
// counter that cannot be read or written refuses the sale before anything
// goes to the ISO 8583 card host of the peers, and gives no number twice.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/message_table.h"
#include "peers/fast_clock.h"
#include "support/iso_host_engine.h"
#include "support/started_engine.h"
#include "txn/batch_line.h"

namespace {

using namespace nvx;

const char* const kSale = "\"C1\",\"4111111111111111\",\"1249\",\"10.00\"";

struct CounterFile {
    ino_t inode = 0;
    std::string text;
};

class CounterFiles : public test::StartedEngine {
  public:
    // The record counter and every message counter of the directory.
    std::map<std::string, CounterFile> Counters() {
        std::map<std::string, CounterFile> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name != "NORVALEX.RCB" && e.path().extension() != ".SEQ") continue;
            struct stat st {};
            if (::stat(e.path().c_str(), &st) != 0) continue;
            out[name] = {st.st_ino, test::ReadFile(e.path().string())};
        }
        return out;
    }
};

// The count of a counter file: the digits of its first quoted line.
long CountOf(const std::string& text) {
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) return -1;
    return std::stol(text.substr(open + 1, close - open - 1));
}

TEST_F(CounterFiles, EachSaleAdvancesItsCountersInTheirOwnFiles) {
    StartOrFail();
    ASSERT_EQ(LeftText(Request(kSale), 1), "Y");
    const std::map<std::string, CounterFile> first = Counters();
    ASSERT_TRUE(first.count("NORVALEX.RCB"));
    EXPECT_EQ(first.at("NORVALEX.RCB").text, "\"0000001\"\r\n");

    ASSERT_EQ(LeftText(Request(kSale), 1), "Y");
    std::map<std::string, CounterFile> before = Counters();
    // The counters the sale advances: the record counter and one message
    // counter.
    std::vector<std::string> advanced;
    for (const auto& [name, file] : before) {
        ASSERT_TRUE(first.count(name)) << name << " came with the second sale";
        if (file.text != first.at(name).text) advanced.push_back(name);
    }
    ASSERT_EQ(advanced.size(), 2u);

    for (int sale = 3; sale <= 5; ++sale) {
        SCOPED_TRACE("sale " + std::to_string(sale));
        ASSERT_EQ(LeftText(Request(kSale), 1), "Y");
        const std::map<std::string, CounterFile> after = Counters();
        for (const std::string& name : advanced) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(after.count(name));
            EXPECT_EQ(CountOf(after.at(name).text), CountOf(before.at(name).text) + 1);
            EXPECT_EQ(after.at(name).text.size(), before.at(name).text.size());
            EXPECT_EQ(after.at(name).inode, before.at(name).inode);
        }
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(e.path().extension(), ".nvxtmp") << e.path();
        before = after;
    }
    EXPECT_EQ(before.at("NORVALEX.RCB").text, "\"0000005\"\r\n");
}

}  // namespace

// ---- A counter that cannot be read or written --------------------------------------------

namespace {

const std::string kCard =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";
std::string SwipedSale(const std::string& amount) {
    return "\"C1\",\"4111111111111111\",\"3012" + kCard + "\",\"" + amount + "\"";
}

// Sales against the ISO 8583 card host of the peers on loopback TCP.
class CounterSales : public test::IsoHostEngine {
  protected:
    platform::Clock& EngineClock() override { return fast_; }

    void SetUp() override {
        IsoHostEngine::SetUp();
        if (HasFatalFailure()) return;
        StartHost(peers::IsoHostOptions{}, "", "30");
        if (HasFatalFailure()) return;
        StartOrFail("");
    }
    // The trace numbers of the sales the host read, in turn.
    std::vector<std::string> Traces() {
        std::vector<std::string> out;
        for (const auto& r : host_->Requests()) {
            EXPECT_EQ(r.check, "ok") << r.raw;
            if (r.mti == "0100") out.push_back(r.fields.at(11));
        }
        return out;
    }
    // The records of the open batch, in turn: "<amount> <status> <answer>
    // key:<record key> trace:<trace number>".
    std::vector<std::string> Records() {
        std::vector<std::string> out;
        BatchFileReader reader("NORVALEV.000", File("NORVALEV.000"));
        BatchValues v;
        while (reader.Next(v, true)) {
            if (v.size() < static_cast<size_t>(kBatchRecordValues)) continue;
            // The receipt block: "<", the marker, ">", the record key.
            const std::string& block = v[kBatchMainValues + 4];
            const std::string key = block.size() >= 12 && block[0] == '<' && block[4] == '>'
                                        ? block.substr(5, 7)
                                        : block;
            out.push_back(v[3] + " " + v[kBatchMainValues + 3] + " " + v[kBatchMainValues + 2] +
                          " key:" + TrimRightText(key) + " trace:" + v[kBatchMainValues + 5]);
        }
        return out;
    }
    // The numbers of one kind ("key:" or "trace:") the batch's records
    // carry, in turn.
    std::vector<long> Numbers(const std::string& kind) {
        std::vector<long> out;
        for (const std::string& r : Records()) {
            const size_t at = r.find(" " + kind) + 1 + kind.size();
            const std::string n = r.substr(at, r.find(' ', at) - at);
            if (!n.empty()) out.push_back(std::stol(n));
        }
        return out;
    }
    // The message counter a sale advanced: the one ".SEQ" file whose
    // text changed from before to after.
    std::string AdvancedCounter(const std::map<std::string, CounterFile>& before) {
        std::string found;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() != ".SEQ") continue;
            const auto at = before.find(name);
            if (at == before.end() || at->second.text != test::ReadFile(e.path().string())) {
                EXPECT_EQ(found, "") << "two message counters advanced";
                found = name;
            }
        }
        return found;
    }
    peers::FastClock fast_;

    std::map<std::string, CounterFile> SeqFiles() {
        std::map<std::string, CounterFile> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().extension() == ".SEQ")
                out[e.path().filename().string()] = {0, test::ReadFile(e.path().string())};
        return out;
    }
};

// The trace counter and the record counter, each made unreadable in a way
// that is no use to root's rights (a directory in its place, a text that
// holds no count): the sale is refused with the file's name and the
// system's reason before anything goes to the host, and the batch keeps no
// record of it. Put right again, the next sale takes the next number of
// each: no trace number and no record key is given twice.
TEST_F(CounterSales, ACounterThatCannotBeReadRefusesTheSaleBeforeAnythingIsSent) {
    enum class Damage { Directory, NoCount, EmptyFile };
    struct Case {
        const char* what;
        bool traceCounter;  // else the record counter
        Damage damage;
        std::string reason;
    } cases[] = {
        {"trace counter a directory", true, Damage::Directory, "Is a directory"},
        {"trace counter holds no count", true, Damage::NoCount, "no count in the file"},
        {"trace counter empty", true, Damage::EmptyFile, "no count in the file"},
        {"record counter a directory", false, Damage::Directory, "Is a directory"},
        {"record counter holds no count", false, Damage::NoCount, "no count in the file"},
    };
    std::vector<std::string> approved;
    int cents = 10;
    // Above the floor limit: each sale goes to the host.
    const auto sell = [&]() {
        const std::string amount = "75." + std::to_string(cents++);
        return std::make_pair(amount, Request(SwipedSale(amount)));
    };
    // The first sale makes the counters.
    const auto seqBefore = SeqFiles();
    {
        const auto [amount, answer] = sell();
        ASSERT_EQ(LeftText(answer, 1), "Y") << answer;
        approved.push_back(amount);
    }
    const std::string traceCounter = AdvancedCounter(seqBefore);
    ASSERT_FALSE(traceCounter.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.traceCounter ? traceCounter : "NORVALEX.RCB";
        const std::string path = File(name);
        const std::string kept = test::ReadFile(path);
        ASSERT_FALSE(kept.empty());
        const size_t stored = Records().size();
        const long key = Numbers("key:").back(), trace = Numbers("trace:").back();
        const size_t sent = host_->Requests().size();
        std::filesystem::remove(path);
        if (c.damage == Damage::Directory) std::filesystem::create_directory(path);
        if (c.damage == Damage::NoCount) std::ofstream(path) << "\"SIX\"\r\n";
        if (c.damage == Damage::EmptyFile) std::ofstream(path).close();

        const auto [amount, answer] = sell();
        EXPECT_EQ(answer, "N" + name + " " + MessageText(131) + ": " + c.reason);
        EXPECT_EQ(host_->Requests().size(), sent) << "the host was sent the refused sale";
        // The batch keeps the refused sale as any refused sale: refused,
        // with its answer, and the next number of the counter that works
        // (an answer counts one trace number as it always did), none of
        // the one that failed.
        const std::vector<std::string> records = Records();
        ASSERT_EQ(records.size(), stored + 1);
        char number[16];
        std::snprintf(number, sizeof number, c.traceCounter ? "%07ld" : "%06ld",
                      (c.traceCounter ? key : trace) + 1);
        EXPECT_EQ(records.back(), amount + " N " + answer.substr(1) +
                                      " key:" + (c.traceCounter ? number : "") +
                                      " trace:" + (c.traceCounter ? "" : number));

        std::filesystem::remove_all(path);
        std::ofstream(path, std::ios::binary) << kept;
        const auto [next, again] = sell();
        EXPECT_EQ(LeftText(again, 1), "Y") << again;
        approved.push_back(next);
    }
    // Each record took a number of each counter that worked once, in turn;
    // the host read the approved sales' numbers, each once.
    for (const std::string kind : {"key:", "trace:"}) {
        const std::vector<long> numbers = Numbers(kind);
        for (size_t i = 1; i < numbers.size(); ++i)
            EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << kind << numbers[i];
    }
    std::vector<std::string> approvedTraces;
    for (const std::string& r : Records())
        if (r.find(" A") != std::string::npos)
            approvedTraces.push_back(r.substr(r.find("trace:") + 6));
    EXPECT_EQ(approvedTraces.size(), approved.size());
    EXPECT_EQ(Traces(), approvedTraces);
}

// Descriptors run out at each step of a sale in turn: each sale is sold by
// a process of its own (as a till is) whose descriptor limit leaves it one
// more descriptor than the sale before. Wherever they run out, a counter
// that could not be read or written gave no number: no trace number goes
// to the host twice and no record key or trace number is stored twice, and
// the sale after them, with descriptors to spare, takes the next number.
TEST_F(CounterSales, DescriptorsRunningOutNeverGiveANumberTwice) {
    ASSERT_EQ(LeftText(Request(SwipedSale("75.00")), 1), "Y");
    for (int spare = 0; spare <= 12; ++spare) {
        SCOPED_TRACE("descriptors to spare: " + std::to_string(spare));
        int said[2];
        ASSERT_EQ(::pipe(said), 0);
        const pid_t till = ::fork();
        ASSERT_GE(till, 0);
        if (till == 0) {
            ::close(said[0]);
            // Every number below the highest descriptor in use is taken, and
            // the limit leaves `spare` above it.
            int highest = 0;
            for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
                highest = std::max(highest, std::stoi(e.path().filename().string()));
            for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0 && fd < highest;) {
            }
            highest = 0;
            for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
                highest = std::max(highest, std::stoi(e.path().filename().string()));
            const rlimit limit{static_cast<rlim_t>(highest + 1 + spare),
                               static_cast<rlim_t>(highest + 1 + spare)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            const std::string answer =
                test::SendRequest(SwipedSale("76." + std::to_string(10 + spare))).text;
            (void)!::write(said[1], answer.data(), answer.size());
            ::_exit(0);
        }
        ::close(said[1]);
        std::string answer;
        char buffer[512];
        for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        ::close(said[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(till, &status, 0), till);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(LeftText(answer, 1) == "Y" || LeftText(answer, 1) == "N") << answer;
    }
    ASSERT_EQ(LeftText(Request(SwipedSale("77.00")), 1), "Y");

    std::map<std::string, int> sent;
    for (const std::string& trace : Traces()) EXPECT_EQ(++sent[trace], 1) << "trace " << trace;
    for (const std::string kind : {"key:", "trace:"}) {
        const std::vector<long> numbers = Numbers(kind);
        for (size_t i = 1; i < numbers.size(); ++i)
            EXPECT_GT(numbers[i], numbers[i - 1]) << kind << numbers[i];
    }
}

// The settlement's message takes the letter's next trace number too: with
// the counter a directory, the settlement is refused with the file's name
// and the system's reason, nothing goes to the host and the batch stays
// open; put right, the settlement goes under the next number.
TEST_F(CounterSales, ACounterThatCannotBeReadRefusesTheSettlement) {
    ASSERT_EQ(LeftText(Request(SwipedSale("75.00")), 1), "Y");
    const auto before = SeqFiles();
    ASSERT_EQ(LeftText(Request(SwipedSale("75.01")), 1), "Y");
    const std::string name = AdvancedCounter(before);
    ASSERT_FALSE(name.empty());
    const std::string kept = test::ReadFile(File(name));
    const std::string batch = test::ReadFile(File("NORVALEV.000"));
    std::filesystem::remove(File(name));
    std::filesystem::create_directory(File(name));
    EXPECT_EQ(Request("\"ST\""), "N" + name + " " + MessageText(131) + ": Is a directory");
    EXPECT_EQ(host_->Requests().size(), 2u) << "the host was sent the settlement";
    EXPECT_TRUE(test::ReadFile(File("NORVALEV.000")) == batch) << "the batch changed";
    std::filesystem::remove(File(name));
    std::ofstream(File(name), std::ios::binary) << kept;
    EXPECT_EQ(LeftText(Request("\"ST\""), 1), "Y");
    std::map<std::string, int> traces;
    for (const auto& r : host_->Requests())
        EXPECT_EQ(++traces[r.fields.at(11)], 1) << r.mti << " trace " << r.fields.at(11);
}

}  // namespace
