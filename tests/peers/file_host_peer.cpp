// An outside communications program of the file exchange: it waits for the
// engine's request file, takes it, and answers in the answer file the way
// its mode says. Run by hand or by the tests:
//   nvx_peer_file_host MODE REQUEST ANSWER [COPY]
// MODE: approved, declined (line answers "Y..." / "N..."), record (a
// record answer repeating the request with an approval), never (reads the
// request, leaves it where it is and never answers), empty (an empty answer
// file), half (an answer cut inside its line, as while it is being written),
// line:TEXT (the one answer line TEXT), garbage:KIND (bytes that are no
// answer: random, nul, long, high, format).
// COPY receives the request as it was read, for the tests to look at.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

int Usage(const char* self) {
    std::fprintf(
        stderr,
        "usage: %s approved|declined|record|never|empty|half|line:TEXT|garbage:KIND REQUEST ANSWER "
        "[COPY]\n",
        self);
    return 2;
}

// Blocks until the request file has been put in place: the engine moves it
// there complete, so an event for its name is the signal (the engine may
// already have taken it back when it gave up).
bool AwaitFile(const fs::path& file) {
    int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) return false;
    fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (::inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE) < 0) {
        ::close(fd);
        return false;
    }
    const std::string name = file.filename().string();
    bool seen = fs::exists(file);
    alignas(struct inotify_event) char buf[4096];
    while (!seen) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            if (ev->len > 0 && name == ev->name) seen = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        }
    }
    ::close(fd);
    return seen;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A finished answer appears under its name in one step.
void WriteWhole(const fs::path& answer, const std::string& text) {
    fs::path tmp = answer;
    tmp += ".part";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
    }
    fs::rename(tmp, answer);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage(argv[0]);
    const std::string mode = argv[1];
    const fs::path request = argv[2];
    const fs::path answer = argv[3];
    if (!AwaitFile(request)) {
        std::fprintf(stderr, "%s: no request file %s\n", argv[0], request.c_str());
        return 1;
    }
    const std::string record = ReadAll(request);
    if (argc >= 5) {
        std::ofstream copy(argv[4], std::ios::binary);
        copy << record;
    }
    if (mode == "never") return 0;
    // The program takes the request before it answers.
    fs::remove(request);
    if (mode == "approved") {
        WriteWhole(answer, "\"YAPPROVED 123456\"\r\n");
    } else if (mode == "declined") {
        WriteWhole(answer, "\"NDECLINED 05\"\r\n");
    } else if (mode == "record") {
        // The request line again, with the date, time, answer text and status.
        std::string line = record.substr(0, record.find_first_of("\r\n"));
        WriteWhole(answer,
                   line + ",\"03-05-2003\",\"10:05:09\",\"OK\",\"A123456\",\"\",\"000001\"\r\n");
    } else if (mode == "empty") {
        WriteWhole(answer, std::string());
    } else if (mode.rfind("line:", 0) == 0) {
        WriteWhole(answer, mode.substr(5) + "\r\n");
    } else if (mode.rfind("garbage:", 0) == 0) {
        // Answers that are no answer: bytes an outside program might leave
        // behind when it fails (each ends with a line end, so it is read).
        const std::string kind = mode.substr(8);
        std::string bytes;
        if (kind == "random") {
            unsigned x = 12345;  // the same bytes every run
            for (int i = 0; i < 4095; ++i) {
                x = x * 1103515245u + 12345u;
                bytes.push_back(static_cast<char>((x >> 16) & 0xFF));
            }
        } else if (kind == "nul") {
            bytes.assign(4095, '\0');
        } else if (kind == "long") {
            bytes.assign(1 << 20, 'A');
        } else if (kind == "high") {
            for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<char>(0x80 + i));
        } else if (kind == "format") {
            bytes = "%s%s%s%n%x%p";
        } else {
            return Usage(argv[0]);
        }
        WriteWhole(answer, bytes + "\n");
    } else if (mode == "half") {
        std::ofstream out(answer, std::ios::binary);
        out << "\"YAPPR";
    } else {
        return Usage(argv[0]);
    }
    return 0;
}
