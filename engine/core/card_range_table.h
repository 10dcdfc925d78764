// The card-range table (card ranges with name, type codes and flags, kept in
// memory as fixed 128-character records) and the range file (a large sorted
// file of fixed-length lines searched on disk through a small index).
#pragma once

#include <cstdint>
#include <vector>

#include "core/text_services.h"

namespace nvx {

constexpr int32_t kCardRangeRecord = 128;
constexpr int32_t kCardRangeMax = 150;
constexpr int32_t kCardRangeNotFound = 99;

// account empty: build the table from the file named by slot 414.
// account "~a|b|c": rewrite the line whose field 3 is the index, then rebuild.
// otherwise: look the account up; status 99 when no range matches, +10 on a match.
void BinTableLookup(Text& account, int32_t& index, int32_t& status);

// result -1 builds the index; otherwise result becomes 0 when key is listed.
void RangeTableLookup(int32_t& result, const Text& key);

// While one is alive, the range file's searches read the file as it stood
// at the first search under it, held in memory (a pass over a batch looks
// a range up for every record); outside one, every search reads the file as
// it stands. Passes may nest: the outermost ends the copy.
class RangeSearchPass {
  public:
    RangeSearchPass();
    ~RangeSearchPass();
    RangeSearchPass(const RangeSearchPass&) = delete;
    RangeSearchPass& operator=(const RangeSearchPass&) = delete;
};

// The record a build made from one line of the card-range file (fields 0...).
Text CardRangeRecord(const std::vector<Text>& fields);

}  // namespace nvx
