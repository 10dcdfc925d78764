// A stand-in for the remote card server's spool-file side, runnable by hand:
//   nvx_peer_spool_server --spool DIR --request NAME --answer NAME --end TEXT
//                         [--record FILE] [--take-only] [--repeat] [--once]
//                         [--reply CODE=TEXT]...
// It waits for the request file, takes it (records the file's mode in the
// record file), and, unless --take-only, writes the answer file: for each
// request line (the end text removed) with --repeat first the line itself,
// as a real server may, then the answer line. The option and merchant
// lines ("UX", "UD", "BB", "US") are answered "Y"; any other line N of the
// file with the code C gets "N","C","YC N" (its answer value is the third),
// unless --reply gave the code its own answer text.
// Run as "vasko start" or "vasko stop" it only notes the call in
// vasko.record of its working directory, as the server's own start and
// stop commands would be called.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopFlag = 0;

std::string CodeOf(const std::string& line) {
    if (line.size() < 2 || line[0] != '"') return std::string();
    const size_t end = line.find('"', 1);
    return end == std::string::npos ? std::string() : line.substr(1, end - 1);
}

void Append(const std::string& file, const std::string& text) {
    if (file.empty()) return;
    std::ofstream out(file, std::ios::app);
    out << text << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "start") == 0 || std::strcmp(argv[1], "stop") == 0)) {
        std::string args;
        for (int i = 1; i < argc; ++i) args += (i > 1 ? "|" : "") + std::string(argv[i]);
        Append("vasko.record", args);
        return 0;
    }
    std::string spool, requestName, answerName, endText, record;
    bool takeOnly = false, repeat = false, once = false;
    std::map<std::string, std::string> scripted;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string& v) {
            if (i + 1 < argc) v = argv[++i];
        };
        if (a == "--spool") next(spool);
        else if (a == "--request") next(requestName);
        else if (a == "--answer") next(answerName);
        else if (a == "--end") next(endText);
        else if (a == "--record") next(record);
        else if (a == "--take-only") takeOnly = true;
        else if (a == "--repeat") repeat = true;
        else if (a == "--once") once = true;
        else if (a == "--reply" && i + 1 < argc) {
            const std::string v = argv[++i];
            const size_t eq = v.find('=');
            if (eq != std::string::npos) scripted[v.substr(0, eq)] = v.substr(eq + 1);
        }
    }
    if (spool.empty() || requestName.empty() || answerName.empty()) {
        std::fprintf(stderr,
                     "usage: %s --spool DIR --request NAME --answer NAME --end TEXT [--record FILE] "
                     "[--take-only] [--repeat] [--once]\n",
                     argv[0]);
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopFlag = 1; });
    std::signal(SIGINT, [](int) { stopFlag = 1; });
    const std::string requestPath = spool + "/" + requestName;
    const std::string answerPath = spool + "/" + answerName;
    while (!stopFlag) {
        struct stat st {};
        if (::stat(requestPath.c_str(), &st) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::ifstream in(requestPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        ::unlink(requestPath.c_str());
        char mode[16];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        Append(record, std::string("mode ") + mode);
        std::string body = text.str();
        Append(record, "request " + body);
        if (!takeOnly) {
            if (!endText.empty() && body.size() >= endText.size() &&
                body.compare(body.size() - endText.size(), endText.size(), endText) == 0)
                body.resize(body.size() - endText.size());
            std::vector<std::string> lines;
            std::stringstream split(body);
            for (std::string line; std::getline(split, line);)
                if (!line.empty()) lines.push_back(line);
            std::string answer;
            for (size_t n = 0; n < lines.size(); ++n) {
                const std::string code = CodeOf(lines[n]);
                if (repeat) answer += lines[n] + "\n";
                if (code == "UX" || code == "UD" || code == "BB" || code == "US")
                    answer += "\"Y\"\n";
                else if (scripted.count(code))
                    answer += "\"" + scripted[code] + "\"\n";
                else
                    answer += "\"" + std::to_string(n + 1) + "\",\"" + code + "\",\"Y" + code + " " +
                              std::to_string(n + 1) + "\"\n";
            }
            const std::string part = answerPath + ".part";
            {
                std::ofstream out(part, std::ios::binary | std::ios::trunc);
                out << answer;
            }
            std::rename(part.c_str(), answerPath.c_str());
        }
        if (once) break;
    }
    return 0;
}
