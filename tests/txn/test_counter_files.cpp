// The counters a sale advances (the record counter, and the message counter
// of its merchant) through D32NXProcess on a started working directory:
// each sale advances each by one, and a counter whose text keeps its length
// is written over the file it has, not replaced by a new file per sale.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/started_engine.h"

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
        EXPECT_FALSE(std::filesystem::exists(File("NORVALEX.RCB.nvxtmp")));
        before = after;
    }
    EXPECT_EQ(before.at("NORVALEX.RCB").text, "\"0000005\"\r\n");
}

}  // namespace
