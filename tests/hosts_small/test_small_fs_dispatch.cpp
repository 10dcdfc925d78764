// Processors x, w, O, N, J and R reach modules of their own: none of them
// answers that its module is not built.
#include "core/dispatcher.h"
#include "small_fs_support.h"

namespace {

using namespace nvx;

class SmallFsDispatch : public small_fs_test::SmallFsTest {};

TEST_F(SmallFsDispatch, EveryCodeReachesItsModule) {
    for (char code : std::string("xwONJR")) {
        SCOPED_TRACE(std::string(1, code));
        UseProcessor(code);
        ASSERT_NE(FindProcessorModule(code), nullptr);
        EXPECT_NE(ResolveProcessorModule(code), nullptr);
        ProcStore(std::string(), AnswerText);
        DispatchProcessor(15);
        EXPECT_EQ(ProcFetch(AnswerText).find("not built"), std::string::npos);
    }
}

}  // namespace
