// What a transaction's first message carried from the transaction, kept by
// the exchange (and the journal) for every later message of it: field
// numbers with their values, in one printable text.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace nvx::carried {

using Fields = std::map<int32_t, std::string>;

// "n=value" joined by "|", each value escaped as the journal's values are
// (core/bar_escaped.h).
std::string Join(const Fields& fields);

// The fields of a text Join made; false (fields empty) for any other text,
// an empty one among them. Numbers run from 0 to 128.
bool Split(const std::string& text, Fields& fields);

}  // namespace nvx::carried
