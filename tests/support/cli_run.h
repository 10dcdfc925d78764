// Runs the nvxcli program (NVXCLI_PATH) as a shell command and captures what
// it printed in files of the test's scratch directory.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace test {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// One argument for the shell, in single quotes.
inline std::string ShellQuote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

inline CliRun RunCli(const TempDir& tmp, const std::vector<std::string>& args) {
    std::string cmd = ShellQuote(NVXCLI_PATH);
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    cmd += " >" + ShellQuote(tmp.file("out.txt")) + " 2>" + ShellQuote(tmp.file("err.txt"));
    int rc = std::system(cmd.c_str());
    CliRun r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = platform::ReadWholeFile(tmp.file("out.txt")).value_or("");
    r.err = platform::ReadWholeFile(tmp.file("err.txt")).value_or("");
    return r;
}

}  // namespace test
