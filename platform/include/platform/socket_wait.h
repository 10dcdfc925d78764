// Waiting on a descriptor (a socket) through the engine's clock: on the
// system clock the waiter blocks until the first byte or the end of its
// time; a clock of a test decides for itself how such a wait passes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace platform {

// Implemented by a clock whose time is its own and that still lets a waiter
// block on a descriptor.
class DescriptorWaits {
public:
    virtual ~DescriptorWaits() = default;
    // Waits until fd has something to read (or its peer closed it) or ms
    // have passed on this clock; true when it has.
    virtual bool WaitReadable(int fd, int64_t ms) = 0;
    // Told when the process wrote n bytes of data to fd: what follows is a
    // new wait for the peer's answer.
    virtual void Written(int /*fd*/, const char* /*data*/, size_t /*n*/) {}
};

// Waits on fd for at most ms milliseconds of the current clock; true when it
// has something to read. The system clock blocks in poll(); a clock that
// implements DescriptorWaits decides; any other clock looks once and sleeps
// the whole wait, since only that clock can make its time pass.
bool WaitReadable(int fd, int64_t ms);

// Tells the current clock, when it waits on descriptors itself, that fd was
// written to.
void NoteWritten(int fd, const char* data, size_t n);

// Whether fd has something to read within ms milliseconds of real time; 0
// only looks.
bool PollReadable(int fd, int64_t ms);

// The clock that runs when no other is installed.
Clock& SystemClock();

}  // namespace platform
