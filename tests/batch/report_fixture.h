// The working directory of the report tests: the shipped data files and the
// demonstration directory with tests/batch/fixtures/reports put over them (a
// setup with credit, debit and check entries, forms for the report requests,
// the open batches of letters A, F and G, a table file), started by one
// "I1". Reports are requested through the exported entry and print to files
// of the working directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/file_contents.h"
#include "support/local_time.h"
#include "support/started_engine.h"

namespace reports {

using test::TextLines;

namespace fs = std::filesystem;

inline std::string FixtureDir(const std::string& name) {
    return std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/" + name;
}

// The values of a request line, each in quotes.
inline std::string Line(const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) line += (i ? ",\"" : "\"") + values[i] + "\"";
    return line;
}


// Compares a printed listing with its golden file; NVX_WRITE_GOLDEN=1
// writes the golden instead (to be reviewed before it is committed).
inline void ExpectGolden(const std::string& printed, const std::string& golden) {
    const std::string path = FixtureDir("golden/" + golden);
    if (const char* w = std::getenv("NVX_WRITE_GOLDEN"); w && std::string(w) == "1") {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << printed;
        return;
    }
    ASSERT_TRUE(fs::exists(path)) << "no golden listing " << path;
    const std::vector<std::string> want = TextLines(test::ReadFile(path));
    const std::vector<std::string> got = TextLines(printed);
    for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
        const std::string w = i < want.size() ? want[i] : "<none>";
        const std::string g = i < got.size() ? got[i] : "<none>";
        ASSERT_EQ(g, w) << golden << " line " << i + 1;
    }
}

class ReportTest : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        test::CopyDirectoryFiles(FixtureDir("reports"), dir.path());
    }
    // Starts with the engine log written to the working directory's
    // NORVALEX.DBG.
    void StartOrFail(const std::string& switches = "-D -XF") { StartedEngine::StartOrFail(switches); }
    // Adds the files of another fixture directory.
    void AddFixture(const std::string& name) { test::CopyDirectoryFiles(FixtureDir(name), dir.path()); }
    // Value v (0-based) of settings line n.
    void SetSetting(int n, size_t v, const std::string& value) {
        std::vector<std::string> lines = TextLines(test::ReadFile(File("NORVALEX.SET")));
        std::string& line = lines.at(static_cast<size_t>(n) - 1);
        std::vector<std::string> values;
        size_t at = 0;
        while ((at = line.find('"', at)) != std::string::npos) {
            const size_t end = line.find('"', at + 1);
            values.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        }
        values.at(v) = value;
        test::ReplaceLine(File("NORVALEX.SET"), n, Line(values));
    }
    // The clock at a local date and time, before the engine starts.
    void At(int year, int month, int day, int hour = 10, int minute = 5) {
        clock.SetWall(test::LocalSeconds(year, month, day, hour, minute));
    }
    std::string Printed(const std::string& name) const { return test::ReadFile(File(name)); }
    std::string Log() const { return test::ReadFile(File("NORVALEX.DBG")); }
    std::vector<std::string> LogLines(const std::string& start) const {
        std::vector<std::string> found;
        for (const std::string& l : TextLines(Log()))
            if (l.find(start) != std::string::npos) found.push_back(l);
        return found;
    }
};

}  // namespace reports
