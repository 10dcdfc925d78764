// A working directory whose merchant sells at line-item level: industry
// type "Q", whose forms are the record file HELD.REC of the fixtures (group
// "C^P"), started with switch Q. The demonstration's "Visa Purchase" range
// asks for line items; plain Visa does not.
#pragma once
#include <filesystem>
#include <string>

#include "support/settings_lines.h"

namespace test {

inline constexpr const char* kLineItemSwitches = "-D -QHELD.REC";

// Puts the record file and the merchant's settings line into dir.
inline void PrepareLineItemMerchant(const std::string& dir) {
    std::filesystem::copy(std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/HELD.REC", dir + "/HELD.REC",
                          std::filesystem::copy_options::overwrite_existing);
    ReplaceLine(
        dir + "/NORVALEX.SET", 2,
        R"("DEMO STORE","1 MAIN STREET","SPRINGFIELD, IL 62701","555-0100","NORVALE.INB","NORVALE.OTB","2","","N","0","Q","0","N","N","","0","N","9999","N","Y","","N","N","N","N")");
}

}  // namespace test
