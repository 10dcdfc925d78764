/*
 * Runs a Node script as a child process that plays a card host, and reads back what it logged. The
 * constructor turns the options into arguments, forks, and blocks until the child prints its first
 * line, from which the port is taken. From then on the log file is the channel back:
 * AwaitRequests() waits until it holds enough lines, and Requests() parses each line into a
 * record. Tell() goes the other way, through a pipe on the child's standard input that exists only
 * when the control option is set.
 */
#include "peers/iso_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "peers/node_package.h"

namespace peers {

namespace {

// A reader of the host's JSON lines: objects of strings, numbers and one
// nested object of strings.
class Json {
public:
    // Keeps a reference, not a copy, so the text must outlive the reader.
    explicit Json(const std::string& t) : t_(t) {}

    // Reads one object and stops at the first mismatch with false; pairs read before that stay in
    // the maps. A nested object goes to the second map under integer keys, whatever its own key
    // was: {"x":{"4":"100"}} gives nested[4] = "100". Text behind the closing brace is not looked
    // at.
    bool Object(std::map<std::string, std::string>& flat, std::map<int, std::string>* nested) {
        Skip();
        if (!Eat('{')) return false;
        Skip();
        if (Eat('}')) return true;
        for (;;) {
            std::string key;
            Skip();
            if (!String(key)) return false;
            Skip();
            if (!Eat(':')) return false;
            Skip();
            if (Peek() == '{') {
                std::map<std::string, std::string> inner;
                // With null passed on, an object one level deeper is still parsed, but its pairs
                // are dropped.
                if (!Object(inner, nullptr)) return false;
                if (nested)
                    for (const auto& [k, v] : inner) (*nested)[std::atoi(k.c_str())] = v;
            } else if (Peek() == '"') {
                std::string v;
                if (!String(v)) return false;
                flat[key] = v;
            } else {
                // Numbers stay text, made of digits and minus signs; any other character ends the
                // value and must then be a blank, a comma or the closing brace.
                std::string v;
                while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '-'))
                    v += t_[i_++];
                flat[key] = v;
            }
            Skip();
            if (Eat('}')) return true;
            if (!Eat(',')) return false;
        }
    }

private:
    // The end of the text reads as '\0', which matches none of the characters the parser expects,
    // so a cut-off line ends in false.
    char Peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }
    bool Eat(char c) {
        if (Peek() != c) return false;
        ++i_;
        return true;
    }
    void Skip() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    bool String(std::string& out) {
        if (!Eat('"')) return false;
        while (i_ < t_.size() && t_[i_] != '"') {
            char c = t_[i_++];
            if (c == '\\' && i_ < t_.size()) {
                char e = t_[i_++];
                switch (e) {
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case 'r': out += '\r'; break;
                    case 'u':
                        if (i_ + 4 > t_.size()) return false;
                        out += static_cast<char>(std::stoi(t_.substr(i_, 4), nullptr, 16));
                        i_ += 4;
                        break;
                    // Quote, backslash and slash stand for themselves.
                    default: out += e; break;
                }
            } else {
                out += c;
            }
        }
        return Eat('"');
    }

    const std::string& t_;
    size_t i_ = 0;
};

}  // namespace

std::string IsoHostDirectory() { return std::string(NVX_PEERS_SOURCE_DIR) + "/iso8583"; }

std::string IsoHost::Missing() { return MissingNodePackage(IsoHostDirectory(), "iso_8583"); }

IsoHost::IsoHost(const IsoHostOptions& o, const std::string& logPath, const std::string& closing) : logPath_(logPath) {
    std::vector<std::string> args = {"node", IsoHostDirectory() + "/host.js", "--dialect", o.dialect, "--in", o.in,
                                     "--log", logPath};
    // Zero is passed on as a value; only a negative number leaves the option out.
    if (o.header >= 0) {
        args.push_back("--header");
        args.push_back(std::to_string(o.header));
    }
    if (!o.out.empty()) {
        args.push_back("--out");
        args.push_back(o.out);
    }
    if (!closing.empty()) {
        args.push_back("--close");
        args.push_back(closing);
    }
    if (o.control) args.push_back("--control");
    for (const std::string& r : o.reversals) {
        args.push_back("--reversal");
        args.push_back(r);
    }
    if (!o.trouble.empty()) {
        args.push_back("--trouble");
        args.push_back(o.trouble);
    }
    if (!o.ledger.empty()) {
        args.push_back("--ledger");
        args.push_back(o.ledger);
    }
    for (const std::string& a : o.actions) args.push_back(a);
    int fds[2];
    if (pipe(fds) != 0) return;
    // -1 marks "no control pipe", which both child and parent test after the fork.
    int commands[2] = {-1, -1};
    // Close-on-exec keeps the child from holding the write end itself, which would stop it from
    // ever seeing end of file on its input. The dup2 copy on descriptor 0 does not inherit the
    // flag.
    if (o.control && pipe2(commands, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The host goes with the test process, even when that one dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(fds[1], 1);
        if (commands[0] >= 0) dup2(commands[0], 0);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must stay unchanged until execvp.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies before printing gives end of file
    // below instead of a read that never returns.
    close(fds[1]);
    if (commands[0] >= 0) {
        close(commands[0]);
        control_ = commands[1];
    }
    // The host says on which port it listens, once it does.
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    // "listening 5000" sets port_ to 5000; any other line, or none, leaves port_ untouched.
    const std::string prefix = "listening ";
    if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
}

IsoHost::~IsoHost() { Stop(); }

// The newline ends the command. False means there is no control pipe or the line was not written
// whole.
bool IsoHost::Tell(const std::string& command) {
    if (control_ < 0) return false;
    const std::string line = command + "\n";
    return write(control_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// Resetting both members makes a second call do nothing, so the destructor may follow an explicit
// Stop(). waitpid blocks until the child has ended and leaves no zombie.
void IsoHost::Stop() {
    if (control_ >= 0) {
        close(control_);
        control_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

std::vector<IsoHostRequest> IsoHost::Requests() const {
    std::vector<IsoHostRequest> out;
    std::ifstream in(logPath_);
    std::string line;
    while (std::getline(in, line)) {
        IsoHostRequest r;
        std::map<std::string, std::string> flat;
        Json(line).Object(flat, &r.fields);
        // A key missing from the line yields an empty string through operator[], hence 0 here.
        r.n = std::atoi(flat["n"].c_str());
        r.check = flat["check"];
        r.header = flat["header"];
        r.mti = flat["mti"];
        r.action = flat["action"];
        r.status = flat["status"];
        r.held = flat["held"] == "yes";
        r.trouble = flat["trouble"];
        r.raw = line;
        out.push_back(r);
    }
    return out;
}

// True once the log holds at least count lines, false when the time runs out or the watch cannot
// be set up.
bool IsoHost::AwaitRequests(size_t count, int seconds) const {
    // One line per request, each appended whole.
    const auto logged = [this] {
        // A log that does not exist yet reads as empty and counts 0 lines; a last line without its
        // newline is not counted.
        std::ifstream in(logPath_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string t = text.str();
        size_t lines = 0;
        for (const char* p = t.data(); (p = static_cast<const char*>(std::memchr(p, '\n', t.data() + t.size() - p)));
             ++p)
            ++lines;
        return lines;
    };
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) return false;
    // The directory is watched, the log may not be there yet; only the
    // log's own events are counted.
    const std::filesystem::path log(logPath_);
    const std::string dir = log.has_parent_path() ? log.parent_path().string() : std::string(".");
    const std::string name = log.filename().string();
    if (inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0) {
        close(fd);
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Counted only after the watch is in place: a line written before it is found here, a later
    // one raises an event.
    bool enough = logged() >= count;
    while (!enough) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to wait on.
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        bool ours = false;
        alignas(inotify_event) char events[4096];
        // The descriptor is non-blocking, so this drains all queued events and ends when read
        // returns -1.
        for (ssize_t n; (n = read(fd, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len > 0 && name == e->name) ours = true;
                // Events vary in size: len counts the name with its padding, and is added to the
                // fixed part to reach the next one.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        if (ours) enough = logged() >= count;
    }
    close(fd);
    return enough;
}

}  // namespace peers
