// The link traits of the dispatcher's table against the codes written out by
// hand beside this test: a trait that a code gains or loses without that
// table changing with it fails here.
#include <gtest/gtest.h>

#include "core/dispatcher.h"
#include "link_trait_codes.h"
#include "trait_table_check.h"

namespace {

TEST(LinkTraits, EveryCodeHasExactlyTheTraitsWrittenForIt) {
    EXPECT_EQ(nvx_test::TraitsNotAsWritten(&nvx::LinkTraitsOf, nvx_test::kLinkTraitCodes), "");
}

TEST(LinkTraits, TheTableRowsAreTheTraitsTheSessionReads) {
    nvx_test::ExpectRowsAreTheTraitsRead(&nvx::LinkTraitsOf, &nvx::ProcessorModuleInfo::link);
}

TEST(LinkTraits, EveryTraitIsWrittenOutOnce) {
    nvx_test::ExpectEveryTraitWrittenOutOnce<nvx::LinkTraits>(nvx_test::kLinkTraitCodes);
}

}  // namespace
