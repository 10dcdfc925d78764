// The setup download of processor module "Y": a short dialogue of requests
// in which the host hands the terminal its merchant identification, card
// acceptance, setup items and phone numbers. The main loop runs it as
// program "D" (operation 39); the program entry's option picks the step.
#pragma once
#include <cstdint>

#include "core/text_services.h"

namespace nvx {

// Option blank (or any other letter): start the dialogue; "N": send the
// next request; "Q": read the host's answer into the setup.
void Proc47ReplyRouter();

namespace fsy {

// What the dialogue keeps between its steps.
struct RouterState {
    int32_t savedLineFlag = 0;  // the line flag (slot 576) before the dialogue
    Text body;                  // the value the next request carries
    void reset() { *this = RouterState(); }
};
RouterState& Router();

// The request record of the dialogue for a body value.
Text DownloadRequest(const Text& body);

}  // namespace fsy
}  // namespace nvx
