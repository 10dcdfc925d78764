// Program "m" of the next-program loop: the engine's unattended file
// interface. Each run decides one thing (serve a request waiting in the
// ring of the saved-request stack or a request file of the request
// directory, start a scheduled settlement, end an idle host connection, or
// nothing to do) and says so by the program steps it puts in front of the
// rest of the chain in slot 241; it never serves a request itself.
#pragma once

namespace nvx {

void RequestFileProgram();

}  // namespace nvx
