#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "nvxdll32.h"
#include "platform/files.h"
#include "support/cli_run.h"
#include "support/started_engine.h"
#include "support/temp_dir.h"

namespace {

using test::CliRun;
using test::RunCli;

TEST(Nvxcli, SetsTheSerialPortNameAndRefusesABadOne) {
    test::TempDir tmp;
    std::string work = tmp.file("work");
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    CliRun r = RunCli(tmp, {"--dir", work, "\"W2\",\"com12\"", "\"W2\",\"COM256\""});
    EXPECT_EQ(r.out, "YOK\nNInvalid Serial Port Name\n");
    EXPECT_NE(r.status, 0);  // the second call returned 1
    // Status texts go to standard error, never between the answers.
    EXPECT_NE(r.err.find("status: Initializing DLL...\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("0xE0000001"), std::string::npos) << r.err;
}

// A refusal that its answer explains is not repeated as a bare result line;
// one with an error code keeps it (above).
TEST(Nvxcli, ARefusalItsAnswerExplainsHasNoResultLine) {
    test::TempDir tmp;
    std::string work = tmp.file("work");
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    test::CopyDirectoryFiles(NVX_DATA_DIR, work);
    test::CopyDirectoryFiles(NVX_DEMO_DIR, work);
    CliRun r = RunCli(tmp, {"--dir", work, "\"I1\",\"-D -E" + work + "\"", "\"W3\""});
    EXPECT_EQ(r.out, "\nNNo serial port is open\n");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.find("nvxcli: result"), std::string::npos) << r.err;
}

TEST(Nvxcli, ExitStatusZeroWhenEveryCallReturnsZero) {
    test::TempDir tmp;
    CliRun r = RunCli(tmp, {"--dir", tmp.path(), "\"W2\",\"COM1\"", "\"W2\",\"COM2\""});
    EXPECT_EQ(r.out, "YOK\nYOK\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Nvxcli, RequestsAreAnsweredWithoutACrash) {
    test::TempDir tmp;
    std::string many = "\"UI\"";
    for (int i = 0; i < 60; ++i) many += ",\"" + std::string(300, 'x') + "\"";
    CliRun r = RunCli(tmp, {"--dir", tmp.path(), "\"C2\",\"unterminated", many, "", "\"<TS>"});
    // Without a settings file the first request's initialisation ends on the
    // fatal path, and every request after it is refused; nothing approves.
    EXPECT_EQ(r.out, "NINVALID\nNINVALID\nNINVALID\nNINVALID\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Nvxcli, UsageErrors) {
    test::TempDir tmp;
    EXPECT_EQ(RunCli(tmp, {}).status, 2);
    EXPECT_EQ(RunCli(tmp, {"--dir"}).status, 2);
    EXPECT_EQ(RunCli(tmp, {"--dir", tmp.file("missing"), "\"W3\""}).status, 3);
}

// The library as a caller loads it: every export is there under its plain name.
TEST(Library, ExportsArePresent) {
    std::string lib = std::string(NVXCLI_PATH);
    lib = lib.substr(0, lib.rfind('/')) + "/../lib/libnvxdll32.so";
    void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << ::dlerror();
    for (const char* name : {"D32NXProcess", "D32Callback", "D32GetFreeSpace", "D32NXCancel",
                             "NXSFreeResult", "SharedOpen", "NvxGetLastError"})
        EXPECT_NE(::dlsym(h, name), nullptr) << name;
    // Internal routines stay inside the library.
    EXPECT_EQ(::dlsym(h, "_ZN3nvx17DispatchProcessorEi"), nullptr);
    ::dlclose(h);
}

}  // namespace
