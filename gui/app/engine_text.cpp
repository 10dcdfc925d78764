/*
 * Converts text between QString and the engine's strings of one byte per character. The high
 * control range goes through a table and other byte values map to the character of the same
 * number. Every byte survives a trip to QString and back, but characters outside the code page
 * become "?".
 */
#include "app/engine_text.h"

#include <array>

namespace nvx {

namespace {

// Characters of the bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x85 takes entry 5, which is 0x2026.
char16_t CharOfByte(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) return kHighControls[b - 0x80];
    return b;
}

char ByteOfChar(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    // Characters 0x80 to 0x9F also come here, and only those the table lists keep a byte.
    for (size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

QString FromEngineText(const char* bytes, size_t length) {
    QString out;
    out.reserve(static_cast<qsizetype>(length));
    // The cast matters where char is signed: byte 0x80 would otherwise arrive as a negative
    // number.
    for (size_t i = 0; i < length; ++i)
        out.append(QChar(CharOfByte(static_cast<unsigned char>(bytes[i]))));
    return out;
}

QString FromEngineText(const std::string& bytes) {
    return FromEngineText(bytes.data(), bytes.size());
}

QString FromEngineText(const QByteArray& bytes) {
    return FromEngineText(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string ToEngineText(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        // A character outside the basic plane is two units but one character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        // For a pair, c is still the high half, which has no byte, so the pair yields a single
        // "?".
        out.push_back(ByteOfChar(c.unicode()));
    }
    return out;
}

QByteArray ToEngineBytes(const QString& text) {
    std::string s = ToEngineText(text);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace nvx
