/*
 * Delivers receipt text either to a file or device through the engine's printer output, or to the
 * print spooler as one job. ReceiptPrinterOutput drives it: an open picks the backend by name,
 * writes go to that backend, and a close delivers. For a queue the text gathers in a temporary
 * file, and closing runs lp on it, waits a limited time and removes the file. The open backend,
 * its name and the first failure not yet asked for are shared state that an engine reset clears.
 */
#include "txn/printer_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/printer_output.h"
#include "core/text_services.h"
#include "platform/regular_file.h"

extern char** environ;

namespace nvx {

namespace {

constexpr int64_t kSpoolerWaitMs = 30000;
constexpr int32_t kMsgDeviceError = 9;

struct ReceiptOutputState {
    std::unique_ptr<PrinterBackend> current;
    std::string name;     // of the output open
    std::string failure;  // what failed since it was last asked
    int64_t spoolerWaitMs = kSpoolerWaitMs;
    // Dropping a spooler backend here runs its destructor, which deletes the spool file without
    // submitting it, so a reset in mid-receipt prints nothing from that file.
    void reset() {
        current.reset();
        name.clear();
        failure.clear();
        spoolerWaitMs = kSpoolerWaitMs;
    }
};

ReceiptOutputState& State() {
    static ReceiptOutputState state;
    return state;
}

void ResetReceiptOutput() { State().reset(); }
NVX_REGISTER_RESET(ResetReceiptOutput);

// The output of the name failed: the receipt on it is not whole.
void OutputFailed(const std::string& name) {
    ReceiptOutputState& st = State();
    // The first failure stays until it is taken; later ones do not replace it. The last 20
    // characters of the name are kept, so a long path still shows its end.
    if (st.failure.empty()) st.failure = RightText(name, 20) + " " + MessageText(kMsgDeviceError);
}

void Report(const std::string& text) {
    WriteLog(text);
    ShowStatus(text, 0, 0, 0);
}

// A queue name is handed to the spooler as one argument; names the spooler
// itself would refuse are refused here, with a reason in the log.
bool UsableQueueName(const std::string& q) {
    // An empty name passes, because "lp:" alone means the default destination.
    if (q.size() > 127) return false;
    for (unsigned char c : q)
        if (c <= ' ' || c >= 127 || c == '/' || c == '\\' || c == '#') return false;
    return true;
}

bool WriteAllBytes(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from what was done; an
        // interrupted call is simply repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A scratch file beside the other temporary files; empty path on failure.
int MakeTempFile(const std::string& stem, std::string& path) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    std::string tmpl = (dir / (stem + "XXXXXX")).string();
    // mkstemp replaces the six X in place, so tmpl holds the real file name afterwards.
    int fd = ::mkstemp(tmpl.data());
    path = fd >= 0 ? tmpl : std::string();
    return fd;
}

std::string FirstLineOf(const std::string& path) {
    std::string out;
    int fd = platform::OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return out;
    char buf[256];
    // One read of up to 256 bytes is enough for a reason in the log. A failed read gives -1, the
    // loop below does not run and the text stays empty.
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    for (ssize_t i = 0; i < n && buf[i] != '\n' && buf[i] != '\r'; ++i) out.push_back(buf[i]);
    return out;
}

// Waits for the spooler program at most limitMs of real time: a spooler
// that hangs (a queue that blocks, a program that asks for input) must not
// hold the request, and the answer's caller, for ever. A spooler that does
// not end in time is stopped. The wait is on the real clock: the program
// runs outside the engine's time.
pid_t WaitForSpooler(pid_t pid, int64_t limitMs, int& status, bool& timedOut) {
    timedOut = false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        // waitpid returns 0 while the program still runs. An error other than an interruption is
        // handed back as -1, which Close reports as an abnormal end.
        if (w == pid || (w < 0 && errno != EINTR)) return w;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (spent >= limitMs) break;
        // A child's end interrupts nothing here, so the wait goes in short
        // slices.
        struct timespec slice {0, 5 * 1000 * 1000};
        ::nanosleep(&slice, nullptr);
    }
    timedOut = true;
    ::kill(pid, SIGKILL);
    pid_t w;
    // The killed program must still be waited for, or it would stay behind as a zombie process.
    do {
        w = ::waitpid(pid, &status, 0);
    } while (w < 0 && errno == EINTR);
    return w;
}

}  // namespace

bool IsSpoolerName(const std::string& name) {
    return name.compare(0, std::strlen(kSpoolerPrefix), kSpoolerPrefix) == 0;
}

std::unique_ptr<PrinterBackend> MakePrinterBackend(const std::string& name) {
    if (IsSpoolerName(name)) return std::make_unique<SpoolerPrinterBackend>();
    return std::make_unique<FilePrinterBackend>();
}

bool FilePrinterBackend::Open(const std::string& name) {
    int32_t q = 0;
    PrinterOutput(kPrinterOpen, name, q);
    return q == -1;
}

bool FilePrinterBackend::Write(const std::string& text, bool lineEnd) {
    int32_t q = lineEnd ? 1 : 0;
    PrinterOutput(kPrinterWrite, text, q);
    return q == 0;
}

bool FilePrinterBackend::Close() {
    int32_t q = 0;
    PrinterOutput(kPrinterClose, std::string(), q);
    return true;
}

SpoolerPrinterBackend::~SpoolerPrinterBackend() { Discard(); }

// Can be called at any point and repeatedly: a descriptor of -1 and an empty path mean there is
// nothing to release.
void SpoolerPrinterBackend::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!spoolPath_.empty()) ::unlink(spoolPath_.c_str());
    spoolPath_.clear();
}

bool SpoolerPrinterBackend::Open(const std::string& name) {
    Discard();
    failed_ = false;
    written_ = false;
    // Blanks around the queue are dropped, so "lp: FRONT " names the queue "FRONT"; a blank inside
    // the name is refused below.
    queue_ = name.substr(std::strlen(kSpoolerPrefix));
    while (!queue_.empty() && queue_.back() == ' ') queue_.pop_back();
    while (!queue_.empty() && queue_.front() == ' ') queue_.erase(0, 1);
    if (!UsableQueueName(queue_)) {
        Report("Printer queue name not usable: " + queue_);
        return false;
    }
    fd_ = MakeTempFile("nvxspool", spoolPath_);
    if (fd_ < 0) {
        Report(std::string("Print spool file not created: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool SpoolerPrinterBackend::Write(const std::string& text, bool lineEnd) {
    if (fd_ < 0) return false;
    // Line ends as the engine's text files and a port printer have them.
    std::string bytes;
    bytes.reserve(text.size() + 2);
    for (char c : text) {
        // The text "a", newline, "b" with lineEnd set goes out as "a" CR LF "b" CR LF.
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    if (lineEnd) bytes += "\r\n";
    if (!WriteAllBytes(fd_, bytes)) {
        // The flag stays set until the next Open, so a run of failing writes is reported once and
        // Close refuses the incomplete job.
        if (!failed_) Report(std::string("Print spool file not written: ") + std::strerror(errno));
        failed_ = true;
        return false;
    }
    written_ = written_ || !bytes.empty();
    return true;
}

bool SpoolerPrinterBackend::Close() {
    if (fd_ < 0) return !failed_;
    // close stands first in the condition so that the descriptor is released even after a failed
    // write. Its result counts too, as a file system may report a write error only at that point.
    bool ok = ::close(fd_) == 0 && !failed_;
    fd_ = -1;
    if (!ok) {
        Report("Print job not submitted: the spool file is incomplete");
        Discard();
        return false;
    }
    // An opening that wrote nothing ends well without starting lp, so no empty job is queued.
    if (!written_) {
        Discard();
        return true;
    }
    std::string errPath;
    // If this file cannot be made, the job is still submitted; lp then keeps the engine's own
    // standard error.
    int errFd = MakeTempFile("nvxlperr", errPath);
    std::vector<std::string> args = {kSpoolerProgram, "-t", kSpoolerJobTitle, "-o", "raw"};
    if (!queue_.empty()) {
        args.push_back("-d");
        args.push_back(queue_);
    }
    // Ends the options, so that lp takes what follows as a file name whatever it begins with.
    args.push_back("--");
    args.push_back(spoolPath_);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not be changed or destroyed before
    // the program is started.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With the null device as input, a program that asks a question reads end of file instead of
    // waiting for a keyboard.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = 0;
    // The call returns its error number instead of setting errno, which is why rc itself is
    // compared and turned into text below.
    int rc = posix_spawnp(&pid, kSpoolerProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the descriptor; the error text is read later through the path.
    if (errFd >= 0) ::close(errFd);

    if (rc != 0) {
        Report(rc == ENOENT
                   ? std::string("Print spooler program lp not found: receipt not printed")
                   : std::string("Print spooler program lp not started: ") + std::strerror(rc));
    } else {
        int status = 0;
        bool timedOut = false;
        const pid_t w = WaitForSpooler(pid, State().spoolerWaitMs, status, timedOut);
        if (timedOut) {
            Report("Print spooler lp did not end within " + std::to_string(State().spoolerWaitMs) +
                   " ms and was stopped: receipt not printed");
            // From here rc stands for the whole delivery, not just the start: a timeout or a
            // failed lp makes it nonzero, and so the result false.
            rc = -1;
        } else if (w == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            WriteLog("Print job submitted to " +
                     (queue_.empty() ? std::string("the default printer") : queue_));
        } else {
            std::string why = FirstLineOf(errPath);
            std::string code = w == pid && WIFEXITED(status)
                                   ? "exit " + std::to_string(WEXITSTATUS(status))
                                   : std::string("abnormal end");
            Report("Print spooler lp failed (" + code + "): receipt not printed" +
                   (why.empty() ? std::string() : ": " + why));
            rc = -1;
        }
    }
    if (!errPath.empty()) ::unlink(errPath.c_str());
    // Must come after the wait, since lp reads the spool file while it runs.
    Discard();
    return rc == 0;
}

// Holds until the next engine reset, which puts the 30000 ms back.
void SetSpoolerWaitLimitMs(int64_t ms) { State().spoolerWaitMs = ms; }

void ReceiptPrinterOutput(int32_t a, const std::string& t, int32_t& q) {
    ReceiptOutputState& st = State();
    if (a == kPrinterOpen) {
        // One output at a time: a new one ends the old.
        if (st.current && !st.current->Close()) OutputFailed(st.name);
        st.current = MakePrinterBackend(t);
        // The name changes only after the old output was closed, so a failure of that close is
        // recorded under the old name.
        st.name = t;
        if (st.current->Open(t)) {
            q = -1;
        } else {
            // Without a backend, writes that follow a failed open answer -1 and add no further
            // failure.
            st.current.reset();
            OutputFailed(t);
            q = 0;
        }
        return;
    }
    if (a == kPrinterClose) {
        // Closing when nothing is open counts as success.
        bool ok = st.current ? st.current->Close() : true;
        if (!ok) OutputFailed(st.name);
        st.current.reset();
        q = ok ? 0 : -1;
        return;
    }
    if (!st.current) {
        q = -1;
        return;
    }
    // q carries the line-end request in and the result out, so it is read for the call before it
    // is overwritten.
    q = st.current->Write(t, q != 0) ? 0 : -1;
    if (q != 0) OutputFailed(st.name);
}

std::string TakeReceiptOutputFailure() {
    std::string failure;
    failure.swap(State().failure);
    return failure;
}

}  // namespace nvx
