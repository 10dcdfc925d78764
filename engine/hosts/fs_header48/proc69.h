// Processor module "o" (Proc69), which also serves "!" and "*": a host of
// field-separated messages behind a 48-character header of its own, framed
// by the module itself (STX, header, FS, fields, ETX or NUL, check
// character). Its replies carry a three-character response code at
// positions 46-48 and groups led by FS and one letter; a reply with code
// "899" hands over the merchant's batch and sequence numbers, and the
// request goes again with them. On the TCP link, "o" is the check service
// (Proc48).
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

// The module entry of processor codes "o", "!" and "*".
void Proc69();
// The setup download (`ParameterDownload`, program "D" of the main loop): option
// "Q" files the host's answer, any other starts the download.
void Proc69ReplyRouter();

namespace proc69 {

// How many "899" answers in a row one request follows before it takes the
// next one as a refusal.
inline constexpr int32_t kResyncLimit = 3;
// How many answers one setup download takes without its last part ("*").
inline constexpr int32_t kDownloadAnswerLimit = 16;

// The text of the reply group led by FS and the letter, up to the next FS
// (or the end); found tells whether the group is there.
std::string ReplyGroup(const std::string& reply, char letter, bool& found);
// The reply with its letters as the host wrote them (its groups are named
// by lower-case letters that the session's upper-casing would hide), when
// the session's answer is this very reply; the reply itself otherwise
// (training, a stored reply).
std::string ReplyWithItsCase(const std::string& reply);
// The h group of the last answer kept as the sequence file's second line.
// The exchange keeps the answer as the session handed it, upper-cased, so
// the group is led by FS "H" there; an answer kept by the resync keeps the
// host's own "h".
std::string KeptHostGroup(const std::string& kept, bool& found);

// The settlement operations: the record of `SettlementStart` (also kept in slot 189),
// the close step of `SettlementBlockEnd`, the totals text of `SettlementTotals` (w 12 for "*", 19
// else; each amount field carries its own sign), the batch letter of `BatchFileLetter`.
std::string SettlementRecord();
void CloseStep();
void TotalsText(int32_t code);
std::string SharedLetter();

// A value a host hands over that goes into a file line: no quote, CR or
// LF, and at most width characters.
bool SafeHostValue(const std::string& value, size_t width);

}  // namespace proc69
}  // namespace nvx
