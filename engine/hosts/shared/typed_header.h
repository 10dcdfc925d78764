// The header of the card hosts that type each message (the Polish host "b"
// and the UK host "a"): the attempt digit, the first eight characters of the
// merchant's header, the sequence number's last four digits, the terminal
// number (the first four characters of the merchant's host setup), the
// message type in two hex digits and the rest of the merchant's header. A
// request's type is re-coded by the host's own tables (a keyed card, a card
// not present, cash back); a resend's by the one table both hosts keep.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace nvx::hostrec {

// One row of a message-type table: the type the request has, the type it
// goes out as.
struct Recode {
    int32_t from;
    int32_t to;
};

// The type the table gives code, or code itself where no row has it.
template <size_t N>
int32_t Recoded(const Recode (&table)[N], int32_t code) {
    for (const Recode& r : table)
        if (r.from == code) return r.to;
    return code;
}

// The message type as the header carries it: two hex digits.
std::string TypeDigits(int32_t type);

// The header of the request's first attempt, from the merchant's header, the
// sequence number, the merchant's host setup and the type's digits.
std::string TypedHeader(const std::string& header, const std::string& sequence,
                        const std::string& setup, const std::string& typeDigits);

// Makes the request a resend: the header takes the resend's own message type
// and the attempt's digit, the record loses what the exchange put before its
// first FS and its last two characters, and the answer goes back empty with
// "~~" as the operation's result. A cancelled request, one resent three times
// already and a time-out that allows no resend are left as they are. resends
// counts the attempts since the request's first header.
void ResendRequest(const std::string& reply, std::string& header, std::string& record,
                   std::string& result, int32_t& resends);

}  // namespace nvx::hostrec
