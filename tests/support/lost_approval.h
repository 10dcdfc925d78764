// A till's power cut once a host's approval is in hand, before its record is
// written: the approval's journal line, not flushed yet, is lost with it. The
// next start finds the message sent and unanswered, and reverses it. Run in
// the till's own process (a store step hook).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "comms/host_journal.h"
#include "support/file_contents.h"

namespace test {

inline void LoseApprovalAndDie() {
    const std::string path = nvx::journal::JournalPath();
    std::string kept;
    for (const std::string& line : TextLines(ReadFile(path)))
        if (line.rfind("A|", 0) != 0) kept += line + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    (void)!::write(fd, kept.data(), kept.size());
    ::close(fd);
    ::kill(::getpid(), SIGKILL);
}

}  // namespace test
