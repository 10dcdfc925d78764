// Small files rewritten on every transaction, as the counters are.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// The largest content RewriteSmallFile writes in place: one disk sector,
// which a disk writes whole or not at all.
constexpr size_t kSectorBytes = 512;

// For the small files that are rewritten on every transaction (the counters):
// when the file exists as the one name of a regular file, with exactly as
// many bytes as the new content and no more than one sector, the content is
// written over it in one write and flushed to disk before this returns. The
// sector is written whole, so a crash leaves the old content or the new, as
// the rename of WriteFileAtomic does, without a new file, its allocation and
// the release of the old one on every write. Any other file, or an in-place
// write that fails, goes through WriteFileAtomic.
bool RewriteSmallFile(const std::string& path, const std::string& content);

}  // namespace platform
