// The few services of the engine's runtime that the setup readers need and
// that the setup subsystem reaches through one place: message texts, the
// engine log, the start-up text, data paths, dates, the processor dispatcher
// and the line unscrambler. Keeping them behind this header lets the readers
// stay unchanged when the runtime offers its own versions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nvx::setup {

// Message texts of the data-file prefix's message file (extension MSG, then
// MSH). A number that the file does not hold reads as "msg#" + number.
std::string Message(int n);
// Forgets the loaded table, so that the next Message call reads the file of
// the current data path again. Returns false when no message file exists.
bool LoadMessages();
bool MessagesLoaded();

// One line of the engine log (program directory + "norvalex.log").
void Log(const std::string& text);

// The start-up text of the engine: the second value of the initialising
// request, as the request entry keeps it.
void SetStartText(const std::string& text);
const std::string& StartText();

// A name relative to base unless it is absolute; the case-insensitive match
// on disk when there is one.
std::string ResolvePath(const std::string& name, const std::string& base);
// A directory name resolved like ResolvePath, ending in "/".
std::string ResolveDir(const std::string& name, const std::string& base);
bool FileExists(const std::string& path);

// Dates of the platform clock. TodayText: today in the configured form of
// slot 385 (10 characters); DigitsMMDDYY and DigitsYYMMDD convert such a
// text ("~" for slot 234); TimeHHMMSS is the clock's time.
std::string TodayText();
std::string DigitsMMDDYY(const std::string& date);
std::string DigitsYYMMDD(const std::string& date);
std::string TimeHHMMSS();
// MMDDYY moved by n days (years 00-49 are 2000-2049).
std::string AddDaysMMDDYY(const std::string& mmddyy, int n);

// The processor module of the code in slot 24 runs operation op. Installed
// by the dispatcher; without one, a module call leaves every result slot as
// it was and returns false.
using ProcessorFn = void (*)(int op);
void SetProcessorHook(ProcessorFn fn);
bool CallProcessor(int op);

// A stored settings line that was scrambled comes back plain; installed by
// the scrambler's owner. Without one, a scrambled line is left as it is.
using UnscrambleFn = std::string (*)(int number, const std::string& text);
void SetUnscrambleHook(UnscrambleFn fn);
std::string UnscrambleLine(const std::string& line);

// Splits one quoted, comma-separated line (after unscrambling) into at most
// 28 values: a leading double quote is dropped, trailing blanks are cut and
// each value runs up to its closing double quote, so commas inside a quoted
// value stay. An unquoted line splits at commas.
std::vector<std::string> SplitQuotedLine(const std::string& line);
// Stores the values as a request record: value 0 in slot 31, value k + 1 in
// request field k; missing values become empty texts.
void StoreLineValues(const std::vector<std::string>& values);
// Joins values as a quoted line ("a","b").
std::string JoinQuotedLine(const std::vector<std::string>& values);

}  // namespace nvx::setup
