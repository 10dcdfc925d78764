// The link traits of the dispatcher's table against the codes written out by
// hand beside this test: a trait that a code gains or loses without that
// table changing with it fails here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/dispatcher.h"
#include "link_trait_codes.h"

namespace {

using nvx_test::kLinkTraitCodes;
using nvx_test::LinkTraitCodes;

std::string CodeText(int32_t code) {
    return code > 32 && code < 127 ? std::string(1, static_cast<char>(code)) : "#" + std::to_string(code);
}

TEST(LinkTraits, EveryCodeHasExactlyTheTraitsWrittenForIt) {
    std::string problems;
    // Every character code a merchant's definition can hold, the table's and
    // the others, and the values no character has.
    for (int32_t code = -1; code <= 256; ++code) {
        const nvx::LinkTraits& traits = nvx::LinkTraitsOf(code);
        for (const LinkTraitCodes& t : kLinkTraitCodes) {
            const bool listed = code > 0 && code < 256 && t.codes.find(static_cast<char>(code)) != std::string::npos;
            if (traits.*t.member != listed)
                problems += CodeText(code) + (listed ? " lacks " : " has ") + std::string(t.name) + "\n";
        }
    }
    EXPECT_EQ(problems, "");
}

TEST(LinkTraits, TheTableRowsAreTheTraitsTheSessionReads) {
    const nvx::ProcessorModuleInfo* table = nvx::ProcessorModuleTable();
    for (int32_t i = 0; i < nvx::ProcessorModuleCount(); ++i)
        EXPECT_EQ(&nvx::LinkTraitsOf(table[i].code), &table[i].link) << CodeText(table[i].code);
}

TEST(LinkTraits, EveryTraitIsWrittenOutOnce) {
    std::set<std::string_view> names;
    for (const LinkTraitCodes& t : kLinkTraitCodes) {
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        EXPECT_FALSE(t.codes.empty()) << t.name << " holds for no code";
        for (const LinkTraitCodes& other : kLinkTraitCodes)
            if (&other != &t) EXPECT_NE(other.member, t.member) << t.name << " and " << other.name;
    }
    // Every member of the traits is one flag: a trait added to the struct
    // without its codes written out here makes the struct larger than the
    // table.
    EXPECT_EQ(sizeof(nvx::LinkTraits), std::size(kLinkTraitCodes));
}

}  // namespace
