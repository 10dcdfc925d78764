// The step between classifying a request and authorizing it: rebuild the
// form, fill defaults, decide whether the request still needs entry, and
// check a complete request (expiry, amount, card, the stored transaction a
// void refers to, stored-transaction updates, line-item records).
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The transaction program's values that the step reads and updates.
struct CheckShared {
    int32_t stepRoute = 0;
    std::string keyText;
    int32_t approvedFlag = 0;
    int32_t showAnswer = 0;
    int32_t confirmed = 0;
    int32_t listedProcessor = 0;
    int32_t fieldPassMode = 0;
    int32_t answerAccepted = 0;
    int32_t resumeItem = 0;
    int32_t entryRound = 0;
    int32_t answerReady = 0;
    int32_t entryFlag = 0;
    std::string processorList;
    std::string typeAheadText;
    std::string swipeText;
    std::string itemAmountText;
    std::string cmqDefault;
    int32_t processorOFlag = 0;
    int32_t declineOnData = 0;
    int32_t itemCount = 0;
    int32_t itemLimit = 0;
    int32_t vatFieldIndex = -1;
    int32_t askAlways = 0;
    int32_t itemState = 0;
    bool entered = false;  // the console's entry of every item ran to its end
};

// Route codes.
enum CheckRoute : int32_t {
    RouteNeedsEntry = 0,
    RouteRefusedStatus = 1,
    RouteAnswered = 2,
    RouteAuthorize = 3,
    RouteEscape = 4,
    RouteItems = 5,
    RouteLineItem = 6,
    RouteReentryFile = 7,
    RouteReentry = 8,
    RouteTable = 12,
};

void TransactionCheck(CheckShared& s);

// Finds the stored transaction the current request refers to in the open
// batch files and leaves its rewrite in the work file beside its batch, to be
// put in place once the request is approved; true when found.
bool FindReferredTransaction();

}  // namespace nvx
