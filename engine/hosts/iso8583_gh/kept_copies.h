// The files the G/Z and H modules share with every program on the working
// directory: the reversal file (FilePrefix + "REV"), which holds a copy of
// each request that may reach its host unanswered, and H's offline file
// (FilePrefix + "OFF"), which holds the transactions approved without the
// host until they are sent. Both belong to the installation, not to a till:
//
// - every change of either file goes through the batch door under the
//   file's lock, as whole records, and each file is used only when it is a
//   plain file of the engine's user, that no other user may write, with one link;
// - a program claims what it works on (a lock on one byte of the claim file
//   FilePrefix + "REV.CLM", which ends with the program): the copy of its
//   own request in flight, the copy it reverses, the run that sends the
//   offline file. No other program takes what is claimed.
//
// A copy names the journal's record of its message (the letter and the
// exchange's trace number, kept where a batch record keeps its key). It
// stands until the module's reversal of it is answered, or until the
// journal holds no record of its message any more without having handed it
// to the module (the result is stored, or nothing was sent). A record the
// journal cannot finish itself is handed to the copy (HandOver): the copy
// is marked the module's to reverse, and the module reverses it before its
// next request.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "comms/host_journal.h"
#include "comms/kept_reversals.h"
#include "txn/batch_line.h"

namespace nvx::gh {

// ---- Claims -------------------------------------------------------------------------

// True when this program holds the claim of name (it may hold it already);
// false when another program holds it, or the claim file cannot be opened.
bool Claim(const std::string& name);
void Release(const std::string& name);
bool HoldsClaim(const std::string& name);
// Every claim of this program let go: none of its messages is in flight.
void ReleaseClaims();

// ---- The files ------------------------------------------------------------------------

std::string ReversalFilePath();
std::string OfflineFilePath();
// Whether the file under path may be used: none at all, or a plain file of
// the engine's user that no other user may write, with one link; why says otherwise.
bool FileMayBeUsed(const std::string& path, std::string& why);

// ---- Copies of requests -----------------------------------------------------------------

struct RequestCopy {
    std::vector<std::string> lines;  // its two lines as the file holds them
    BatchValues values;              // the values of both
    std::string link;                // the letter and trace number of its message
    bool left = false;               // handed to the module, to be reversed
};

// The request's values as the copy holds them, without the file's mark of
// a copy handed to the module.
BatchValues RequestValuesOf(const RequestCopy& copy);

// The link of a message: the letter of its batch and the exchange's trace
// number, as the journal records them.
std::string CopyLink(const std::string& letter, const std::string& trace);

// Keeps the copy of the request about to leave (record: its two lines in
// the batch-line form, carrying link as its key), claimed by this program.
// False, with why, when it could not be kept: then nothing may leave.
bool KeepRequestCopy(const std::string& record, const std::string& link, RequestCopy& kept,
                     std::string& why);
// The first copy handed to the module that no other program holds, claimed
// and linked to newLink (the message that now reverses it); on the way,
// copies whose message the journal no longer holds (nor handed to the
// module) are dropped. Nothing when none stands.
std::optional<RequestCopy> TakeLeftCopy(const std::string& newLink);
// The copy dropped where it stands (the reversal of it was answered, or its
// message never left); its claim goes.
bool DropRequestCopy(const RequestCopy& copy);

// ---- The offline run --------------------------------------------------------------------

// The claim of the program that sends the offline file.
inline constexpr const char* kOfflineRunClaim = "offline run";
// Removes from the offline file the records read (each its two lines) by
// the run that reached the file's end, keeping what was appended since;
// remaining receives the count of records left. False (logged) when the
// file could not be rewritten: the records stay, to be sent again.
bool RemoveSentOfflineRecords(const std::vector<std::vector<std::string>>& sent,
                              int32_t& remaining);

// ---- The journal's and the utility's calls ----------------------------------------------

KeptCopy HandOverCopy(const journal::Entry& e, std::string& why);
bool EmptyIdleFiles(std::string& why);

}  // namespace nvx::gh
