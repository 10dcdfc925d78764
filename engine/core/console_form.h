// The console entry form: nine entry fields whose three settings the setup's
// console line stores. The library has no console keyboard, so running the
// form collects nothing and leaves every field's text empty.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

constexpr int32_t kConsoleFormFields = 9;
constexpr int32_t kConsoleFormSettings = 3;

// Modes of ConsoleInputForm.
constexpr int32_t kFormReadText = 1;
constexpr int32_t kFormStoreSetting = -1;
constexpr int32_t kFormClearTexts = -2;

// Mode 1: the text of field n. Mode -1: setting b of field n from the number
// in slot 301 (setting 1 is checked against setting 0). Mode -2: clears the
// texts. Any other mode runs the form. A field or setting number outside the
// form changes nothing and gives the empty text.
std::string ConsoleInputForm(int32_t mode, int32_t n, int32_t b);

// Setting b of field n (0 outside the form), for the setup's checks.
int32_t ConsoleFormSetting(int32_t n, int32_t b);

}  // namespace nvx
