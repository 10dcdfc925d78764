// The flushes (fsync and fdatasync calls) the benchmark program has made so
// far, the engine's and the bare clients' alike.
#pragma once

namespace bench {

long FlushCount();

}  // namespace bench
