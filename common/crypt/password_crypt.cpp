/*
 * Scrambles a short password by reversing it and turning each character round a ring of 62 by an
 * amount that depends on its position and the text's length. Decrypt turns back first and reverses
 * last. The length never changes, so both directions compute the same shifts. SetValue fills the
 * stored value that GetValue and Compare unscramble on a copy.
 */
#include "crypt/password_crypt.h"

#include <algorithm>

namespace nvx {

namespace {

constexpr size_t kMaxLength = 15;

// The ring that scrambled characters stay in: every letter and digit maps to
// a letter or digit, so a scrambled password is printable and safe in a
// profile file.
const std::string kRing = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int Shift(size_t position, size_t length) {
    return static_cast<int>((5 * position + 3 * length + 11) % kRing.size());
}

char Rotate(char c, int by) {
    size_t at = kRing.find(c);
    if (at == std::string::npos) return c;
    int n = static_cast<int>(kRing.size());
    // Adding n before the last remainder keeps a backward turn in range: "8" turned by -33 is 8 +
    // 29 = 37, "b".
    int to = (static_cast<int>(at) + by % n + n) % n;
    return kRing[static_cast<size_t>(to)];
}

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

int CCrypt::Encrypt(std::string& text) const {
    if (text.empty() || text.size() > kMaxLength) return 0;
    if (!std::all_of(text.begin(), text.end(), IsAsciiAlnum)) return 0;
    std::string out(text.rbegin(), text.rend());
    // "Ab12" is reversed to "21bA", and the shifts 23, 28, 33 and 38 make it "PT8m".
    for (size_t i = 0; i < out.size(); ++i) out[i] = Rotate(out[i], Shift(i, out.size()));
    text = out;
    return 1;
}

int CCrypt::Decrypt(std::string& text) const {
    if (text.empty() || text.size() > kMaxLength) return 0;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) out[i] = Rotate(out[i], -Shift(i, out.size()));
    text.assign(out.rbegin(), out.rend());
    return 1;
}

int CCrypt::SetValue(const std::string& value, bool alreadyScrambled) {
    if (value.empty()) return 0;
    if (alreadyScrambled) {
        // Neither length nor characters are tested here, so a value over 15 characters can be
        // stored, and GetValue then hands it out raw.
        stored_ = value;
        return 1;
    }
    std::string copy = value;
    if (!Encrypt(copy)) return 0;
    stored_ = copy;
    return 1;
}

void CCrypt::GetValue(std::string& out, bool raw) const {
    out = stored_;
    if (!raw) Decrypt(out);
}

int CCrypt::Matches(const std::string& scrambled, const std::string& plain) const {
    std::string copy = scrambled;
    if (!Decrypt(copy)) return 0;
    return copy == plain ? 1 : 0;
}

int CCrypt::Compare(const std::string& plain) const {
    // Tested first, so with both texts empty the answer is -1, not 2.
    if (stored_.empty()) return -1;
    if (plain.empty()) return 2;
    std::string copy = stored_;
    Decrypt(copy);
    return copy == plain ? 1 : 0;
}

}  // namespace nvx
