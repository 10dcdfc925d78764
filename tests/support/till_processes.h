// Tills as programs of their own on one working directory: each a forked
// process whose lines go through D32NXProcess, as a till's requests go, and
// a floor that starts them (each with its own "I1"), kills them as a power
// cut does, and waits on what they say and on the changes of a watched file
// (a host's log) without ever sleeping on a guess.
//
// A till reads one line at a time. A line beginning with "#" is an order of
// the test: "#shift <seconds>" puts the till on the wall's clock moved by
// that many seconds (a till in a later month, or just before midnight),
// "#shift 0" back on the wall's own; "#kill store" has it killed once a
// host's approval is in hand, just before its record is written. Other
// orders are the test's own (TillOrders), carried out in the till's
// process. Every other line is a request; the till says "A <result>
// <answer>" for it and "S <text>" for each status text, a line each, and
// "P <step>" where an order of the test stops it at a step.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comms/comms.h"
#include "platform/clock.h"
#include "platform/socket_wait.h"
#include "support/started_engine.h"

namespace test {

inline std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// The wall's clock moved by a number of seconds; its waits and sleeps are
// real ones, so a till on it meets its host time-outs as a till does.
class ShiftedClock : public platform::Clock, public platform::DescriptorWaits {
  public:
    int64_t MonotonicMs() override { return platform::SystemClock().MonotonicMs(); }
    int64_t WallSeconds() override { return platform::SystemClock().WallSeconds() + shift_; }
    void SleepMs(int64_t ms) override { platform::SystemClock().SleepMs(ms); }
    bool WaitReadable(int fd, int64_t ms) override { return platform::PollReadable(fd, ms); }
    void Shift(int64_t seconds) { shift_ = seconds; }

  private:
    int64_t shift_ = 0;
};

// The child's end of a till.
inline int& TillSaysTo() {
    static int fd = -1;
    return fd;
}
inline int& TillHearsFrom() {
    static int fd = -1;
    return fd;
}
// One line to the test; false when the test no longer hears it.
inline bool TillSays(const std::string& line) {
    const std::string l = line + "\n";
    return ::write(TillSaysTo(), l.data(), l.size()) == static_cast<ssize_t>(l.size());
}
inline int TillStatus(const char* text) {
    TillSays("S " + OneLine(text ? text : ""));
    return 0;
}
// The till's next line from the test; false at the end of its input.
inline bool TillHears(std::string& line) {
    line.clear();
    char c = 0;
    while (::read(TillHearsFrom(), &c, 1) == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

// A test's own orders ("#..." lines the till does not know itself), carried
// out in the till's process before the requests that follow them.
using TillOrders = std::function<void(const std::string&)>;

[[noreturn]] inline void RunTill(int in, int out, const TillOrders& orders = nullptr) {
    TillSaysTo() = out;
    TillHearsFrom() = in;
    static ShiftedClock clock;
    platform::SetClock(nullptr);
    nvx::ResetEngineForTests();
    for (std::string line; TillHears(line);) {
        if (line.rfind("#shift ", 0) == 0) {
            const int64_t shift = std::stoll(line.substr(7));
            clock.Shift(shift);
            platform::SetClock(shift == 0 ? nullptr : &clock);
            continue;
        }
        if (line == "#kill store") {
            nvx::SetStoreStepHook([] { ::kill(::getpid(), SIGKILL); });
            continue;
        }
        if (line.rfind('#', 0) == 0) {
            if (orders) orders(line);
            continue;
        }
        const EntryAnswer a = SendRequest(line, reinterpret_cast<void*>(&TillStatus));
        if (!TillSays("A " + std::to_string(a.result) + " " + OneLine(a.text))) break;
    }
    ::_exit(0);
}

// The parent's end of a till.
struct Till {
    pid_t pid = -1;
    int to = -1;    // its requests
    int from = -1;  // what it says
    std::string partial;
    std::deque<std::string> answers;  // "<result> <answer>", oldest first
    std::vector<std::string> statuses;
    std::deque<int> stops;  // the steps it stopped at, oldest first
    int32_t lastResult = 0;  // D32NXProcess's result of the answer taken last
    bool busy = false;       // a request sent and not answered
    bool ended = false;      // its end of the pipe closed: the process is gone

    void Send(const std::string& line) {
        const std::string l = line + "\n";
        busy = true;
        ASSERT_EQ(::write(to, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // An order ("#shift ...", or "go" to a till stopped at a step), which
    // the till answers with nothing.
    void Order(const std::string& line) {
        const std::string l = line + "\n";
        ASSERT_EQ(::write(to, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    bool Said(const std::string& status) const {
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    // Takes what it said so far from its pipe; true when it answered,
    // stopped at a step, ended, or said a status other than its last one (a
    // till that repeats itself is not moving on).
    bool Listen() {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(from, buffer, sizeof buffer)) > 0)
            partial.append(buffer, static_cast<size_t>(n));
        bool moved = false;
        if (n == 0 && !ended) ended = moved = true;
        for (size_t end; (end = partial.find('\n')) != std::string::npos;
             partial.erase(0, end + 1)) {
            const std::string line = partial.substr(0, end);
            if (line.rfind("A ", 0) == 0) {
                answers.push_back(line.substr(2));
                moved = true;
            }
            if (line.rfind("S ", 0) == 0) {
                moved = moved || statuses.empty() || statuses.back() != line.substr(2);
                statuses.push_back(line.substr(2));
            }
            if (line.rfind("P ", 0) == 0) {
                stops.push_back(std::stoi(line.substr(2)));
                moved = true;
            }
        }
        return moved;
    }
};

// A sale's answer text ("<result> <text>" as the till says it).
inline std::string AnswerText(const std::string& said) {
    const size_t blank = said.find(' ');
    return blank == std::string::npos ? std::string() : said.substr(blank + 1);
}

// The tills on one working directory, and a file beside them whose changes
// count as moves (the host's log).
class TillFloor {
  public:
    // watchDir/watchName: the file whose changes wake the waits.
    TillFloor(std::string workDir, const std::string& watchDir, std::string watchName)
        : workDir_(std::move(workDir)), watchName_(std::move(watchName)) {
        watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        EXPECT_GE(watch_, 0);
        EXPECT_GE(::inotify_add_watch(watch_, watchDir.c_str(), IN_CREATE | IN_MODIFY), 0);
    }
    ~TillFloor() {
        for (auto& t : tills_) End(*t);
        if (watch_ >= 0) ::close(watch_);
    }
    TillFloor(const TillFloor&) = delete;
    TillFloor& operator=(const TillFloor&) = delete;

    // A new program on the working directory: the orders first, then its
    // own "I1", sent; awaited and checked unless told otherwise.
    Till& Start(const std::vector<std::string>& orders = {}, bool awaitStart = true) {
        Till& t = Fork(orders);
        t.Send(StartLine());
        if (awaitStart) {
            const std::string started = Answer(t);
            EXPECT_EQ(started.substr(0, 2), "0 ") << started;
        }
        return t;
    }
    // A new program on the working directory, given the orders and no
    // "I1" yet: programs that are to start at one moment.
    Till& Fork(const std::vector<std::string>& orders = {}) {
        auto till = std::make_unique<Till>();
        int requests[2], says[2];
        EXPECT_EQ(::pipe2(requests, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(says, O_CLOEXEC), 0);
        std::fflush(nullptr);
        till->pid = ::fork();
        if (till->pid == 0) {
            ::close(requests[1]);
            ::close(says[0]);
            for (auto& t : tills_) {
                if (t->to >= 0) ::close(t->to);
                if (t->from >= 0) ::close(t->from);
            }
            RunTill(requests[0], says[1], orders_);
        }
        ::close(requests[0]);
        ::close(says[1]);
        till->to = requests[1];
        till->from = says[0];
        ::fcntl(till->from, F_SETFL, ::fcntl(till->from, F_GETFL) | O_NONBLOCK);
        // A till killed while the test writes to it is no end of the test.
        ::signal(SIGPIPE, SIG_IGN);
        tills_.push_back(std::move(till));
        Till& t = *tills_.back();
        for (const std::string& order : orders) t.Order(order);
        return t;
    }
    std::string StartLine() const { return "\"I1\",\" -E" + workDir_ + "\""; }

    // Ends a till as a power cut does; what it said before stays read.
    void Kill(Till& t) {
        if (t.pid <= 0) return;
        ::kill(t.pid, SIGKILL);
        Reap(t);
    }
    // Waits for a till that ends by itself (an order has it killed at a
    // step); true when a kill ended it. One that stands still instead is
    // killed here, and that is no end of its own.
    bool AwaitEnd(Till& t) {
        if (t.pid <= 0) return false;
        const bool ended = Await([&] { return t.ended; });
        if (!ended) ::kill(t.pid, SIGKILL);
        return Reap(t) && ended;
    }
    bool Alive(const Till& t) const { return t.pid > 0; }

    // Waits until done() holds, taking in what the tills say and the watched
    // file's changes as they come (onChange is called for those); false when
    // `still` passes in which no till answers, says a new status, stops or
    // ends, and the file does not change. A run on a loaded machine is slow, not still: a
    // limit on the whole wait stopped sound runs that were still moving.
    bool Await(const std::function<bool()>& done,
               std::chrono::milliseconds still = std::chrono::minutes(2)) {
        auto end = std::chrono::steady_clock::now() + still;
        for (;;) {
            bool moved = false;
            for (auto& t : tills_)
                if (Alive(*t)) moved = t->Listen() || moved;
            if (changed_) {
                changed_ = false;
                if (onChange) onChange();
                moved = true;
            }
            if (done()) return true;
            if (moved) end = std::chrono::steady_clock::now() + still;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            std::vector<pollfd> fds{{watch_, POLLIN, 0}};
            for (auto& t : tills_)
                if (Alive(*t) && !t->ended) fds.push_back({t->from, POLLIN, 0});
            ::poll(fds.data(), fds.size(), static_cast<int>(left));
            alignas(inotify_event) char events[4096];
            for (ssize_t n; (n = ::read(watch_, events, sizeof events)) > 0;)
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    if (e->len > 0 && std::string(e->name) == watchName_) changed_ = true;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
        }
    }
    // The till's next answer ("<result> <text>", its result kept as the
    // till's last); empty when it ended, or stood still, without one.
    std::string NextAnswer(Till& t) {
        Await([&] { return !t.answers.empty() || !Alive(t) || t.ended; });
        if (t.answers.empty()) return std::string();
        std::string a = t.answers.front();
        t.answers.pop_front();
        t.busy = false;
        t.lastResult = std::stoi(a.substr(0, a.find(' ')));
        return a;
    }
    // The same, and a failure when none came.
    std::string Answer(Till& t) {
        std::string a = NextAnswer(t);
        if (a.empty()) ADD_FAILURE() << "no answer from a till" << (describe ? ": " + describe() : "");
        return a;
    }
    std::string Ask(Till& t, const std::string& line) {
        t.Send(line);
        return Answer(t);
    }

    std::vector<std::unique_ptr<Till>>& tills() { return tills_; }
    // The test's own orders, for the tills started from now on.
    void SetOrders(TillOrders orders) { orders_ = std::move(orders); }
    // Called in a wait when the watched file changed.
    std::function<void()> onChange;
    // What a failed wait tells besides (what the host read).
    std::function<std::string()> describe;

  private:
    // Waits for a till whose end is on its way; true when a kill ended it.
    // What it said before stays read.
    bool Reap(Till& t) {
        int status = 0;
        ::waitpid(t.pid, &status, 0);
        t.pid = -1;
        t.Listen();
        ::close(t.to);
        ::close(t.from);
        t.to = t.from = -1;
        t.busy = false;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    void End(Till& t) {
        if (t.pid <= 0) return;
        ::close(t.to);
        ::kill(t.pid, SIGKILL);
        int status = 0;
        ::waitpid(t.pid, &status, 0);
        ::close(t.from);
        t.pid = -1;
    }

    std::string workDir_;
    std::string watchName_;
    TillOrders orders_;
    std::vector<std::unique_ptr<Till>> tills_;
    bool changed_ = true;
    int watch_ = -1;
};

}  // namespace test
