// CCrypt keeps a short password scrambled (in the application profile), and
// compares a typed password with it. Reversible obfuscation that keeps the
// length and maps letters and digits onto letters and digits.
#pragma once
#include <string>

namespace nvx {

class CCrypt {
  public:
    CCrypt() = default;
    // An already scrambled value, stored unchanged.
    explicit CCrypt(const std::string& scrambled) : stored_(scrambled) {}
    virtual ~CCrypt() = default;

    // 1 and the text scrambled in place; 0 and the text unchanged when it is
    // empty, longer than 15 characters or holds anything but ASCII letters
    // and digits.
    int Encrypt(std::string& text) const;
    // 1 and the text unscrambled in place; 0 and the text unchanged when it is
    // empty or longer than 15 characters.
    int Decrypt(std::string& text) const;

    // 0 when the value is empty or Encrypt refuses it; 1 when stored.
    int SetValue(const std::string& value, bool alreadyScrambled);
    // The stored value, raw or unscrambled (raw when Decrypt refuses it).
    void GetValue(std::string& out, bool raw) const;
    // 1 when the scrambled text unscrambles to exactly the plain text.
    int Matches(const std::string& scrambled, const std::string& plain) const;
    // -1 no value stored; 2 empty plain text; 1 equal (case matters); 0 not.
    int Compare(const std::string& plain) const;

  private:
    std::string stored_;
};

}  // namespace nvx
