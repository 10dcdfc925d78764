// The frame of the character-mode console (its header line and main frame)
// and the merchant status line. The library has no console: the frame is
// composed and printed where the console would be, which shows nothing;
// only the merchant status line reaches the caller, as status texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nvx {

// The boxed header line at row: the mode texts, the log name, the date and
// time and the merchant identification. Returns the lines drawn.
std::vector<std::string> DrawHeader(int32_t row, const std::string& title);

// The main frame below lineCount entry lines: the merchant line with the
// pending count, the offline-file line and the debug marker. lastRow
// receives the last row used. Returns the lines drawn.
std::vector<std::string> DrawMainScreen(int32_t lineCount, int32_t& lastRow, int32_t column,
                                        int32_t mark1, int32_t mark2);

// " DEBUG", then "/SCREEN" for an odd and "/FILE" for a value above 1; empty
// for 0.
std::string DebugMarker(int32_t debugSwitches);

// Sends text as a status text, then message 44 with the merchant's line.
void ShowMerchantStatus(const std::string& text);

}  // namespace nvx
