// ISO 8583: a 0200 request and a 0210 reply packed into the wire form and
// unpacked again, field by field through IsoMessageField as the host modules
// do it, beside the npm iso_8583 package doing the same in the same run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "setup/iso8583_message.h"

namespace bench {

namespace {

constexpr int kRounds = 15;
constexpr int kIterations = 20000;
// Passed to the node script as its own count, while kIterations drives the rounds timed here; both
// sides share kRounds.
constexpr int kPeerIterations = 2000;

// The type stands apart from the fields because it is written and read by its own codes, not by a
// field number.
struct Message {
    const char* type;
    std::vector<std::pair<int, std::string>> fields;
};

const Message kRequest = {"0200",
                          {{2, "4111111111111111"},
                           {3, "000000"},
                           {4, "000000001000"},
                           {7, "1213081530"},
                           {11, "000123"},
                           {12, "081530"},
                           {13, "1213"},
                           {22, "021"},
                           {25, "00"},
                           {35, "4111111111111111=25121011234567890"},
                           {37, "REF000000001"},
                           {41, "TERM0001"},
                           {42, "MERCHANT0000001"},
                           {49, "978"},
                           {102, "ACCOUNT-1"}}};

const Message kReply = {"0210",
                        {{3, "000000"},
                         {4, "000000001000"},
                         {7, "1213081530"},
                         {11, "000123"},
                         {12, "081530"},
                         {13, "1213"},
                         {37, "REF000000001"},
                         {38, "A1B2C3"},
                         {39, "00"},
                         {41, "TERM0001"},
                         {42, "MERCHANT0000001"},
                         {49, "978"}}};

// -1 means no figure. IsoSection tests for a negative pack before it adds the peer's two times
// together.
struct Figures {
    double pack = -1;
    double unpack = -1;
};

// The package's figures for the same message, from its own process.
Figures PeerFigures(const std::string& dir, const Message& m) {
    const std::string json = dir + "/fields.json";
    {
        // The inner block closes the stream, so the JSON is flushed to disk before node opens it.
        // Values go in unescaped, so a field added to the messages must hold no quote or
        // backslash.
        std::ofstream out(json);
        out << "{\"0\":\"" << m.type << "\"";
        for (const auto& [f, v] : m.fields) out << ",\"" << f << "\":\"" << v << "\"";
        out << "}";
    }
    const std::string command = "node '" + std::string(NVX_SOURCE_DIR) +
                                "/bench/iso8583_bench.js' '" + dir + "/ISO8583R.TXT' '" + json +
                                "' " + std::to_string(kRounds) + " " +
                                std::to_string(kPeerIterations);
    Figures f;
    if (FILE* p = popen(command.c_str(), "r")) {
        // Both numbers must be read. When node is missing the shell prints nothing here, the scan
        // fails and the reset leaves both at -1; it also discards a pack figure that came without
        // its unpack.
        if (std::fscanf(p, "{\"pack\":%lf,\"unpack\":%lf}", &f.pack, &f.unpack) != 2) f = Figures{};
        pclose(p);
    }
    return f;
}

Figures OurFigures(const Message& m, bool& agrees) {
    std::string wire;
    const auto pack = [&] {
        std::string msg;
        std::string value = m.type;
        // The sign gives the direction: a negative number writes a field and a positive one reads
        // it. The type is written with -1 but read back with 0, so field 2 goes in as -2 and comes
        // out as 2.
        nvx::IsoMessageField(0, -1, msg, value);
        for (const auto& [f, v] : m.fields) {
            // The call takes its value by a reference it can write to, so the const field is
            // copied first; that copy is part of the pack time.
            value = v;
            nvx::IsoMessageField(0, -f, msg, value);
        }
        nvx::IsoMessageField(0, nvx::kIsoToWire, msg, wire);
    };
    std::string working;
    std::string value;
    const auto unpack = [&] {
        // Each pass unpacks a fresh copy, leaving wire intact for the next one.
        std::string reply = wire;
        nvx::IsoMessageField(0, nvx::kIsoFromWire, reply, working);
        nvx::IsoMessageField(0, 0, working, value);
        for (const auto& field : m.fields) nvx::IsoMessageField(0, field.first, working, value);
    };
    // One untimed pass in this order fills wire, which unpack needs, and then working, which the
    // comparison below reads.
    pack();
    unpack();
    agrees = true;
    for (const auto& [f, v] : m.fields) {
        nvx::IsoMessageField(0, f, working, value);
        agrees = agrees && value == v;
    }
    Figures fig;
    fig.pack = MedianMicros(kRounds, kIterations, pack);
    fig.unpack = MedianMicros(kRounds, kIterations, unpack);
    return fig;
}

}  // namespace

void IsoSection(Table& table) {
    table.Section("ISO 8583 codec (definition R, wire form; microseconds per message)");
    const std::string dir = ScratchDirectory("iso");
    namespace fs = std::filesystem;
    // Both sides work from this copy: the engine through the directory stored below, the node
    // script by its path.
    fs::copy_file(std::string(NVX_SOURCE_DIR) + "/data/ISO8583R.TXT", dir + "/ISO8583R.TXT");
    nvx::ProcStore(dir, nvx::ProgramDir);
    nvx::ProcStore(dir + "/NVX.", nvx::DataPath);
    nvx::ProcStoreNum(0, nvx::DebugMode);
    std::string none, letter = "R";
    nvx::IsoMessageField(0, nvx::kIsoRegister, none, letter);
    for (const Message* m : {&kRequest, &kReply}) {
        bool agrees = false;
        const Figures ours = OurFigures(*m, agrees);
        const Figures peer = PeerFigures(dir, *m);
        const std::string name =
            std::string(m->type) + " (" + std::to_string(m->fields.size()) + " fields) ";
        const char* besideIs = "npm iso_8583";
        table.Add({name + "pack", ours.pack, peer.pack, besideIs});
        table.Add({name + "unpack", ours.unpack, peer.unpack, besideIs});
        // Without the test, a peer that did not run would give -1 + -1 = -2 instead of the -1 that
        // marks a missing figure.
        table.Add({name + "pack + unpack", ours.pack + ours.unpack,
                   peer.pack < 0 ? -1 : peer.pack + peer.unpack, besideIs});
        if (!agrees)
            table.Note(std::string(m->type) + ": fields read back differ from those written");
        if (peer.pack < 0) table.Note("npm iso_8583 did not run: no figures beside ours");
    }
    // Removed only after the loop, since each PeerFigures call writes fields.json here and names
    // the definition copy.
    fs::remove_all(dir);
}

}  // namespace bench
