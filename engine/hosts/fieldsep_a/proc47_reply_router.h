// The setup download of processor module "Y": a short dialogue of requests
// in which the host hands the terminal its merchant identification, card
// acceptance, setup items and phone numbers. The main loop runs it as
// program "D" (`ParameterDownload`); the program entry's option picks the step.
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
    int32_t requests = 0;       // requests sent in this dialogue
    void reset() { *this = RouterState(); }
};
RouterState& Router();

// The request record of the dialogue for a body value.
Text DownloadRequest(const Text& body);

// The most requests one dialogue sends: a host that keeps asking for more
// is not followed further.
inline constexpr int32_t kMaxDownloadRequests = 16;

// Whether a value the host downloads may go into the setup: no longer than
// `longest`, no quote, CR, LF, ";" or other control character (each would
// break the settings file or the dial string), and no modem command. A
// phone number holds dial characters only, an amount digits only.
enum class DownloadKind { Phone, Text, Digits };
bool DownloadValueOk(const Text& v, int32_t longest, DownloadKind kind);

// Logs a downloaded setup value that is taken (with the value it replaces)
// or refused, under the name of the item.
void LogDownloadedValue(const Text& item, const Text& old, const Text& v, bool taken);

}  // namespace fsy
}  // namespace nvx
