/*
 * Approves a plain-text answer by cutting it into whole words and comparing each one with a given
 * list, and supplies that list from the engine's message table.
 */
#include "hosts/fixed_check/approval_word.h"

#include <cctype>

#include "batch/batch.h"
#include "core/message_table.h"
#include "core/text_services.h"

namespace nvx::fixedcheck {
namespace {

// The cast keeps bytes above 0x7F out of the separators; where char is signed they would compare
// as negative.
bool Separator(char ch) { return static_cast<unsigned char>(ch) <= ' '; }

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char ch : text) {
        if (Separator(ch)) {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    // A text that does not end in a separator still holds its last word here.
    if (!word.empty()) out.push_back(word);
    return out;
}

}  // namespace

bool HasExactApprovalWord(const std::string& text, const std::vector<std::string>& words) {
    const std::vector<std::string> seen = Words(text);
    for (size_t i = 0; i < seen.size(); ++i) {
        if (i > 0 && seen[i - 1] == "NOT") continue;
        for (const std::string& w : words) {
            if (w.empty()) continue;
            // A word that ends in a mark ("AUTH#") runs on into the code.
            const unsigned char last = static_cast<unsigned char>(w.back());
            const bool runsOn = !std::isalnum(last);
            if (seen[i] == w || (runsOn && seen[i].rfind(w, 0) == 0)) return true;
        }
    }
    return false;
}

std::vector<std::string> ApprovalWordTexts() {
    std::vector<std::string> out;
    // Trimmed because a word cut from an answer has no blanks, so a padded text could not equal
    // it.
    for (int32_t m : kApprovalWords) out.push_back(TrimLeftText(TrimRightText(MessageText(m))));
    return out;
}

}  // namespace nvx::fixedcheck
