#include "core/console_form.h"

#include <array>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// A field with this row or column is shown but not entered.
constexpr int32_t kShownOnly = 99;
constexpr int32_t kLastRow = 80;
constexpr int32_t kLastColumn = 55;

struct FormField {
    std::string text;
    // 0 and 1: the place of the field, 2: its maximum length (0 for none).
    std::array<int32_t, kConsoleFormSettings> setting{};
};

struct ConsoleFormState {
    std::array<FormField, kConsoleFormFields> fields{};
    void reset() { *this = ConsoleFormState{}; }
};

ConsoleFormState& State() {
    static ConsoleFormState state;
    return state;
}

void ResetConsoleForm() { State().reset(); }
NVX_REGISTER_RESET(ResetConsoleForm);

bool InRangeOrShown(int32_t v, int32_t last) { return (v >= 1 && v <= last) || v == kShownOnly; }

FormField* Field(int32_t n) {
    if (n < 0 || n >= kConsoleFormFields) return nullptr;
    return &State().fields[static_cast<size_t>(n)];
}

}  // namespace

std::string ConsoleInputForm(int32_t mode, int32_t n, int32_t b) {
    ConsoleFormState& st = State();
    switch (mode) {
        case kFormReadText: {
            FormField* f = Field(n);
            return f ? f->text : std::string();
        }
        case kFormStoreSetting: {
            FormField* f = Field(n);
            if (!f || b < 0 || b >= kConsoleFormSettings) return std::string();
            int32_t v = TextToNum(ProcFetch(ResultText));
            if (b == 1) {
                // A column only makes sense below a valid row; a bad pair
                // leaves the field without a place.
                if (!InRangeOrShown(f->setting[0], kLastRow) || !InRangeOrShown(v, kLastColumn)) {
                    f->setting[0] = 0;
                    f->setting[1] = 0;
                } else {
                    f->setting[1] = v;
                }
            } else {
                f->setting[static_cast<size_t>(b)] = v;
            }
            return std::string();
        }
        case kFormClearTexts:
        default:
            // Running the form reads no keys: nothing is entered.
            for (FormField& f : st.fields) f.text.clear();
            return std::string();
    }
}

int32_t ConsoleFormSetting(int32_t n, int32_t b) {
    FormField* f = Field(n);
    if (!f || b < 0 || b >= kConsoleFormSettings) return 0;
    return f->setting[static_cast<size_t>(b)];
}

}  // namespace nvx
