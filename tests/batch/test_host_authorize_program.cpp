// Program "A" around the exchange: options "Q" and "S" take the parked
// request back, and operation 21 may hand over a new terminal identifier.
#include <gtest/gtest.h>

#include "batch_test_support.h"
#include "core/tagged_fields.h"
#include "txn/batch_append.h"

namespace {

using namespace nvx;

// Drives HostAuthorizeProgram through the engine's shared slots. Each test parks a request with
// SaveContextAZ, Run puts the option letter in ProgramOption before the call, and the outcome is
// read back from slots, fields or keyed text. The test module records the operations asked of it
// and, through its handler, supplies the result text of operation 21.
class HostAuthorizeTest : public test::BatchTest {
  protected:
    void Run(char option) {
        ProcStoreNum(option, ProgramOption);
        HostAuthorizeProgram();
    }
};

TEST_F(HostAuthorizeTest, OptionsQAndSTakeTheParkedRequestBack) {
    struct OptionCase {
        char option;
        int32_t console;
    };
    for (const OptionCase c : {OptionCase{'Q', 0}, OptionCase{'S', -1}}) {
        SCOPED_TRACE(std::string(1, c.option));
        // The list grows with each pass, and the check below wants exactly one operation 21 for
        // each option.
        module.ops.clear();
        ProcStore("C1", RequestText);
        PutField("4111111111111111", 1);
        ProcStore("-1", LinkOutcome);
        int32_t approval = -1;
        SaveContextAZ(0, approval);
        // From here the live request is overwritten, so a C1 and card number found after the run
        // can only come from the parked copy.
        ProcStore("ST", RequestText);
        PutField("", 1);
        ProcStore("0", LinkOutcome);
        ProcStoreNum(0, AuthorizeOKStore);
        ProcStoreNum(-1, ConsoleSuppressed);
        ProcStoreNum(0, ConsoleMode);
        Run(c.option);
        EXPECT_EQ(ProcFetch(RequestText), "C1");
        EXPECT_EQ(GetField(1), "4111111111111111");
        EXPECT_EQ(ProcFetchNum(AuthorizeOKStore), -1);
        EXPECT_EQ(ProcFetchNum(LinkOutcome), -1);
        EXPECT_EQ(ProcFetchNum(ConsoleSuppressed), 0);
        EXPECT_EQ(ProcFetchNum(ConsoleMode), c.console);
        EXPECT_EQ(module.ops, std::vector<int32_t>{21});
    }
}

TEST_F(HostAuthorizeTest, NewTerminalIdentifierReplacesCharacters11To26) {
    struct IdCase {
        const char* record;
        const char* result;
        const char* after;
    };
    // Ten leading characters stay and sixteen are replaced, so the T of TAIL goes too and AIL is
    // left. SHORT is first padded with blanks to ten; a result of nine characters changes nothing.
    const IdCase cases[] = {
        {"HEAD012345OLDIDENTIFIER01TAIL", "NEWIDENTIFIER016", "HEAD012345NEWIDENTIFIER016AIL"},
        {"SHORT", "NEWIDENTIFIER016", "SHORT     NEWIDENTIFIER016"},
        {"HEAD012345OLDIDENTIFIER01TAIL", "TOO SHORT", "HEAD012345OLDIDENTIFIER01TAIL"},
        {"HEAD012345OLDIDENTIFIER01TAIL", "OLDIDENTIFIER01T", "HEAD012345OLDIDENTIFIER01TAIL"},
    };
    ProcStoreNum(2, MerchantIndex);
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.result);
        test::SetKeyedText(2, 2, c.record);
        module.handler = [&](int32_t op) {
            if (op == 21) ProcStore(c.result, ResultText);
        };
        int32_t approval = 0;
        SaveContextAZ(0, approval);
        Run('Q');
        EXPECT_EQ(KeyedText(2, 2), c.after);
    }
}

}  // namespace
