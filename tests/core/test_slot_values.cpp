// The module operations' names are the message file's texts of the
// operations (message 900 + number) as shipped, spelled as one word, and
// every operation from the first to the last has exactly one name.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "core/message_table.h"
#include "core/slot_values.h"
#include "support/engine_dir_test.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

struct NamedOperation {
    const char* name;
    int32_t number;
};

#define NVX_NAMED_OPERATION_ROW(name, number) {#name, number},
constexpr NamedOperation kNamedOperations[] = {NVX_MODULE_OPERATIONS(NVX_NAMED_OPERATION_ROW)};
#undef NVX_NAMED_OPERATION_ROW

// "PIN-pad card entry" becomes "PinPadCardEntry": every word, a hyphen also
// parting words, with a capital first letter and the rest small.
std::string OneWord(const std::string& text) {
    std::string word;
    bool start = true;
    for (unsigned char c : text) {
        if (c == ' ' || c == '-') {
            start = true;
            continue;
        }
        word += static_cast<char>(start ? std::toupper(c) : std::tolower(c));
        start = false;
    }
    return word;
}

class ModuleOperationNames : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
    }
};

TEST_F(ModuleOperationNames, EachNameIsTheShippedTextOfItsOperation) {
    for (const NamedOperation& op : kNamedOperations) {
        const std::string text = MessageText(900 + op.number);
        ASSERT_FALSE(text.empty()) << "operation " << op.number;
        EXPECT_EQ(OneWord(text), op.name) << "operation " << op.number << " \"" << text << "\"";
    }
}

TEST_F(ModuleOperationNames, EveryOperationHasExactlyOneName) {
    std::set<int32_t> numbers;
    for (const NamedOperation& op : kNamedOperations)
        EXPECT_TRUE(numbers.insert(op.number).second) << op.name;
    ASSERT_EQ(numbers.size(), static_cast<size_t>(ModuleOp::Last - ModuleOp::First + 1));
    EXPECT_EQ(*numbers.begin(), ModuleOp::First);
    EXPECT_EQ(*numbers.rbegin(), ModuleOp::Last);
}

}  // namespace
