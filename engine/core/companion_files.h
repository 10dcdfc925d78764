// The one naming rule that ties a request file to its answer or work file,
// and the two character tables for hosts that use another character set.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The companion (answer or work) file name of a request file name.
std::string CompanionFileName(const std::string& name);

// Every character of t replaced through the first table (flag not 0) or the
// second (flag 0) of the character table file. The file is read once, on the
// first call; a missing file or a short table gives code 0 for the
// characters it does not cover.
std::string TranslateCharset(const std::string& t, int32_t flag);

}  // namespace nvx
