// Every processor code of the dispatcher's table reaches a module of this
// build: a merchant may be put on any of them, and none answers that its
// module is not built.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"

namespace {

TEST(EveryProcessorCode, ReachesAModuleOfThisBuild) {
    const nvx::ProcessorModuleInfo* table = nvx::ProcessorModuleTable();
    const int32_t count = nvx::ProcessorModuleCount();
    ASSERT_GT(count, 0);
    std::string missing;
    for (int32_t i = 0; i < count; ++i)
        if (nvx::ResolveProcessorModule(table[i].code) == nullptr)
            missing += std::string(1, static_cast<char>(table[i].code)) + " (" + table[i].name + ") ";
    EXPECT_EQ(missing, "");
}

}  // namespace
