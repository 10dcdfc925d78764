// The settlement traits of the dispatcher's table against the codes written
// out by hand beside this test: a trait that a code gains or loses without
// that table changing with it fails here.
#include <gtest/gtest.h>

#include "core/dispatcher.h"
#include "settlement_trait_codes.h"
#include "trait_table_check.h"

namespace {

TEST(SettlementTraits, EveryCodeHasExactlyTheTraitsWrittenForIt) {
    EXPECT_EQ(
        nvx_test::TraitsNotAsWritten(&nvx::SettlementTraitsOf, nvx_test::kSettlementTraitCodes),
        "");
}

TEST(SettlementTraits, TheTableRowsAreTheTraitsTheSettlementReads) {
    nvx_test::ExpectRowsAreTheTraitsRead(&nvx::SettlementTraitsOf,
                                         &nvx::ProcessorModuleInfo::settlement);
}

TEST(SettlementTraits, EveryTraitIsWrittenOutOnce) {
    nvx_test::ExpectEveryTraitWrittenOutOnce<nvx::SettlementTraits>(
        nvx_test::kSettlementTraitCodes);
}

}  // namespace
