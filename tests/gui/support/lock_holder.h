// A lock held by a process of its own, as another program on the working
// directory holds it: a settlement its letter ("<stem>.SLK", or ".SLW" while
// it waits), taken through the batch door's letter lock, or a writer stopped
// inside its change the batch's lock ("<batch>.LCK"). The child takes the
// lock, says so on a pipe and keeps it until the object goes.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <string>

#include "batchfile/batch_door.h"

namespace testsupport {

// A letter's lock file (".SLK") held as a settlement holds it, its mark
// (".SLW") with it; any other lock file held alone.
inline bool TakeAsASettlement(nvx::batchfile::LetterLock& letter, nvx::batchfile::LetterLock& mark,
                              const std::string& name) {
    const std::string suffix = nvx::batchfile::kLetterLockSuffix;
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return letter.Acquire(name);
    int error = 0;
    std::string failed;
    return nvx::batchfile::TakeLetterAlone(letter, &mark,
                                           name.substr(0, name.size() - suffix.size()), {}, error,
                                           failed) == nvx::batchfile::LetterRefusal::None;
}

class LockHolder {
  public:
    enum Kind { Letter, BatchLock };
    LockHolder(const QString& path, Kind kind) {
        int ready[2], done[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(done) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        const std::string name = QFile::encodeName(path).toStdString();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            bool held = false;
            nvx::batchfile::LetterLock letter, mark;
            if (kind == Letter) {
                held = TakeAsASettlement(letter, mark, name);
            } else {
                const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
            }
            const char said = held ? 'H' : 'F';
            (void)!::write(ready[1], &said, 1);
            char c = 0;
            (void)!::read(done[0], &c, 1);  // the parent closes it: let go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        done_ = done[1];
        char said = 0;
        held = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'H';
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (done_ >= 0) ::close(done_);
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held = false;

  private:
    pid_t pid_ = -1;
    int done_ = -1;
};

}  // namespace testsupport
