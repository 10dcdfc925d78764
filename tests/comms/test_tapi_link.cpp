// The dial-up link end to end: the engine's port layer in TAPI mode, the
// line service library loaded by name, and a Hayes modem simulator on the
// master side of a pseudo-terminal whose slave the service dials on.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/tapi_link.h"
#include "core/engine_reset.h"
#include "peers/hayes_modem.h"
#include "peers/pty_pair.h"
#include "support/temp_dir.h"
#include "tapi/nvxtapi.h"

namespace {

using namespace nvx;

// The service library sits in the build tree's library folder, beside the
// folder of the test programs.
std::string BuiltLibrary() {
    char exe[4096] = {};
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? static_cast<size_t>(n) : 0);
    std::string bin = path.substr(0, path.rfind('/'));
    return bin.substr(0, bin.rfind('/')) + "/lib/" + tapi::kTapiLibraryName;
}

void PutInt(std::string& out, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// A modem configuration file as the setup program writes it.
std::string ConfigBytes(const std::string& devConfig, int32_t pulse, const std::string& prefix) {
    std::string out;
    PutInt(out, 3);
    out += "xyz";  // the leading block nobody reads
    PutInt(out, static_cast<int32_t>(devConfig.size()));
    out += devConfig;
    PutInt(out, pulse);
    std::string p = prefix;
    p.resize(129, '\0');
    out += p;
    return out;
}

void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TapiLog() { return ReadFile("nvxtapi.log"); }

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

template <class F>
bool Await(F f, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Reads from the active port until `until` has come or the time is up.
std::string ReadTapiPortUntil(const std::string& until, int ms = 3000) {
    std::string got;
    Await(
        [&] {
            if (!ComInputEmpty()) {
                int n = 64;
                got += cominput_str(n);
            }
            return got.find(until) != std::string::npos;
        },
        ms);
    return got;
}

class TapiDialUp : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        tapi::SetTapiLibraryPath(BuiltLibrary());
        tapi::SetTapiWaitLimits(3000, 3000);
        int port = 0;
        SetActivePort(port);
        modem_.SetHost([this](const std::string& in) {
            received_ += in;
            return received_.find("AUTH") != std::string::npos ? std::string("APPROVED")
                                                               : std::string();
        });
        modem_.Start();
    }
    void TearDown() override {
        closecom();
        ResetEngineForTests();
        modem_.Stop();
    }
    // The device configuration: the pseudo-terminal and short time limits.
    std::string DeviceConfig(int guardMs = 20) const {
        return pty_.slavePath() + "\ncommand_ms=1000\nanswer_ms=1000\nguard_ms=" + std::to_string(guardMs) + "\n";
    }
    void Config(const std::string& fileName, int32_t pulse = 0, const std::string& prefix = "", int guardMs = 20) {
        WriteFile(fileName, ConfigBytes(DeviceConfig(guardMs), pulse, prefix));
    }
    // Opens the port in TAPI mode: the link starts and reads the configurations.
    void Open() {
        SetTapiMode(true);
        int base = 1016;
        opencomx(base);
        ASSERT_EQ(TakeLinkErrorCode(), 0);
    }
    // Dials as the modem dialogue does and returns the result digit.
    std::string DialDigit(const std::string& number) {
        comprint("TAPI" + number);
        if (ComInputEmpty() != 0) return "(nothing)";
        int one = 1;
        return cominput_str(one);
    }
    bool ModemSaw(const std::string& command) {
        auto c = modem_.Commands();
        return std::find(c.begin(), c.end(), command) != c.end();
    }

    test::TempDir dir_;
    peers::PtyPair pty_;
    peers::HayesModem modem_{pty_.master(), nullptr};
    std::string received_;
};

TEST_F(TapiDialUp, ConnectsCarriesDataAndHangsUp) {
    Config("5551234~Hayes~mdm.cfg");
    Open();
    comprint("ATZ");  // modem commands are answered for the modem
    int one = 1;
    EXPECT_EQ(cominput_str(one), "0");
    EXPECT_EQ(cominput_str(one), "\r");

    EXPECT_EQ(DialDigit("5551234\r"), "5");
    EXPECT_TRUE(ModemSaw("ATDT5551234"));
    EXPECT_TRUE(modem_.InCall());
    comprint("AUTH");
    EXPECT_EQ(TakeLinkErrorCode(), 0);
    EXPECT_EQ(ReadTapiPortUntil("APPROVED"),
              "APPROVED");  // nothing of the modem's result lines in the data
    EXPECT_EQ(received_, "AUTH");

    closecom();
    EXPECT_TRUE(Await([&] { return !modem_.InCall(); }));
    EXPECT_TRUE(ModemSaw("ATH"));
    std::string log = TapiLog();
    EXPECT_NE(log.find(">>>>Dial Dialing 5551234:T5551234"), std::string::npos);
    EXPECT_NE(log.find("LINECALLSTATE_CONNECTED"), std::string::npos);
    EXPECT_NE(log.find(">>LineClose:End"), std::string::npos);

    // The line is free again for the next call.
    EXPECT_EQ(DialDigit("5551234"), "5");
    EXPECT_TRUE(modem_.InCall());
}

// A modem that takes "+++" only after a quiet line: a client that hangs up
// right after its last data still gets the call down, because the escape
// waits the whole guard time after the last byte; a modem that never takes
// the escape leaves the call up, and the hang-up is reported as failed.
TEST_F(TapiDialUp, HangupRightAfterDataKeepsTheGuardTime) {
    const struct {
        const char* what;
        int modemGuardMs;
        bool hungUp;
    } cases[] = {
        {"quiet line wanted before the escape", 50, true},
        {"escape never taken", 600000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Config("5551234~Hayes~mdm.cfg", 0, "", 100);
        // Two escapes, each with its wait for the modem's "OK", and ATH.
        tapi::SetTapiWaitLimits(10000, 3000);
        modem_.SetEscapeGuardMs(c.modemGuardMs);
        const size_t seen = modem_.Commands().size();
        Open();
        ASSERT_EQ(DialDigit("5551234"), "5");
        comprint("AUTH");
        EXPECT_EQ(ReadTapiPortUntil("APPROVED"), "APPROVED");
        comprint("ACK");
        closecom();
        EXPECT_EQ(!modem_.InCall(), c.hungUp);
        const auto commands = modem_.Commands();
        EXPECT_EQ(std::find(commands.begin() + static_cast<long>(seen), commands.end(), "ATH") != commands.end(),
                  c.hungUp);
        EXPECT_EQ(TapiLog().find("Hang-up not confirmed by the modem") == std::string::npos, c.hungUp) << TapiLog();
        ResetEngineForTests();
        tapi::SetTapiLibraryPath(BuiltLibrary());
        tapi::SetTapiWaitLimits(3000, 3000);
        int port = 0;
        SetActivePort(port);
        modem_.Stop();
        modem_.SetEscapeGuardMs(0);
        modem_.Feed("ATH\r");
        received_.clear();
        modem_.Start();
    }
}

// A modem with the usual guard time of one second (S12 = 50) and a device
// configuration that leaves guard_ms at its default: a call dropped right
// after the last data goes down every time, because the quiet kept before
// "+++" has a margin above the modem's own guard time. A modem that misses
// the first escape takes the second; one that takes none leaves the call up,
// and that is a failed hang-up, never a line reported idle again.
TEST_F(TapiDialUp, DefaultGuardTimeHangsUpAModemOfOneSecondGuard) {
    const struct {
        const char* what;
        int escapesMissed;
        bool hungUp;
    } cases[] = {
        {"first escape taken", 0, true}, {"first escape taken", 0, true},
        {"first escape taken", 0, true}, {"first escape missed, second taken", 1, true},
        {"no escape taken", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("5551234~Hayes~mdm.cfg",
                  ConfigBytes(pty_.slavePath() + "\ncommand_ms=1500\nanswer_ms=1000\n", 0, ""));
        tapi::SetTapiWaitLimits(15000, 3000);
        modem_.SetEscapeGuardMs(1000);
        modem_.MissEscapes(c.escapesMissed);
        const size_t seen = modem_.Commands().size();
        Open();
        ASSERT_EQ(DialDigit("5551234"), "5");
        comprint("AUTH");
        EXPECT_EQ(ReadTapiPortUntil("APPROVED"), "APPROVED");
        comprint("ACK");
        closecom();
        EXPECT_EQ(!modem_.InCall(), c.hungUp);
        const auto commands = modem_.Commands();
        EXPECT_EQ(std::find(commands.begin() + static_cast<long>(seen), commands.end(), "ATH") !=
                      commands.end(),
                  c.hungUp);
        const std::string log = TapiLog();  // begun afresh by this call's link
        EXPECT_EQ(log.find("Hang-up not confirmed by the modem") == std::string::npos, c.hungUp)
            << log;
        // A call that did not go down is never reported idle (the drop has
        // replied by now, and no idle state follows a failed one).
        if (!c.hungUp) EXPECT_EQ(log.find("LINECALLSTATE_IDLE"), std::string::npos) << log;
        ResetEngineForTests();
        tapi::SetTapiLibraryPath(BuiltLibrary());
        int port = 0;
        SetActivePort(port);
        modem_.Stop();
        modem_.SetEscapeGuardMs(0);
        modem_.MissEscapes(0);
        modem_.Feed("+++");
        modem_.Feed("ATH\r");
        received_.clear();
        modem_.Start();
    }
}

TEST_F(TapiDialUp, LogLinesCarryKindAndTime) {
    Config("5551234~Hayes~mdm.cfg");
    Open();
    ASSERT_TRUE(Await([] {
        return TapiLog().find("WorkerTAPI:Adding Config for 5551234") != std::string::npos;
    }));
    std::string log = TapiLog();
    std::string first = log.substr(0, log.find("\r\n"));
    // "TRACE:" + "Www Mmm dd hh:mm:ss yyyy" + " " + text, lines ending CR LF.
    ASSERT_GT(first.size(), 6u + 24u + 1u);
    EXPECT_EQ(first.substr(0, 6), "TRACE:");
    EXPECT_EQ(first[6 + 24], ' ');
    EXPECT_EQ(first.substr(6 + 25), "WorketTAPI:Start");
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST_F(TapiDialUp, FailedCallsAnswerFourAndSayWhy) {
    struct Case {
        const char* name;
        const char* modemResult;  // nullptr: no dial tone
        const char* logged;
        int outcome;
    } cases[] = {
        {"busy", "BUSY", "LINECALLSTATE_BUSY", 3},
        {"no dial tone", nullptr, "LINECALLSTATE_DISCONNECTED:Disconnected: No Dial Tone", 2},
        {"no carrier", "NO CARRIER", "LINECALLSTATE_DISCONNECTED:Disconnected: No Answer", 4},
        {"error", "ERROR", "LINECALLSTATE_DISCONNECTED:Disconnected: Bad Address", 5},
    };
    Config("5551234~Hayes~mdm.cfg");
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modem_.SetNoDialTone(c.modemResult == nullptr);
        modem_.SetDialResult("555", c.modemResult ? c.modemResult : "CONNECT");
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(DialDigit("5551234"), "4");
        // The call state ends the wait at once, not the time limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500))
            << TapiLog();
        std::string log = TapiLog();
        EXPECT_NE(log.find(c.logged), std::string::npos);
        EXPECT_NE(log.find("Dial:Error g_bConnected == FALSE"), std::string::npos);
        EXPECT_EQ(tapi::LastDialOutcome(), c.outcome);
        EXPECT_FALSE(modem_.InCall());
        closecom();
    }
    // After the failures the line still dials.
    modem_.SetNoDialTone(false);
    modem_.SetDialResult("555", "CONNECT");
    EXPECT_EQ(DialDigit("5551234"), "5");
}

TEST_F(TapiDialUp, NumberPicksItsConfigurationOrTheDefault) {
    // The number's own file dials with a prefix; the default file with pulse.
    Config("5551234~Hayes~mdm.cfg", 0, "9,");
    Config("default~Hayes~mdm.cfg", 1, "");
    Open();
    EXPECT_EQ(DialDigit("5551234"), "5");
    EXPECT_TRUE(ModemSaw("ATDT9,5551234"));
    closecom();
    EXPECT_EQ(DialDigit("7770000"), "5");
    EXPECT_TRUE(ModemSaw("ATDP7770000"));
    EXPECT_NE(TapiLog().find(">>>>Dial: Using default config"), std::string::npos);
    EXPECT_EQ(tapi::DefaultConfigIndex(), 1);
}

TEST_F(TapiDialUp, NumberWithoutConfigurationFails) {
    Config("5551234~Hayes~mdm.cfg");
    Open();
    EXPECT_EQ(DialDigit("7770000"), "4");
    EXPECT_NE(TapiLog().find(">>>>Dial:Configuration corresponding to phone Number not found"),
              std::string::npos);
    EXPECT_TRUE(modem_.Commands().empty());
}

TEST_F(TapiDialUp, ModemNameMustMatchALineDevice) {
    Config("5551234~Hayes~mdm.cfg");
    Config("7770000~Other~mdm.cfg");
    Open();
    EXPECT_EQ(DialDigit("7770000"), "5");  // a line device of its own
    closecom();
    auto configs = tapi::ModemConfigs();
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].Name, "5551234");
    EXPECT_EQ(configs[0].ModemName, "Hayes");
    EXPECT_EQ(configs[1].ModemName, "Other");
    EXPECT_NE(configs[0].LineDevice, configs[1].LineDevice);
    EXPECT_GE(configs[0].LineDevice, 0);
}

TEST_F(TapiDialUp, TenConfigurationsAtMost) {
    for (int i = 0; i < 11; ++i) Config("55500" + std::to_string(10 + i) + "~Hayes~mdm.cfg");
    Open();
    EXPECT_EQ(DialDigit("5550010"), "5");
    EXPECT_EQ(tapi::ModemConfigs().size(), 10u);
    EXPECT_NE(TapiLog().find("WorkerTAPI:MAX_PHONE_NUMBERS limit exceeded"), std::string::npos);
}

TEST_F(TapiDialUp, NoConfigurationFilesMeansNoDial) {
    Open();
    EXPECT_EQ(DialDigit("5551234"), "4");
    EXPECT_NE(TapiLog().find("WorkerTAPI:_findfirst failed"), std::string::npos);
}

TEST_F(TapiDialUp, MissingLibraryOrFunctionFailsTheDial) {
    struct Case {
        const char* name;
        std::string library;
        const char* logged;
    } cases[] = {
        {"no library", dir_.file("missing/libnvxtapi.so"),
         "BindTapiFunction:Unable to load libnvxtapi.so"},
        {"no line functions", "libc.so.6", "BindTapiFunction:Unable to find lineInitialize"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineForTests();
        tapi::SetTapiLibraryPath(c.library);
        tapi::SetTapiWaitLimits(3000, 3000);
        int port = 0;
        SetActivePort(port);
        Config("5551234~Hayes~mdm.cfg");
        Open();
        EXPECT_EQ(DialDigit("5551234"), "4");
        std::string log = TapiLog();
        EXPECT_EQ(Count(log, c.logged), 1);
        EXPECT_NE(log.find("WorkerTAPI:End"), std::string::npos);
        EXPECT_NE(log.find("InitializeTAPI:Err Initing TAPI WorkerThread"), std::string::npos);
        EXPECT_TRUE(modem_.Commands().empty());
    }
}

TEST_F(TapiDialUp, LibraryIsLookedForBesideTheEngineThenByName) {
    auto candidates = tapi::TapiLibraryCandidates();  // the override of the fixture
    ASSERT_EQ(candidates.size(), 1u);
    tapi::SetTapiLibraryPath("");
    candidates = tapi::TapiLibraryCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].substr(candidates[0].rfind('/') + 1), "libnvxtapi.so");
    EXPECT_EQ(candidates[0][0], '/');
    EXPECT_EQ(candidates[1], "libnvxtapi.so");
}

TEST_F(TapiDialUp, HangupEndsAWriteThatWaits) {
    Config("5551234~Hayes~mdm.cfg");
    Open();
    ASSERT_EQ(DialDigit("5551234"), "5");
    modem_.Stop();  // nobody reads the line any more: the driver fills up
    std::thread writer([&] { comprint(std::string(1 << 20, 'x')); });
    // The writer waits once the far side holds a full driver queue unread.
    bool full = Await([&] {
        int queued = 0;
        return ::ioctl(pty_.master(), FIONREAD, &queued) == 0 && queued >= 1024;
    });
    closecom();
    writer.join();
    ASSERT_TRUE(full);
    EXPECT_NE(TapiLog().find(">>>>CommWrite:Close Event Signalled"), std::string::npos);
    EXPECT_EQ(TakeLinkErrorCode(), -1);
}

// ---- configuration files ------------------------------------------------------------------

TEST(ModemConfigFile, ReadsFieldsAndSurvivesDamagedFiles) {
    test::TempDir dir;
    std::string good = ConfigBytes("/dev/ttyUSB0\n", 1, "9,");
    struct Case {
        const char* name;
        std::string bytes;
        bool hasConfig;
        int pulse;
        const char* prefix;
    } cases[] = {
        {"whole", good, true, 1, "9,"},
        {"empty", "", false, 0, ""},
        {"cut in the configuration", good.substr(0, 10), false, 0, ""},
        {"no prefix", good.substr(0, 7 + 4 + 13 + 4), true, 1, ""},
        {"negative block", std::string("\xff\xff\xff\xff", 4) + good.substr(4), false, 0, ""},
        {"block beyond the end", std::string("\x00\x00\x00\x7f", 4) + good.substr(4), false, 0, ""},
        {"configuration beyond the end", good.substr(0, 7) + std::string("\xff\xff\xff\x0f", 4),
         false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("f", c.bytes);
        tapi::ModemConfig m = tapi::ReadModemConfig("f", "5551234~External Modem~mdm.cfg");
        EXPECT_EQ(m.Name, "5551234");
        EXPECT_EQ(m.ModemName, "External Modem");
        EXPECT_EQ(m.HasDevConfig, c.hasConfig);
        if (c.hasConfig) {
            EXPECT_EQ(m.DevConfig, "/dev/ttyUSB0\n");
        }
        EXPECT_EQ(m.Pulse, c.pulse);
        EXPECT_EQ(m.Prefix, c.prefix);
    }
    // A prefix that fills its field without a terminating zero is cut.
    std::string full = ConfigBytes("", 0, "");
    std::fill(full.end() - 129, full.end(), '7');
    WriteFile("f", full);
    EXPECT_EQ(tapi::ReadModemConfig("f", "default~M~mdm.cfg").Prefix, std::string(128, '7'));
}

TEST(TapiLineErrors, OnlySuccessIsAccepted) {
    EXPECT_EQ(tapi::HandleLineErr(0), 1);
    for (uint32_t code : {LINEERR_NOMEM, LINEERR_OPERATIONFAILED, LINEERR_ALLOCATED, 7u})
        EXPECT_EQ(tapi::HandleLineErr(static_cast<int32_t>(code)), 0);
}

}  // namespace
