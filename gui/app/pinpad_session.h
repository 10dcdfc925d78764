// The program's one session with a serial PIN pad and its card reader,
// through the PIN-pad library. The library reports swipes on its own poll
// thread; the callback here copies the text at once (the library wipes it
// after the call) and hands it to the user-interface thread through the
// event queue, where the installed swipe handler (the form view's) reads it.
#pragma once
#include <QString>
#include <functional>

namespace nvx {

// Receives each swipe text on the user-interface thread.
using PinPadSwipeHandler = std::function<void(const QString& text)>;
void SetPinPadSwipeHandler(PinPadSwipeHandler handler);

// The callback given to the library for every session.
void PinPadSwipeCallback(int session, const char* text);

// Opens a session for the device type (1 or 2; anything else opens
// nothing and leaves the current session alone) on the port: the current
// session (handle not 0) is ended first; an empty port stops there. A
// failed opening is reported to the clerk (12037 no acknowledgement, 12036
// port in use or refused, 12035 any other) and gives 0. Returns the handle
// the caller keeps: the new session, 0 after a failure, or the current
// handle when nothing new was begun.
int OpenPinPadSession(int deviceType, const QString& port, int currentHandle);
// Ends the session (handle not 0); the caller forgets the handle.
void EndPinPadSession(int handle);

// The tracks of a swipe text as the PIN pad delivers it: characters 32 to
// 126 only, trimmed; track 2 from ";" to "?", track 3 after it; with "%" or
// "!" track 1 from there up to the ";" of track 2 (or its own "?").
struct PinPadTracks {
    QString track1, track2, track3;
};
PinPadTracks SplitPinPadSwipe(const QString& text);

}  // namespace nvx
