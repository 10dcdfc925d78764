// A disk that fills while the engine writes a file: the small file system
// of the test (support/small_file_system.h) is filled just before a write
// to a watched file that needs a block the file does not have yet. A file
// is watched when the name it was opened under begins with a name the test
// gives (the final name of a settlement file: the file written beside it
// bears that name and a part of its own), so the fill comes whichever way
// the module writes the file. That write, and every later one that needs a
// block, meets the full disk.
#pragma once
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/numbered_files.h"
#include "support/small_file_system.h"

namespace test {

class FillWhileWriting {
  public:
    enum class When {
        FirstBlock,  // at the first write to a watched file: it is left empty
        NextBlock,   // at the first write that needs a block after one went through
    };
    // Armed for the small file system and the names to watch.
    static void Arm(SmallFileSystem& fs, When when, std::vector<std::string> names) {
        struct statvfs st {};
        const int64_t block = ::statvfs(fs.dir().c_str(), &st) == 0 ? int64_t(st.f_bsize) : 4096;
        State() = {&fs, when, std::move(names), block, false, false};
        nvx::SetFileWriteHook(&Hook);
    }
    static void Disarm() {
        nvx::SetFileWriteHook(nullptr);
        State().fs = nullptr;
    }
    // Whether the disk was filled.
    static bool Filled() { return State().filled; }
    // Makes the request with the disk filling as armed, and expects that a
    // watched write met it; the answer.
    static std::string During(SmallFileSystem& fs, When when, std::vector<std::string> names,
                              const std::function<std::string()>& request) {
        Arm(fs, when, std::move(names));
        const std::string answer = request();
        Disarm();
        EXPECT_TRUE(Filled()) << "no watched write needed a block";
        return answer;
    }

  private:
    struct Watch {
        SmallFileSystem* fs = nullptr;
        When when = When::NextBlock;
        std::vector<std::string> names;
        int64_t block = 4096;
        bool filled = false;
        bool wrote = false;
    };
    static Watch& State() {
        static Watch w;
        return w;
    }
    static void Hook(const std::string& path, int64_t size, int64_t bytes) {
        Watch& w = State();
        if (!w.fs || w.filled) return;
        bool watched = false;
        for (const std::string& n : w.names) watched = watched || path.rfind(n, 0) == 0;
        if (!watched) return;
        const int64_t held = (size + w.block - 1) / w.block * w.block;
        if ((w.wrote || w.when == When::FirstBlock) && size + bytes > held) {
            w.fs->Fill();
            w.filled = true;
        }
        w.wrote = true;
    }
};

}  // namespace test
