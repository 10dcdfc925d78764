// The index of processor codes (engine/hosts/README.md) against the
// dispatcher's table and the tree: a code, an entry, a forwarding, a family
// file, a checking host, a golden folder or the test that sends its goldens
// that the index names wrongly or leaves out fails here, so the one page a
// newcomer reads stays true.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "link_trait_codes.h"
#include "settlement_trait_codes.h"

namespace {

const std::filesystem::path kRoot = std::filesystem::path(NVX_TEST_SOURCE_DIR) / ".." / "..";

struct IndexRow {
    std::string code, host, family, entry, file, forwardTo, checkingHost, goldenFolder, test;
};

// A cell's text without its surrounding blanks and backticks; "—" is empty.
std::string Cell(std::string s) {
    const size_t from = s.find_first_not_of(" `");
    const size_t to = s.find_last_not_of(" `");
    s = from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
    return s == "—" ? std::string() : s;
}

std::vector<IndexRow> ReadIndex(std::string& problems) {
    std::ifstream in(kRoot / "engine" / "hosts" / "README.md");
    std::vector<IndexRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        std::stringstream ss(line.substr(1));
        std::string cell;
        while (std::getline(ss, cell, '|')) cells.push_back(Cell(cell));
        if (cells.size() != 9) {
            problems += "row of " + std::to_string(cells.size()) + " cells: " + line + "\n";
            continue;
        }
        rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6],
                        cells[7], cells[8]});
    }
    return rows;
}

std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ProcessorIndex, NamesEveryCodeOfTheDispatcherOnceAndAsItIs) {
    std::string problems;
    const std::vector<IndexRow> rows = ReadIndex(problems);
    std::map<std::string, const IndexRow*> byCode;
    std::string order;
    for (const IndexRow& r : rows) {
        if (r.code.size() != 1) problems += "code '" + r.code + "' is not one character\n";
        if (!byCode.emplace(r.code, &r).second) problems += "code " + r.code + " has two rows\n";
        order += r.code;
    }
    const nvx::ProcessorModuleInfo* table = nvx::ProcessorModuleTable();
    std::string tableOrder;
    for (int32_t i = 0; i < nvx::ProcessorModuleCount(); ++i) {
        const nvx::ProcessorModuleInfo& m = table[i];
        const std::string code(1, static_cast<char>(m.code));
        tableOrder += code;
        auto it = byCode.find(code);
        if (it == byCode.end()) {
            problems += "code " + code + " (" + m.name + ") has no row\n";
            continue;
        }
        const IndexRow& r = *it->second;
        if (r.entry != m.name) problems += "code " + code + ": entry " + r.entry + ", the table has " + m.name + "\n";
        const std::string forward = m.forwardTo ? std::string(1, static_cast<char>(m.forwardTo)) : std::string();
        if (r.forwardTo != forward) problems += "code " + code + ": forwards to '" + r.forwardTo + "', the table to '" + forward + "'\n";
        if (r.host.empty()) problems += "code " + code + ": no host named\n";
        byCode.erase(it);
    }
    for (const auto& [code, row] : byCode) problems += "code " + code + " is not in the dispatcher's table\n";
    EXPECT_EQ(order, tableOrder) << "rows in the table's order";
    EXPECT_EQ(problems, "");
}

TEST(ProcessorIndex, EveryFileItNamesIsWhereItSays) {
    std::string problems;
    for (const IndexRow& r : ReadIndex(problems)) {
        const std::filesystem::path family = kRoot / "engine" / "hosts" / r.family;
        if (!std::filesystem::is_directory(family)) problems += r.code + ": no family folder " + r.family + "\n";
        if (!r.file.empty()) {
            // The entry is registered for this code in the file named.
            const std::string text = ReadText(family / r.file);
            const std::string registration = "NVX_REGISTER_PROCESSOR('" + r.code + "', " + r.entry + ")";
            if (text.find(registration) == std::string::npos)
                problems += r.code + ": " + r.family + "/" + r.file + " does not hold " + registration + "\n";
        } else if (r.forwardTo.empty()) {
            problems += r.code + ": neither a file of its own nor a code it forwards to\n";
        }
        if (!r.checkingHost.empty() && !std::filesystem::is_regular_file(kRoot / r.checkingHost))
            problems += r.code + ": no checking host " + r.checkingHost + "\n";
        if (!r.goldenFolder.empty() && !std::filesystem::is_directory(kRoot / r.goldenFolder))
            problems += r.code + ": no golden folder " + r.goldenFolder + "\n";
    }
    EXPECT_EQ(problems, "");
}

// The test a row names reads a golden file of the row's folder. Tests name a
// golden by the processor code ("C/sale.txt", "V_check_sale.txt"), so what
// must stand in the test's text is the file's name after the module prefix
// the Visa family's shared folder gives its files.
bool ReadsAGoldenOf(const std::string& testText, const std::filesystem::path& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        if (name == "README.md") continue;
        const size_t cut = name.find('_');
        const std::string unprefixed = cut == std::string::npos ? name : name.substr(cut + 1);
        if (testText.find(name) != std::string::npos ||
            (name.rfind("proc", 0) == 0 && testText.find("_" + unprefixed) != std::string::npos))
            return true;
    }
    return false;
}

TEST(ProcessorIndex, EveryTestItNamesReadsTheCodesGoldens) {
    std::string problems;
    for (const IndexRow& r : ReadIndex(problems)) {
        if (r.test.empty()) {
            if (r.goldenFolder.empty()) continue;
            // Only a code without a golden file of its own may name no test:
            // a second name of a module in a folder the family shares, where
            // a module's files begin with its entry's name.
            std::string own = r.entry;
            std::transform(own.begin(), own.end(), own.begin(), ::tolower);
            const std::filesystem::path folder = kRoot / r.goldenFolder;
            bool hasOwn = folder.filename().empty() ? folder.parent_path().filename() == own
                                                    : folder.filename() == own;
            if (std::filesystem::is_directory(folder))
                for (const auto& e : std::filesystem::directory_iterator(folder))
                    if (e.path().filename().string().rfind(own + "_", 0) == 0) hasOwn = true;
            if (hasOwn) problems += r.code + ": no test sends its goldens\n";
            continue;
        }
        if (r.test.rfind("tests/", 0) != 0 || !std::filesystem::is_regular_file(kRoot / r.test)) {
            problems += r.code + ": no test " + r.test + "\n";
            continue;
        }
        if (r.goldenFolder.empty() || !std::filesystem::is_directory(kRoot / r.goldenFolder)) {
            problems += r.code + ": a test but no golden folder\n";
            continue;
        }
        if (!ReadsAGoldenOf(ReadText(kRoot / r.test), kRoot / r.goldenFolder))
            problems +=
                r.code + ": " + r.test + " reads no golden file of " + r.goldenFolder + "\n";
    }
    EXPECT_EQ(problems, "");
}

// Every golden folder of the hosts belongs to a code of the index and says
// what it holds: a folder no row names is one a reader cannot place.
TEST(ProcessorIndex, EveryGoldenFolderHasARowAndAReadme) {
    std::string problems;
    std::set<std::string> named;
    for (const IndexRow& r : ReadIndex(problems)) named.insert(r.goldenFolder);
    const std::filesystem::path hosts = kRoot / "tests" / "golden" / "hosts";
    for (const auto& e : std::filesystem::directory_iterator(hosts)) {
        if (!e.is_directory()) continue;
        const std::string folder = "tests/golden/hosts/" + e.path().filename().string() + "/";
        if (!named.count(folder)) problems += folder + " is named by no row\n";
        if (!std::filesystem::is_regular_file(e.path() / "README.md"))
            problems += folder + " has no README.md\n";
    }
    EXPECT_EQ(problems, "");
}

// The rows of a traits table of the index (the section under the heading),
// by trait name; a trait with two rows is reported.
std::map<std::string, std::vector<std::string>> TraitTable(const std::string& heading) {
    std::ifstream in(kRoot / "engine" / "hosts" / "README.md");
    std::map<std::string, std::vector<std::string>> rows;
    std::string line;
    bool inTraits = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inTraits = line == heading;
        if (!inTraits || line.rfind("| ", 0) != 0 || line.rfind("| trait ", 0) == 0) continue;
        std::vector<std::string> cells;
        std::stringstream ss(line.substr(1));
        std::string cell;
        while (std::getline(ss, cell, '|')) cells.push_back(Cell(cell));
        EXPECT_EQ(cells.size(), 4u) << line;
        if (cells.size() != 4) continue;
        EXPECT_TRUE(rows.emplace(cells[0], cells).second) << cells[0] << " has two rows";
    }
    return rows;
}

// What a traits table of the index says otherwise than the traits written
// out by hand: its codes sorted, each trait read for the code it names.
template <class Traits, class Row, size_t N>
std::string TraitTableProblems(const std::string& heading, const Traits& (*traitsOf)(int32_t),
                               const Row (&written)[N], std::string (*readFor)(const Row&)) {
    std::map<std::string, std::vector<std::string>> rows = TraitTable(heading);
    std::string problems;
    for (const Row& t : written) {
        const std::string name(t.name);
        auto it = rows.find(name);
        if (it == rows.end()) {
            problems += name + " has no row\n";
            continue;
        }
        std::string codes;
        for (int32_t code = 1; code < 256; ++code)
            if (traitsOf(code).*t.member) codes += static_cast<char>(code);
        std::string listed = it->second[2];
        std::sort(listed.begin(), listed.end());
        if (listed != codes)
            problems += name + ": codes " + listed + ", the table's " + codes + "\n";
        if (it->second[1] != readFor(t)) problems += name + ": read for " + it->second[1] + "\n";
        rows.erase(it);
    }
    for (const auto& [name, row] : rows) problems += name + " is no trait of the table\n";
    return problems;
}

// The link traits' table of the index: one row per trait, its codes as
// the dispatcher's table has them, read for the code its name says.
TEST(ProcessorIndex, NamesEveryLinkTraitWithItsCodes) {
    auto readFor = [](const nvx_test::LinkTraitCodes& t) {
        return std::string(t.name.rfind("Settle", 0) == 0 ? "settlement processor" : "processor");
    };
    EXPECT_EQ(TraitTableProblems("## Link traits", &nvx::LinkTraitsOf, nvx_test::kLinkTraitCodes,
                                 +readFor),
              "");
}

// The settlement traits' table of the index, likewise: read for the code
// written out beside each trait.
TEST(ProcessorIndex, NamesEverySettlementTraitWithItsCodes) {
    auto readFor = [](const nvx_test::SettlementTraitCodes& t) { return std::string(t.readFor); };
    EXPECT_EQ(TraitTableProblems("## Settlement traits", &nvx::SettlementTraitsOf,
                                 nvx_test::kSettlementTraitCodes, +readFor),
              "");
}

}  // namespace
