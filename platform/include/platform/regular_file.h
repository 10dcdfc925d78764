// Opening the files the engine keeps in directories that others may write
// too (the working directory, the request directory): a name there is
// trusted only when it is the name of a plain file. A symbolic link placed
// under the name would have the engine read, write or truncate whatever file
// the link points at with the engine user's rights; a pipe would hold the
// engine until someone opened its other end; a device would take what was
// meant for a file. Such a name is refused, never followed or waited on.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

// Why a name was refused.
enum class Refusal {
    None,            // a regular file, or no file at all under the name
    SymbolicLink,    // the name is a symbolic link (dangling or not)
    NotRegularFile,  // a pipe, socket or device
};

// The text a log line gives the refusal ("a symbolic link", ...).
const char* RefusalText(Refusal why);

// What stands under the name, without following a link there; None when it
// is a regular file, a directory or nothing.
Refusal RefusalOf(const std::string& path);

// Opens path as open(2) does with flags (O_RDONLY, O_WRONLY or O_RDWR and
// any of O_CREAT, O_EXCL, O_TRUNC, O_APPEND), but only as a regular file:
// a symbolic link under the name is never followed (O_NOFOLLOW), a pipe is
// never waited on (the open does not block, and the descriptor blocks
// again afterwards), and what the open finds is checked to be a regular
// file. A directory leads to no other file: it is let through to fail as
// it always did (EISDIR when it is written or read). A file it creates is
// the engine user's alone (kOwnerOnlyFileMode); a file that exists keeps its
// mode. The descriptor is closed on exec.
// Returns the descriptor, or -1 with errno set; a refused name (ELOOP for a
// link, EPERM for any other file that is not regular) is reported to the
// refusal reporter, naming it, and *why (when given) says which.
int OpenRegularFile(const std::string& path, int flags, Refusal* why = nullptr);

// The same as a stdio stream; how is one of "rb", "wb", "ab", "rb+", "wb+",
// "ab+" with fopen's meaning. Nothing (errno set) when it cannot be opened.
std::FILE* OpenRegularStream(const std::string& path, const std::string& how,
                             Refusal* why = nullptr);

// Takes group and other permissions off a file of the user's own: a trace
// is for that user alone, even when an older one was made readable to all.
void KeepOwnerOnly(int fd);

// Whoever must hear of a refused name: the engine puts it in its log. A
// program that sets none gets a line on standard error. The reporter may
// open files itself; a refusal while it runs goes to standard error.
using RefusalReporter = void (*)(const std::string& path, Refusal why);
// Returns the reporter that was set before.
RefusalReporter SetRefusalReporter(RefusalReporter reporter);
// Reports a name refused by a caller that looked at it itself (RefusalOf).
void ReportRefusal(const std::string& path, Refusal why);

}  // namespace platform
