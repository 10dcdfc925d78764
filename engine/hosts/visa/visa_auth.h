// What the two halves of the credit-side records share: the values read at
// the start of every call.
#pragma once
#include <cstdint>
#include <string>

namespace nvx::visa {

struct AuthCall {
    int32_t op = 0;
    int32_t processor = 0;
    int32_t merchant = 0;
    int32_t paymentKind = 0;
    int32_t type = 0;
    int32_t industry = 0;
    int32_t cardParse = 0;
    int32_t settleFlag = 0;
    int32_t status = 0;
    std::string header;
    std::string reply;
    std::string cardType;
    std::string setup;   // the merchant's section-2 setup text
    std::string record;  // stored back at the end of every call
    bool rerY = false;   // the request's "RER" tag says "Y"
    std::string result;
};

AuthCall EnterAuthCall();
void AuthRequestOp(AuthCall& c);
void AuthReplyOp(AuthCall& c);

}  // namespace nvx::visa
