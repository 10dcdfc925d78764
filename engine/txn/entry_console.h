// What a request that still needs entry becomes when a clerk sits at the
// console: its missing items are entered key by key from the console's key
// source, and the check step judges the request again once they are in.
#pragma once

namespace nvx {

struct CheckShared;

// After the check step: a request of a console or file-driven run (never
// one of the calling program) whose items are incomplete is entered while
// the console can answer; the check step then runs again and its route
// stands. An entry the clerk escapes from is answered as cancelled by the
// operator. Without anyone to answer, or when the keys run out before the
// items are in, the route is left as the check step gave it.
void EnterItemsOnConsole(CheckShared& s);

}  // namespace nvx
