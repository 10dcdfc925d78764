// Runs the PIN-pad simulator by hand: prints the pseudo-terminal to give
// the library or the engine as its port (NVX_COMn=<path>), then answers
// until standard input ends. "s TRACK" on standard input swipes a card.
#include <iostream>
#include <string>

#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"

int main() {
    peers::PtyPair pty;
    peers::PinPadSim pad(pty.master());
    std::cout << pty.slavePath() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.compare(0, 2, "s ") == 0) pad.Swipe(line.substr(2));
        for (const std::string& p : pad.Packets()) std::cout << "received: " << p << "\n";
        pad.ClearRecord();
    }
    return 0;
}
