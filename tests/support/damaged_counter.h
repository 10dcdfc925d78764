// A counter file of a working directory made unreadable for a test, in a way
// that is no use to root's rights: a directory in its place, or a text that
// holds no count. What the file held is kept and put back by Repair (or at
// the end of the scope), so that the request after the repair shows which
// number the counter gives next.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "core/message_table.h"
#include "core/text_services.h"
#include "support/file_contents.h"

namespace test {

enum class CounterDamage { Directory, NoCount };

inline const char* DamageName(CounterDamage how) {
    return how == CounterDamage::Directory ? "a directory" : "no count";
}

// The ".SEQ" file of a six-digit counter (the one SeqNumberFile names
// counter) beside the batch files of base ("NORVALE"): the base's last
// (name length - 1) characters give way to the counter's name.
inline std::string SeqFileName(const std::string& counter, const std::string& base = "NORVALE") {
    const size_t replaced = counter.empty() ? 0 : counter.size() - 1;
    return base.substr(0, base.size() > replaced ? base.size() - replaced : 0) + counter + ".SEQ";
}

class DamagedCounter {
  public:
    DamagedCounter(const std::string& path, CounterDamage how) : path_(path), how_(how) {
        namespace fs = std::filesystem;
        had_ = fs::is_regular_file(path_);
        if (had_) kept_ = ReadFile(path_);
        fs::remove_all(path_);
        if (how == CounterDamage::Directory)
            fs::create_directory(path_);
        else
            WriteFile(path_, "\"SIX\"\r\n\"\"\r\n");
    }
    ~DamagedCounter() { Repair(); }
    DamagedCounter(const DamagedCounter&) = delete;
    DamagedCounter& operator=(const DamagedCounter&) = delete;

    // The counter as it was before the damage.
    void Repair() {
        if (repaired_) return;
        repaired_ = true;
        std::filesystem::remove_all(path_);
        if (had_) WriteFile(path_, kept_);
    }
    // What the counter held before the damage.
    const std::string& Kept() const { return kept_; }
    // The counter's answer: "<file> file error: <reason>".
    std::string Answer() const {
        const std::string name = std::filesystem::path(path_).filename().string();
        return name + " " + nvx::MessageText(131) + ": " +
               (how_ == CounterDamage::Directory ? "Is a directory" : "no count in the file");
    }

  private:
    std::string path_;
    CounterDamage how_;
    bool had_ = false;
    bool repaired_ = false;
    std::string kept_;
};

// The count of a counter file's text: the digits of its first quoted value;
// -1 for none.
inline long CounterCount(const std::string& text) {
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos || close == open + 1) return -1;
    const std::string digits = text.substr(open + 1, close - open - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
}

}  // namespace test
