// The console's runs the way a test starts them on a started engine: the
// MENU table that start-up built, read and stored again with the test's own
// menu rows; a console run of the main loop from a menu with its keys played
// back; and a run killed at one of its steps in a child process.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/codes_menu_tables.h"
#include "core/engine_log.h"
#include "core/main_program.h"
#include "support/key_file.h"

namespace test {

// The MENU table row by row, each cell as it reads ("key|label|"), up to the
// first empty row.
inline std::vector<std::vector<std::string>> MenuRows() {
    std::vector<std::vector<std::string>> rows;
    for (int32_t r = 0; r < nvx::kMenuRows; ++r) {
        std::vector<std::string> row;
        for (int32_t c = 0; c < nvx::kMenuColumns; ++c) {
            int32_t key = 0, label = nvx::kMenuMessageNone;
            const std::string k = nvx::MenuText(key, r, c);
            if (k.empty()) break;
            row.push_back(k + "|" + nvx::MenuText(label, r, c) + "|");
        }
        if (row.empty()) break;
        rows.push_back(row);
    }
    return rows;
}

// Stores rows as the whole MENU table.
inline void StoreMenuRows(const std::vector<std::vector<std::string>>& rows) {
    int32_t n = 0;
    nvx::MenuText(n, -2, 0);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            nvx::ProcStore(rows[r][c], nvx::ResultText);
            n = 0;
            nvx::MenuText(n, static_cast<int32_t>(r), static_cast<int32_t>(c));
        }
    n = 0;
    nvx::MenuText(n, -1, 0);
}

// A console run: no request of the calling program, the console on (-1) or
// off (0), the run mode of menu, the keys played back from the file
// keyName; the status texts go to notify. The main loop runs until it ends.
inline void RunConsoleLoop(const std::string& keys, const std::string& keyName, int32_t menu,
                           int32_t console, int (*notify)(const char*)) {
    constexpr int32_t kConsoleKeyFile = 12;
    ASSERT_TRUE(PlayKeysFromFile(keys, kConsoleKeyFile, keyName));
    nvx::SetRequestNotification(0, reinterpret_cast<void*>(notify));
    nvx::ProcStore(std::string(), nvx::RequestText);
    nvx::ProcStoreNum(0, nvx::RequestSource);
    nvx::ProcStoreNum(menu, nvx::RunMode);
    nvx::ProcStoreNum(console, nvx::ConsoleMode);
    nvx::ProcStoreNum(1, nvx::ProgramPhase);
    nvx::ProcStore(std::string(), nvx::PGMS);
    nvx::MainProgram();
}

// Runs run in a child process, which a step hook that run sets kills
// (SIGKILL); a child that ends otherwise fails the test.
inline void RunKilledInChild(const std::function<void()>& run) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        run();
        ::_exit(3);  // the step never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

}  // namespace test
