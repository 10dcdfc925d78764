/*
 * Runs steps picked from a table by operation code, once through the engine's slots and once on a
 * plain call object. The slot cases put an operation number in OpCode, run one small table, then
 * read ResultText and HostRecord back to see what the step left. The fixture plants text in both
 * slots first, so an emptied result can be told from an untouched one.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "hosts/shared/operation_table.h"

using namespace nvx;
using hostrec::OtherOperations;
using hostrec::RecordOperation;

namespace {

class OperationTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetEngineForTests();
        ProcStore("left by the last call", ResultText);
        ProcStore("REC", HostRecord);
    }
    void TearDown() override { ResetEngineForTests(); }
};

// A module's record table: one step makes a result, one changes the record,
// one does neither.
void RunRecordTable(OtherOperations others, std::string result = std::string()) {
    // The starting result is what a step finds in o.result; when the caller gives none, the step
    // starts from an empty one.
    hostrec::RunRecordOperation(
        {
            {ModuleOp::ApprovalCheck, [](RecordOperation& o) { o.result = "-1"; }},
            {ModuleOp::SettlementRecord, [](RecordOperation& o) { o.record += "+DETAIL"; }},
            {ModuleOp::LinkParameters, [](RecordOperation&) {}},
        },
        others, std::move(result));
}

}  // namespace

TEST_F(OperationTableTest, RecordStepsAnswerWhatTheStepLeft) {
    struct Case {
        const char* name;
        int32_t op;
        OtherOperations others;
        std::string startingResult;
        std::string result;
        std::string record;
    };
    const Case cases[] = {
        {"result made", ModuleOp::ApprovalCheck, OtherOperations::Untouched, "", "-1", "REC"},
        {"record grown", ModuleOp::SettlementRecord, OtherOperations::Answered, "", "",
         "REC+DETAIL"},
        // A step that makes no result hands back the one it started with.
        {"result kept", ModuleOp::LinkParameters, OtherOperations::Untouched, "kept", "kept",
         "REC"},
        {"result cleared", ModuleOp::LinkParameters, OtherOperations::Answered, "", "", "REC"},
        // An operation without a step either answers as it came or touches
        // nothing at all.
        {"unknown answered", ModuleOp::TrainingAnswer, OtherOperations::Answered, "", "", "REC"},
        {"unknown untouched", ModuleOp::TrainingAnswer, OtherOperations::Untouched, "",
         "left by the last call", "REC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls SetUp once per test, so the loop repeats it to refill the slots.
        // Without that, the "REC+DETAIL" of the second case would still be in HostRecord when the
        // third expects "REC".
        SetUp();
        ProcStoreNum(c.op, OpCode);
        RunRecordTable(c.others, c.startingResult);
        EXPECT_EQ(ProcFetch(ResultText), c.result);
        EXPECT_EQ(ProcFetch(HostRecord), c.record);
    }
}

TEST_F(OperationTableTest, OnlyTheNamedStepRunsAndAnUnknownOperationIsReported) {
    struct Call {
        std::string steps;
    };
    // The braces deduce to an initializer_list, whose elements must share one type, so both steps
    // spell out OperationStep<Call>.
    const auto table = {
        hostrec::OperationStep<Call>{ModuleOp::ApprovalCheck, [](Call& c) { c.steps += "A"; }},
        hostrec::OperationStep<Call>{ModuleOp::AnswerText, [](Call& c) { c.steps += "T"; }},
    };
    Call call;
    EXPECT_TRUE(hostrec::RunOperationStep(ModuleOp::AnswerText, call, table));
    EXPECT_EQ(call.steps, "T");
    // The call object is used again on purpose: steps staying at "T" shows that an operation
    // without a row ran nothing.
    EXPECT_FALSE(hostrec::RunOperationStep(ModuleOp::FramingChoice, call, table));
    EXPECT_EQ(call.steps, "T");
}
