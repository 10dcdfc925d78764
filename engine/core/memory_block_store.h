// Byte areas for the engine's large tables, written in windows of 128 bytes
// and read two windows (256 bytes) at a time. The first store through a
// handle variable that holds 0 allocates the area; areas live as long as the
// library.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nvx {

constexpr int32_t kBlockWindow = 128;
constexpr int32_t kBlockRead = 2 * kBlockWindow;

// a > 0: store t (resized to 128 bytes) at offset b, allocating a bytes when
// h is 0; t becomes empty. a = 0: t = the 256 bytes from offset b. Bytes
// outside the area are neither written nor read: a read gives blanks for
// them.
void MemoryBlockStore(int32_t a, int32_t& h, std::string& t, int32_t b);

// The window a read (a = 0) gives, without its copy where the area holds
// it whole: a view of the area's bytes, else of spare, which then holds the
// window with its blanks. The view holds until the next store or the next
// use of spare. For the tables searched for every record of a batch pass,
// where a copy of each window would cost more than the search.
std::string_view MemoryBlockWindow(int32_t h, int32_t b, std::string& spare);

}  // namespace nvx
