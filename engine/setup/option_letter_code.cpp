#include "core/text_services.h"
#include "setup/setup.h"

namespace nvx {

void OptionLetterCode(std::string& letter, int32_t& number) {
    static const std::string kLetters = "LNYBX";
    if (number == 99) {
        // An empty text is found at position 1 of "JS" as well.
        if (FindText("JS", letter) > 0) letter = "Y";
        int32_t p = FindText(kLetters, letter);
        number = p > 0 ? p - 2 : 99;
        return;
    }
    if (number >= -1 && number <= 2) {
        letter = MidText(kLetters, number + 2, 1);
    } else {
        letter = "?";
    }
}

}  // namespace nvx
