// What an operation of a host module hands back to the exchange that called
// it: its result text and the host record, and, for a training answer the
// module made up, the mark that the answer is the host's whole reply.
#pragma once
#include <string>

namespace nvx::hostrec {

// Hands back the operation's result text and the host record (the record as
// the operation left it, or as it came where the operation had no part in
// it).
void AnswerOperation(const std::string& result, const std::string& record);

// The training answer the module made up, marked, when there is one, as the
// host's whole reply: the answer operations then read it at the host's own
// places, with nothing of the exchange's in front of it. An empty answer
// leaves the exchange to make up its own.
std::string WholeTrainingReply(const std::string& reply);

}  // namespace nvx::hostrec
