// The checks that the tests of the dispatcher's trait tables share: a table
// of traits written out by hand (a name, the member and its codes per row)
// against what the dispatcher answers for every character code.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/dispatcher.h"

namespace nvx_test {

inline std::string TraitCodeText(int32_t code) {
    return code > 32 && code < 127 ? std::string(1, static_cast<char>(code))
                                   : "#" + std::to_string(code);
}

// Every character code a merchant's definition can hold, the table's and the
// others, and the values no character has: what the dispatcher gives each
// that the rows do not write out for it, one line a trait and code.
template <class Traits, class Row, size_t N>
std::string TraitsNotAsWritten(const Traits& (*traitsOf)(int32_t), const Row (&rows)[N]) {
    std::string problems;
    for (int32_t code = -1; code <= 256; ++code) {
        const Traits& traits = traitsOf(code);
        for (const Row& t : rows) {
            const bool listed = code > 0 && code < 256 &&
                                t.codes.find(static_cast<char>(code)) != std::string::npos;
            if (traits.*t.member != listed)
                problems += TraitCodeText(code) + (listed ? " lacks " : " has ") +
                            std::string(t.name) + "\n";
        }
    }
    return problems;
}

// The traits the dispatcher gives a code of its table are the ones in that
// code's row.
template <class Traits>
void ExpectRowsAreTheTraitsRead(const Traits& (*traitsOf)(int32_t),
                                Traits nvx::ProcessorModuleInfo::*member) {
    const nvx::ProcessorModuleInfo* table = nvx::ProcessorModuleTable();
    for (int32_t i = 0; i < nvx::ProcessorModuleCount(); ++i)
        EXPECT_EQ(&traitsOf(table[i].code), &(table[i].*member)) << TraitCodeText(table[i].code);
}

// Each trait has one row, holds for some code, and every member of the
// traits is one flag: a trait added to the struct without its codes written
// out makes the struct larger than the table.
template <class Traits, class Row, size_t N>
void ExpectEveryTraitWrittenOutOnce(const Row (&rows)[N]) {
    std::set<std::string_view> names;
    for (const Row& t : rows) {
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        EXPECT_FALSE(t.codes.empty()) << t.name << " holds for no code";
        for (const Row& other : rows)
            if (&other != &t) EXPECT_NE(other.member, t.member) << t.name << " and " << other.name;
    }
    EXPECT_EQ(sizeof(Traits), N);
}

}  // namespace nvx_test
