/*
 * Checks how a processor code selects a module and what the dispatcher leaves in the slots and the
 * log. Tests swap registered entries for fakes that append to a shared call list, set the
 * processor code slots, run DispatchProcessor with an operation number and compare the outcome.
 * Registrations are not undone by the engine reset in SetUp, so the fixture remembers each
 * replaced entry and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "log_file.h"

namespace {

using nvx::ProcFetch;
using nvx::ProcStoreNum;

std::vector<std::string> gCalls;

// Reads the operation from its slot, which proves the dispatcher stored it before the call. The
// text it leaves behind shows that result slots are cleared before a module runs and not after it.
void FakeProc39() {
    gCalls.push_back("Proc39 op" + ProcFetch(nvx::OpCode));
    nvx::ProcStore("result", nvx::ResultText);
}
void FakeProc76() { gCalls.push_back("Proc76 op" + ProcFetch(nvx::OpCode)); }
void FakeProc69() { gCalls.push_back("Proc69"); }
void FakeProc52() { gCalls.push_back("Proc52"); }

// Registers fake module entries for one test and puts the build's back.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        nvx::ResetEngineForTests();
        gCalls.clear();
    }
    void TearDown() override {
        // Goes backwards because a code may be faked twice in one test, as '^' is below: the
        // second save holds the first fake, and the build's own entry must be written last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            nvx::RegisterProcessorModule(it->first, it->second);
    }
    // Registration hands back the entry it replaces, which is what gets saved. A null fn makes the
    // code behave as not built.
    void Fake(int32_t code, nvx::ProcessorModule fn) {
        saved_.push_back({code, nvx::RegisterProcessorModule(code, fn)});
    }
    std::vector<std::pair<int32_t, nvx::ProcessorModule>> saved_;
};

TEST_F(DispatcherTest, TableMapsEveryProcessorCodeToItsModule) {
    // Module number = character code - 42, named ProcNN; the four codes below
    // 43 have their own ProcCode names.
    const std::string codes = "!%&*0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^abcdefghijklmnopqrstuvwxyz";
    std::set<std::string> names;
    int32_t count = 0;
    for (int32_t c = 0; c < 256; ++c) {
        const nvx::ProcessorModuleInfo* info = nvx::FindProcessorModule(c);
        // '8' (56) lies inside the digit range but has no module, which leaves 67 of the 68 listed
        // characters.
        bool expected = codes.find(static_cast<char>(c)) != std::string::npos && c != '8';
        SCOPED_TRACE(c);
        ASSERT_EQ(info != nullptr, expected);
        if (!info) continue;
        ++count;
        char want[16];
        // '!' is 33 and becomes ProcCode33, while 'Q' is 81 and becomes Proc39.
        if (c < 43) std::snprintf(want, sizeof want, "ProcCode%d", c);
        else std::snprintf(want, sizeof want, "Proc%02d", c - 42);
        EXPECT_STREQ(info->name, want);
        EXPECT_EQ(info->code, c);
        names.insert(info->name);
    }
    EXPECT_EQ(count, 67);
    EXPECT_EQ(nvx::ProcessorModuleCount(), 67);
    EXPECT_EQ(names.size(), 67u);
    EXPECT_EQ(nvx::FindProcessorModule('!')->forwardTo, 'o');
    EXPECT_EQ(nvx::FindProcessorModule('*')->forwardTo, 'o');
    EXPECT_EQ(nvx::FindProcessorModule('&')->forwardTo, '^');
    EXPECT_EQ(nvx::FindProcessorModule('%')->forwardTo, 0);
}

TEST_F(DispatcherTest, SettlementOperationsUseTheSettlementProcessor) {
    Fake('Q', FakeProc39);
    Fake('v', FakeProc76);
    // 81 is 'Q' and 118 is 'v'. Operations 5, 18, 19 and 38 follow the settlement slot, and
    // operation 1 follows the ordinary one.
    ProcStoreNum(81, nvx::ProcessorCode);
    ProcStoreNum(118, nvx::SettleProcessorCode);
    for (int op : {5, 18, 19, 38}) nvx::DispatchProcessor(op);
    nvx::DispatchProcessor(1);
    std::vector<std::string> want = {"Proc76 op5", "Proc76 op18", "Proc76 op19", "Proc76 op38",
                                     "Proc39 op1"};
    EXPECT_EQ(gCalls, want);
    EXPECT_EQ(ProcFetch(nvx::ResultText), "result");
}

TEST_F(DispatcherTest, ResultSlotsAreEmptiedBeforeEveryCall) {
    // Relies on the slots from ResultText to ApprovalList being numbered without a gap that
    // matters to other tests' data.
    for (int s = nvx::ResultText; s <= nvx::ApprovalList; ++s) nvx::ProcStore("stale", s);
    ProcStoreNum(56, nvx::ProcessorCode);  // "8": no module
    nvx::DispatchProcessor(7);
    for (int s = nvx::ResultText; s <= nvx::ApprovalList; ++s) EXPECT_EQ(ProcFetch(s), "") << s;
    EXPECT_EQ(ProcFetch(nvx::OpCode), "7");
    // A code that is absent from the table leaves the answer flag empty, unlike a listed code
    // whose module is not built, which answers "N".
    EXPECT_EQ(ProcFetch(nvx::AnswerFlag), "");
}

TEST_F(DispatcherTest, ForwardingEntriesReachTheirTarget) {
    // Whatever this build registers for "&" and "^", the test brings its own.
    Fake('o', FakeProc69);
    // With no module of its own, '&' has to be resolved through its forwarding code '^'.
    Fake('&', nullptr);
    Fake('^', FakeProc52);
    for (int32_t code : {'!', '*', '&'}) {
        ProcStoreNum(code, nvx::ProcessorCode);
        nvx::DispatchProcessor(1);
    }
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Proc69", "Proc69", "Proc52"}));
    // Forwarding to an empty entry must come out as no module at all.
    Fake('^', nullptr);
    EXPECT_EQ(nvx::ResolveProcessorModule('&'), nullptr);
}

TEST_F(DispatcherTest, ModuleNotBuiltRefusesAndNamesTheModule) {
    test::TempDir dir;
    test::LogToFile(dir);
    Fake('Q', nullptr);  // whatever this build has for Q, the test needs none
    ProcStoreNum('Q', nvx::ProcessorCode);
    // A "Y" left from earlier must be overwritten by the refusal.
    nvx::ProcStore("Y", nvx::AnswerFlag);
    nvx::DispatchProcessor(6);
    EXPECT_EQ(ProcFetch(nvx::AnswerFlag), "N");
    EXPECT_EQ(ProcFetch(nvx::AnswerText), "Processor module Proc39 for processor code Q is not built");
    EXPECT_EQ(ProcFetch(nvx::ResultText), "");
    std::string log = test::ReadLog(dir);
    // The log writes the processor code in hexadecimal: 'Q' is 81, or 51 in hex.
    EXPECT_NE(log.find("Processor:51 "), std::string::npos) << log;
    EXPECT_NE(log.find("Proc39 for processor code Q is not built"), std::string::npos) << log;
}

void InnerDispatch() {
    gCalls.push_back("outer");
    // The slot keeps 'v' after this function returns, so the last dispatch of the next test goes
    // straight to FakeProc76 without nesting.
    nvx::ProcStoreNum('v', nvx::ProcessorCode);
    nvx::DispatchProcessor(6);
}

TEST_F(DispatcherTest, NestedCallIsLoggedAsRecursive) {
    test::TempDir dir;
    test::LogToFile(dir);
    Fake('Q', InnerDispatch);
    Fake('v', FakeProc76);
    ProcStoreNum('Q', nvx::ProcessorCode);
    nvx::DispatchProcessor(1);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"outer", "Proc76 op6"}));
    std::string log = test::ReadLog(dir);
    size_t outer = log.find("Processor:51 ");
    size_t inner = log.find("Processor:76 ");
    ASSERT_NE(outer, std::string::npos) << log;
    ASSERT_NE(inner, std::string::npos) << log;
    // The last two characters before the line end carry the recursion flag: 0 for the outer call,
    // 1 for the nested one.
    EXPECT_EQ(log.substr(log.find("\r\n", outer) - 2, 2), " 0") << log;
    EXPECT_EQ(log.substr(log.find("\r\n", inner) - 2, 2), " 1") << log;
    EXPECT_NE(log.find("recursive!", inner), std::string::npos) << log;
    // The flag is clear again afterwards: a further call is not recursive.
    size_t before = log.size();
    nvx::DispatchProcessor(1);
    std::string after = test::ReadLog(dir).substr(before);
    EXPECT_EQ(after.find("recursive!"), std::string::npos) << after;
    EXPECT_EQ(after.substr(after.find("\r\n") - 2, 2), " 0") << after;
}

TEST_F(DispatcherTest, RegisteringACodeWithoutModuleDoesNothing) {
    // Code '8' has no table entry to fill, so the fake is dropped and a later lookup still finds
    // nothing.
    EXPECT_EQ(nvx::RegisterProcessorModule('8', FakeProc39), nullptr);
    EXPECT_EQ(nvx::ResolveProcessorModule('8'), nullptr);
}

}  // namespace
