/*
 * Loads the settings into the engine's slots and stores, and answers through the same string that
 * selects what to load. ReadSetup turns that string into a mode and a file name, then reads up to
 * three files in a fixed order: the override file, the main file and the supplement. ReadOneFile
 * splits each line into the request slots, which serve as scratch space, and hands it to the
 * reader for that line number. PostProcess then derives what needs the whole setup, such as the
 * merchant letters and batch file names. A Call record carries mode, file state and error through
 * these steps, and an error in it stops the ones that follow. The request fields are saved first
 * and put back at the end, except after a G switch request or a fatal start.
 */
#include <array>
#include <cctype>

#include "core/card_range_table.h"
#include "core/companion_files.h"
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/field_unscrambler.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/program_entries.h"
#include "core/request_fields.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "devices/entry_screen_helpers.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {
namespace {

constexpr int kSetups = 12;
// Appears here only in the log text; ReadOneFile detects an overlong line by its missing line end.
constexpr size_t kMaxLineLength = 4095;

// Values of the setup that are kept here and not in a slot. They outlive the read and are handed
// out by the accessors further down, until a new read or an engine reset replaces them.
struct ReaderState {
    std::string cardServerHost;
    int32_t cardServerPort = 0;
    std::string cardServerMode;
    std::string auxSetupText;
    bool initFailed = false;
    void reset() { *this = ReaderState{}; }
};
ReaderState gReader;
void ResetReader() { gReader.reset(); }
NVX_REGISTER_RESET(ResetReader);

// The keyed texts and host-link tables of the merchant setup live in the
// core's stores; the reader fills them through slot 301.
void StoreKeyed(int32_t kind, int32_t m, const std::string& v) {
    // The value travels in ResultText, whose former content is lost, and the negative kind asks
    // for a store where the positive one in Keyed asks for a fetch.
    ProcStore(v, ResultText);
    KeyedText(-kind, m);
}
std::string Keyed(int32_t kind, int32_t m) { return KeyedText(kind, m); }
void StoreTableA(int32_t m, int32_t i, int32_t j, const std::string& v) {
    ProcStore(v, ResultText);
    // The entry is shifted by one before the sign is turned, because entry 0 has no negative:
    // entry 0 goes in as -1 and entry 11 as -12.
    SetupTextTableA(-(m + 1), i, j);
}
void StoreTableB(int32_t m, int32_t i, int32_t j, const std::string& v) {
    ProcStore(v, ResultText);
    SetupTextTableB(-(m + 1), i, j);
}
void StoreSmallInt(int32_t m, int32_t i, int32_t j, int32_t v) {
    ProcStoreNum(v, ResultText);
    SmallIntTable(-(m + 1), i, j);
}

// Numbers the values as the settings line does: value 0 is in RequestText, value 1 in the first
// request field and value 17 in the seventeenth. The slots hold just the line split last, so a
// reader must take its values before the next split.
std::string Value(int v) { return v == 0 ? ProcFetch(RequestText) : ProcFetch(RequestField0 + v - 1); }

// What one call of the reader works with.
struct Call {
    // -1 start, -2 new main file by designation, 0 other file by designation, 1 current file
    // again, 2 back to the main file, 4 bare "~", 5 file given by name.
    int32_t mode = -1;
    // Which file is being read: -1 the override file, 0 the main file, 1 the supplement. The line
    // readers use it to decide what they may store.
    int32_t state = 0;
    // Becomes -1 once an override file is found and stays so while the main file is read, so
    // ReadDeviceLine is told of it on both reads.
    int32_t overrideRead = 0;
    int32_t smallInt = 0;
    int32_t consoleLetter = 0;
    int32_t dialPrefix = 0;
    // Becomes -1 when an entry outside 4 to 6 has a first processor code other than its default;
    // LoadRecordFile is given it afterwards.
    int32_t mixedProcessor = 0;
    std::string dataDir;
    std::string inbound;
    std::string outbound;
    std::string station = "001";
    // The caller's string, through which PostProcess can report a refusal; it must be set before
    // the first file is read.
    std::string* arg = nullptr;
    // Set when a G switch request has been split into the request fields, so that ReadSetup does
    // not overwrite it with the saved ones.
    bool keepRequest = false;
    bool error = false;
    // Set when LoadRecordFile fails a start, so that ReadSetup leaves FileErrorText as it is.
    bool errorTextSet = false;
    std::string errorName;
};

// Only records the failure: the caller still has to leave its own loop or function, and a later
// call replaces the name.
void FileError(Call& c, const std::string& name) {
    c.error = true;
    c.errorName = name;
}

// Accepts blank text as a number, and otherwise one optional sign followed by digits alone: " -12
// " passes, while "+" and "1.5" do not.
bool NumberText(const std::string& t) {
    std::string s = TrimLeftText(TrimRightText(t));
    if (s.empty()) return true;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// A number field that is not a number reads as 0, and the log says where.
void CheckNumber(const std::string& file, int line, int pos, const std::string& value) {
    // Reports and nothing more: the caller converts the same value itself and the read goes on.
    if (!NumberText(value))
        WriteLog("settings " + file + " line " + std::to_string(line) + " value " + std::to_string(pos) +
                   ": not a number: " + value);
}

// The main file sets the whole installation, the supplement replaces just text 3 of kind 4, and
// the override file's first line stores nothing here.
void ReadInstallLine(Call& c) {
    if (c.state == 0) {
        for (int m = 0; m <= 6; ++m) StoreKeyed(4, m, Value(m));
        ProcStore(Value(7), InstallText7);
        ProcStore(Value(8), InstallText8);
        ProcStore(Value(9), InstallText9);
        // These codes have to be stored before the processor lines are read, since entries 5 and 6
        // fall back on the second and third of them when they name no processor.
        ProcStoreNum(CharCodeAt(Value(11), 1), InstallCode1);
        ProcStoreNum(CharCodeAt(Value(12), 1), InstallCode2);
        ProcStoreNum(CharCodeAt(Value(13), 1), InstallCode3);
    } else if (c.state == 1) {
        StoreKeyed(4, 3, Value(3));
    }
}

// Empty and "-" (not configured), or a code of the dispatcher's table.
bool KnownCode(const std::string& v) {
    // Just the first character is looked at, and the test for empty text must come first because
    // v[0] is read next.
    return v.empty() || v[0] == '-' || FindProcessorModule(CharCodeAt(v, 1)) != nullptr;
}

// Stores one processor entry. The checks on values 15 and 16 come after the tables are filled, so
// a refused line has already stored its first part but leaves its processor codes untouched.
void ReadProcessorLine(Call& c, int m, const std::string& file, int line) {
    StoreKeyed(5, m, Value(0));
    int k = 0;
    // Values 1 to 12 form four groups of three: text for table B, a number, text for table A. With
    // k at 3, for example, values 4, 5 and 6 go to row 0, column 1. Row 2 follows another pattern,
    // handled at k = 12.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 2; ++j) {
            StoreTableB(m, i, j, TrimRightText(Value(k + 1)));
            if (i < 2) {
                CheckNumber(file, line, k + 2, Value(k + 2));
                StoreSmallInt(m, i, j, TextToNum(Value(k + 2)));
            } else {
                StoreSmallInt(m, i, j, c.smallInt);
            }
            std::string a = TrimRightText(Value(k + 3));
            StoreTableA(m, i, j, a);
            if (ProcFetchNum(FileExchangeFlag) == 0 && i < 2 && LeftText(a, 1) == "7") c.dialPrefix = -1;
            // In the last group value 13 has just gone to row 2, column 0, and value 14 is the
            // text for column 1. Leaving here keeps k from moving on to values 16 to 18, which
            // mean something else.
            if (k == 12) {
                StoreTableB(m, 2, 1, TrimRightText(Value(14)));
                break;
            }
            k += 3;
        }
        if (k == 12) break;
    }
    if (m == 0) ProcStore(TrimLeftText(Value(14)), Setup0Phone2);
    for (int v : {15, 16}) {
        if (!KnownCode(Value(v))) {
            WriteLog("settings " + file + " line " + std::to_string(line) + " value " + std::to_string(v) +
                       ": unknown processor code " + Value(v));
            FileError(c, file + " line " + std::to_string(line));
            return;
        }
    }
    int32_t p1 = CharCodeAt(Value(15), 1);
    int32_t p2 = CharCodeAt(Value(16), 1);
    std::string v17 = Value(17);
    int32_t tilde = FindText(v17, "~");
    if (tilde > 0) {
        StoreKeyed(4, m, MidTextFrom(v17, tilde + 1));
        v17 = LeftText(v17, tilde - 1);
    }
    StoreKeyed(1, m, v17);
    // A range below 22 characters holds two four-digit bounds, which are widened to eight digits
    // each: "40004999" becomes "4000000049999999". Whatever stands from character 9 on follows
    // unchanged.
    std::string range = Value(19);
    if (TextLength(range) < 22)
        range = LeftText(range, 4) + "0000" + MidText(range, 5, 4) + "9999" + MidTextFrom(range, 9);
    StoreKeyed(3, m, range);
    StoreKeyed(2, m, Value(18));
    // The code used when the line names none. Entries other than 5 and 6 take what the slot of
    // entry 4 holds at this moment, so the order in which lines are read matters.
    int32_t def = m == 6 ? ProcFetchNum(InstallCode3) : m == 5 ? ProcFetchNum(InstallCode2)
                                                               : ProcFetchNum(MerchantProcessor + 4);
    if (m == 5) {
        ProcStore(TrimRightText(Value(20)), DebitSwitchR);
        gReader.auxSetupText.clear();
        gReader.auxSetupText = TrimRightText(Value(21));
    }
    // A code of 0 means none was given and takes the default, while "-" is kept as it is and marks
    // the entry as not configured.
    if (p1 == 0) p1 = def;
    if (m != 4 && m != 5 && m != 6 && p1 != def && p1 != '-') c.mixedProcessor = -1;
    if (p2 == 0) p2 = def;
    ProcStoreNum(p1, MerchantProcessor + m);
    ProcStoreNum(p2, MerchantProcessor2 + m);
}

void SettleDirectories(Call& c) {
    std::string dataDir = c.dataDir;
    if (dataDir.empty()) {
        dataDir = ProcFetch(ProgramDir);
    } else {
        ResolveDataPath(dataDir, 1, kBaseProgramDir);
    }
    ProcStore(dataDir, DataDir);
    ResolveDataPath(c.inbound, 0, kBaseDataDir);
    ResolveDataPath(c.outbound, 0, kBaseDataDir);
    std::string requestDir = ProcFetch(RequestDir);
    std::string requestDataDir = ProcFetch(RequestDataDir);
    // An empty request directory takes the request data directory, and the data directory when
    // that is empty too.
    if (requestDir.empty()) requestDir = requestDataDir.empty() ? dataDir : requestDataDir;
    if (requestDataDir.empty()) requestDataDir = dataDir;
    ProcStore(requestDir, RequestDir);
    ProcStore(requestDataDir, RequestDataDir);
    // The directory is joined without adding a separator, so it has to end in one already. Station
    // "001" supplies the three digits before the dot.
    std::string requestFile = requestDir + "NORVA" + c.station + "." + MessageText(532);
    ProcStore(requestFile, RequestFile);
    // The answer to a request file is written to its companion file.
    ProcStore(CompanionFileName(requestFile), RequestCompanion);
}

void ReadOptionsLine(const std::string& file, int line) {
    const std::string yes = ProcFetch(YesLetter);
    const std::string no = ProcFetch(NoLetter);
    std::string v1 = Value(1);
    // An empty value, or one starting with a character below "A" such as a digit or a blank, gives
    // "Y".
    ProcStore(v1.empty() || static_cast<unsigned char>(v1[0]) < 'A' ? std::string("Y") : v1, DefaultRPS);
    ProcStoreNum(FindText("S" + no, Value(2)), SearchField);
    // The place in the list less 4 is the option. If the no letter is "N", S gives -3, B -2, a
    // blank -1, N 0 and L 1. A letter not in the list gives 0 with file exchange on and -1 without
    // it. ScheduleFile writes this number into the schedule entry.
    int32_t p3 = FindText("SB " + no + "L", Value(3));
    ProcStoreNum(p3 == 0 ? (ProcFetchNum(FileExchangeFlag) != 0 ? 0 : -1) : p3 - 4, ScheduleOption);
    ProcStoreNum(
        (!Value(4).empty() && Value(4) != no) || ProcFetchNum(IndustryClass) == Industry::Cruise
            ? -1
            : 0,
        KeepFields);
    std::string letter = Value(5);
    int32_t code = 99;
    OptionLetterCode(letter, code);
    ProcStoreNum(code, OptionLetter);
    CheckNumber(file, line, 6, Value(6));
    int32_t help = TextToNum(Value(6));
    // Settings above 1 lose 2 unless character mode is on and the file of message 518 exists, so 3
    // becomes 1. With a purchase card level set, the next step then raises that 1 to 4, so the two
    // steps must keep their order.
    if (help > 1 && !(ProcFetchNum(CharMode) < 0 && setup::FileExists(ProcFetch(DataPath) + MessageText(518))))
        help -= 2;
    if (ProcFetchNum(PurchaseCardLevel) != 0 && help < 2) help = 4;
    ProcStoreNum(help, HelpSetting);
    ProcStore(Value(7), DateFormat);
    std::string amount = Value(8);
    ProcStore(amount, AmountFormat);
    // An amount format other than 1, 2 or 3, empty included, gives "..".
    ProcStore(amount == "1" ? ",," : amount == "2" ? "." : amount == "3" ? "," : "..", DecimalChar);
    // Both options share one coding: empty or the no letter gives 0, "L" gives 2, "B" gives 3 and
    // other answers give 1.
    for (auto [v, slot] : {std::pair{9, OptionFlag211}, std::pair{10, OptionFlag403}}) {
        std::string t = Value(v);
        int32_t n = 0;
        if (!t.empty() && t != no) {
            int32_t p = FindText("LB", t);
            n = p > 0 ? p + 1 : 1;
        }
        ProcStoreNum(n, slot);
    }
    ProcStore(!Value(11).empty() && Value(11) != no ? "1" : "0", Option11Flag);
    int32_t v12 = 0;
    if (!Value(12).empty() && Value(12) != no) {
        // Outside restaurants the option counts only for the industry types in this list; for
        // others it stays 0 even when switched on.
        if (ProcFetchNum(IndustryClass) == Industry::Restaurant) v12 = -1;
        else v12 = FindText("CDEMPQR", ProcFetch(IndustryType)) > 0 ? 1 : 0;
    }
    ProcStoreNum(v12, CAPendingSwitch);
    // A time that is not four characters long falls back to the bounds of a full day, 0000 and
    // 2359.
    ProcStore(TextLength(Value(13)) == 4 ? Value(13) : std::string("0000"), DayStartTime);
    ProcStore(TextLength(Value(14)) == 4 ? Value(14) : std::string("2359"), DayEndTime);
    std::string range = Value(15);
    // Without a name of its own the table is named after the current settings file, with the three
    // letters of its extension replaced. CurrentSetFile must therefore be stored before the file
    // is read, as ReadSetup does.
    if (range.empty()) {
        std::string cur = ProcFetch(CurrentSetFile);
        ProcStore(LeftText(cur, TextLength(cur) - 3) + MessageText(607), BinTableFile);
    } else {
        ProcStore(ProcFetch(ProgramDir) + range + "." + MessageText(607), BinTableFile);
    }
    ProcStore(Value(16), RecordAgeDays);
    ProcStoreNum(!Value(17).empty() && Value(17) != no ? -1 : 0, AddRecordKey);
    ProcStore(Value(18), AddendumSetupText);
}

// Values each line of the file carries; fewer are read as empty.
int ExpectedValues(int line) {
    switch (line) {
        case 1: return 14;
        case 2: return 25;
        case 8: return 22;
        case 10: return 21;
        case 11: return 17;
        case 17: return 19;
        case 18: return 3;
        default: return 22;
    }
}

// The values of one settings line, as the field splitter counts them.
size_t ValueCount(const std::string& line) { return setup::SplitQuotedLine(line).size(); }

// The lines of the main settings file that every start needs: the
// installation, merchant, processor, device, console and options lines. The
// card-server line may be missing; it then reads as no card server.
constexpr int kLastNeededLine = 17;

std::string LineWhere(const std::string& path, int line) {
    return "settings " + path + " line " + std::to_string(line);
}

// What of a present line could not be read: a value holding bytes no
// settings value holds (NUL and other control characters), and a quote that
// is never closed (a line cut short). Each is logged with its line and value
// number; the value is then read as it stands.
void LogDamagedValues(const std::string& path, int n, const std::string& line) {
    const std::vector<std::string> values = setup::SplitQuotedLine(line);
    // Gives the code of the first control character, or -1 when there is none; 0 cannot mean
    // "none" because NUL is itself a code to report. Tab, carriage return and line feed are
    // allowed.
    auto unreadable = [](const std::string& t) {
        for (char ch : t) {
            const auto u = static_cast<unsigned char>(ch);
            if (u < 32 && ch != '\t' && ch != '\r' && ch != '\n') return static_cast<int>(u);
        }
        return -1;
    };
    bool logged = false;
    for (size_t v = 0; v < values.size(); ++v) {
        const int code = unreadable(values[v]);
        if (code < 0) continue;
        WriteLog(LineWhere(path, n) + " value " + std::to_string(v) +
                 ": unreadable character (code " + std::to_string(code) + ")");
        logged = true;
    }
    // Bytes the splitter never hands on (a line that is nothing but them)
    // are unreadable all the same; they are told by the value they start.
    const int rawCode = unreadable(line);
    if (!logged && rawCode >= 0) {
        size_t at = 0;
        while (at < line.size() && unreadable(line.substr(at, 1)) < 0) ++at;
        // Values count from 0, so if the text before the bad byte splits into three values, the
        // number logged is 2.
        const size_t before = setup::SplitQuotedLine(line.substr(0, at)).size();
        WriteLog(LineWhere(path, n) + " value " + std::to_string(before == 0 ? 0 : before - 1) +
                 ": unreadable character (code " + std::to_string(rawCode) + ")");
    }
    // Quotes are counted in the unscrambled text, because in a scrambled line the quote characters
    // need not show. An odd count means one is left open: "A","B without its last quote has three.
    std::string plain = UnscrambleText(0, line);
    TrimLineEnd(plain);
    size_t quotes = 0;
    for (char ch : plain) quotes += ch == '"' ? 1 : 0;
    if (quotes % 2 != 0 && !values.empty())
        WriteLog(LineWhere(path, n) + " value " + std::to_string(values.size() - 1) +
                 ": quote not closed");
}

// Takes up to 18 lines, and the line number alone decides which reader gets each one. A line is
// checked, unscrambled and split before its reader runs. Outside the main file a line that is not
// there goes on as an empty one.
void ReadOneFile(Call& c, const std::string& path) {
    if (!setup::FileExists(path)) {
        WriteLog("settings " + path + ": cannot be read");
        FileError(c, path);
        return;
    }
    int32_t f = 0;
    bool ended = false;
    bool any = false;
    for (int n = 1; n <= 18 && !c.error; ++n) {
        std::string raw;
        bool present = false;
        // Once the end is reached the file is not read again, and raw stays empty for the line
        // numbers that are left.
        if (!ended) {
            ReadFileLine(path, f, raw);
            // The last line arrives together with the end of the file.
            present = f == 0 || !raw.empty();
            ended = f != 0;
            // A line without a line feed while the file is still open and not at its end was cut
            // by the length limit, and going on would take its remainder for the next line. A last
            // line that merely lacks its line feed passes, since the file has ended by then.
            const LastLineRecord& last = LastLineRead();
            if (present && !last.line.empty() && last.line.back() != '\n' && FileNoOpen(last.fileNo) &&
                !EndOfFile(last.fileNo)) {
                WriteLog("settings " + path + " line " + std::to_string(n) + ": longer than " +
                         std::to_string(kMaxLineLength) + " characters");
                FileError(c, path + " line " + std::to_string(n));
                break;
            }
        }
        any = any || present;
        // An empty file is refused here whichever of the three it is, while the check on needed
        // lines below applies to the main file alone.
        if (n == 1 && !any) {
            WriteLog("settings " + path + ": cannot be read");
            FileError(c, path);
            break;
        }
        // The main file must hold every line the engine needs: one that ends
        // early (cut short, or damaged into fewer lines) is refused like a
        // missing file, not read as empty values.
        if (c.state == 0 && !present && n <= kLastNeededLine) {
            WriteLog(LineWhere(path, n) + ": missing, the file ends before it");
            FileError(c, path + " line " + std::to_string(n));
            break;
        }
        if (present) LogDamagedValues(path, n, raw);
        // Line 1 is kept scrambled by the graphical program; plain lines
        // come through unchanged.
        std::string line = UnscrambleText(0, raw);
        size_t values = ValueCount(line);
        int expected = ExpectedValues(n);
        // The main file reports each present line with a wrong count; the other two may leave
        // lines blank without a message.
        if (present && values != static_cast<size_t>(expected) && (c.state == 0 || values != 0))
            WriteLog("settings " + path + " line " + std::to_string(n) + ": " + std::to_string(values) +
                     " values, " + std::to_string(expected) + " expected");
        // Emptied before the split so that a short or blank line reads as empty values and not as
        // those of the line before it.
        ClearFieldSlots();
        ProcStore(std::string(), RequestText);
        if (!TrimRightText(line).empty()) SplitRequestLine(line, kSplitStore);
        if (n == 1) {
            ReadInstallLine(c);
        } else if (n == 2) {
            if (c.state >= 0) {
                CheckNumber(path, n, 15, Value(15));
                ReadMerchantLine(c.mode, c.state, c.smallInt, c.dataDir, c.inbound, c.outbound);
            }
        } else if ((n >= 3 && n <= 9) || (n >= 12 && n <= 16)) {
            if (c.state >= 0) ReadProcessorLine(c, n <= 9 ? n - 3 : n - 5, path, n);
        } else if (n == 10) {
            ReadDeviceLine(c.state, c.mode, c.overrideRead);
        } else if (n == 11) {
            if (c.mode == -1 && c.state == 0) ReadConsoleLine(c.consoleLetter, *c.arg);
            if (c.state >= 0) SettleDirectories(c);
        } else if (n == 17) {
            if (c.state == 0) {
                ReadOptionsLine(path, n);
                // Enters this settings file in the schedule, with its path as the key. It must
                // follow ReadOptionsLine, which stores the ScheduleOption that the entry carries.
                // In mode 1 an entry already there gets a new hour and option but keeps its text
                // from character 5 on, and ScheduleFile returns without touching a, b and d.
                if (c.mode <= 0 && ProcFetchNum(FileExchangeFlag) == 0) {
                    int32_t m = 1;
                    std::string key = path;
                    int32_t a = 0, b = 0, d = 0;
                    ScheduleFile(m, key, a, b, d);
                }
            }
        } else if (n == 18) {
            // Taken from whichever file is being read, so the last file read decides.
            gReader.cardServerHost = TrimLeftText(TrimRightText(Value(0)));
            gReader.cardServerPort = TextToNum(TrimRightText(Value(1)));
            gReader.cardServerMode = TrimLeftText(TrimRightText(Value(2)));
        }
    }
    // Reached after the breaks in the loop as well, since those leave the loop and not the
    // function.
    std::string rest;
    ReadFileLine(std::string(), f, rest);
}

// "~" + four characters + "~" somewhere in the text; only letters and digits
// are accepted, since the designation becomes part of a file name.
bool FindDesignation(const std::string& text, std::string& four) {
    // The bound keeps text[i + 5] inside the text: "~1234~" has six characters and matches at i =
    // 0. The first match wins, and without one the output stays as it was.
    for (size_t i = 0; i + 5 < text.size(); ++i) {
        if (text[i] == '~' && text[i + 5] == '~') {
            four = text.substr(i + 1, 4);
            return true;
        }
    }
    return false;
}

// Must pass before MerchantFile is called; dots and path separators are refused along with other
// punctuation. The cast is needed because isalnum is undefined for negative char values.
bool ValidDesignation(const std::string& four) {
    if (four.size() != 4) return false;
    for (char ch : four)
        if (!std::isalnum(static_cast<unsigned char>(ch))) return false;
    return true;
}

// Cuts at the first blank, or at the first dash when there is no blank, then keeps the last four
// characters or pads with zeros on the left: "12345-678" gives "2345" and "7 X" gives "0007".
std::string PlainDesignation(const std::string& text) {
    std::string t = text;
    int32_t blank = FindText(t, " ");
    if (blank > 0) t = LeftText(t, blank - 1);
    else {
        int32_t dash = FindText(t, "-");
        if (dash > 0) t = LeftText(t, dash - 1);
    }
    if (TextLength(t) > 4) t = RightText(t, 4);
    while (TextLength(t) < 4) t = "0" + t;
    return t;
}

std::string MerchantFile(const std::string& four) {
    std::string name = LeftText(ProcFetch(FilePrefix), 4) + four + ".SET";
    ResolveDataPath(name, 0, kBaseProgramDir);
    return name;
}

// Asks the processor module of each entry for its batch file letter and gathers the answers in a
// text with one place per entry. It needs the codes and keyed texts of the processor lines, so it
// runs after the files are read.
void BuildMerchantLetters(Call& c) {
    std::string letters = MessageText(722);
    while (TextLength(letters) < kSetups) letters += " ";
    // The walk leaves entry 0 current; its processor code must come back
    // with it, or the next message of the start (the record loop's first
    // enquiry) goes out through the module of the last entry asked.
    Text entryZeroCode;
    for (int m = 0; m < kSetups && !c.error; ++m) {
        // Taken on entering entry 1, while the slot still holds what entry 0 left in it.
        if (m == 1) entryZeroCode = ProcFetch(ProcessorCode);
        const size_t mi = static_cast<size_t>(m);
        int32_t p1 = ProcFetchNum(MerchantProcessor + m);
        int32_t p2 = ProcFetchNum(MerchantProcessor2 + m);
        // Tells the module which entry is being asked about; it goes back to 0 after the walk.
        ProcStoreNum(m, MerchantIndex);
        std::string answer;
        // When the two codes differ the first one's module is called as well, but the letter comes
        // from the second code's answer.
        if (p1 != p2 && p1 != 0 && p1 != '-') {
            ProcStoreNum(p1, ProcessorCode);
            ProcStore(std::string(), ResultText);
            DispatchProcessor(ModuleOp::BatchFileLetter);
            answer = ProcFetch(ResultText);
        }
        bool special = p2 == 'a' || p2 == 'z' || p2 == '^';
        // Leaves a blank for an entry without a second code, for one of entries 0 to 3 that
        // matches entry 4 in both kind 4 text and second code, and for one whose kind 4 text is
        // empty. The three special codes are asked regardless.
        bool skip = !special && (p2 == 0 || p2 == '-' ||
                                 (m < 4 && Keyed(4, m) == Keyed(4, 4) &&
                                  p2 == ProcFetchNum(MerchantProcessor2 + 4)) ||
                                 (m > 6 && Keyed(3, m).empty()) || Keyed(4, m).empty());
        if (skip) {
            letters[mi] = ' ';
            continue;
        }
        ProcStoreNum(p2, ProcessorCode);
        ProcStore(std::string(), ResultText);
        DispatchProcessor(ModuleOp::BatchFileLetter);
        answer = ProcFetch(ResultText);
        // A letter comes back as its character code, which needs at most three digits, so a longer
        // answer is taken as an error text.
        if (TextLength(answer) > 3) {
            WriteLog("settings: processor " + RepeatChar(1, p2) + " answered operation 35 with " + answer);
            FileError(c, answer);
            break;
        }
        // An answer of "67" puts "C" at this entry's place, while 0 keeps the letter that message
        // 722 has there.
        int32_t n = TextToNum(answer);
        if (n != 0) letters[mi] = static_cast<char>(n);
    }
    ProcStoreNum(0, MerchantIndex);
    if (c.error) return;
    ProcStore(entryZeroCode, ProcessorCode);
    // This combination sets aside the answers gathered above: entries 4 and 5 get "C", entry 6
    // gets "G" and the others a blank.
    if (ProcFetchNum(InstallCode2) == 'r' && ProcFetch(DebitSwitchR) == "Y") letters = "    CCG     ";
    WriteLog("Files:" + letters);
    ProcStore(letters, MerchantLetters);
}

// The batch files named after the B switch: the inbound file up to the
// first blank, the outbound file after it up to the next blank or switch.
bool ReadBatchOverride(Call& c) {
    // BatchFileOverride still holds the position of the switch here, and adding 2 steps over the
    // switch and its letter. Once it is set to -1 below, the position is gone and the names cannot
    // be read a second time.
    std::string text = TrimLeftText(MidTextFrom(EngineDataPath(), ProcFetchNum(BatchFileOverride) + 2));
    int32_t blank = FindText(text, " ");
    std::string inbound = blank > 0 ? LeftText(text, blank - 1) : text;
    std::string outbound = blank > 0 ? TrimLeftText(MidTextFrom(text, blank + 1)) : std::string();
    int32_t end = FindText(outbound, " ");
    int32_t next = SwitchStart(outbound, 1);
    // A switch standing directly behind the outbound name ends it too, if it comes before the next
    // blank.
    if (next > 0 && (end == 0 || next < end)) end = next;
    if (end > 0) outbound = LeftText(outbound, end - 1);
    ResolveDataPath(outbound, 0, kBaseDataDir);
    ResolveDataPath(inbound, 0, kBaseDataDir);
    int32_t fileNo = 0;
    int32_t error = 0;
    std::string opened = inbound;
    // The inbound file is opened only as a test and closed at once. The outbound name is not
    // tested, so that file need not exist yet.
    OpenDataFile(opened, 0, fileNo, error);
    if (fileNo > 0) CloseFileNo(fileNo);
    if (error != 0 || !setup::FileExists(inbound)) {
        WriteLog("settings: batch file of the B switch cannot be read: " + inbound);
        FileError(c, inbound);
        return false;
    }
    c.inbound = inbound;
    c.outbound = outbound;
    // Still not zero, so later checks see that a batch override is in force.
    ProcStoreNum(-1, BatchFileOverride);
    return true;
}

// The steps only a start runs; false when the start is to fail.
bool InitialisationSteps(Call& c) {
    const bool bSet = ProcFetchNum(BatchFileOverride) != 0;
    if (bSet && !ReadBatchOverride(c)) return false;
    ProcStore(std::string(), ResultText);
    if (auto lines = platform::ReadLines(NativeFileName(ProcFetch(DataPath) + MessageText(521))))
        if (!lines->empty()) ProcStore((*lines)[0], ResultText);
    ProcStore(std::string(), InitFileText);
    if (ProcFetchNum(PurchaseCardLevel) != 0) {
        // The lookup lists of the entry (message 505) for the item checks.
        int32_t mode = kLookupLoad, found = 0, notFound = 0;
        std::string value, work;
        LookupTable(mode, value, work, found, notFound, 0);
    }
    // Noted before the slot is set to -1 below, and used again for the console letter, the console
    // mode and keepRequest.
    const bool gSet = ProcFetchNum(RequestSource) != 0;
    if (gSet) {
        std::string request;
        int32_t g = 'G';
        OverrideFileName(request, g);
        ProcStore(TrimRightText(request), RequestText);
        SplitRequestFields(0, kSplitStore);
        ProcStoreNum(-1, RequestSource);
        ProcStoreNum('D', RunMode);
    }
    int32_t letter = c.consoleLetter;
    // A batch override, a start without file writing or a G switch request turns the letter into
    // "N", unless it is "B".
    if ((bSet || ProcFetchNum(NoFileWrite) == -1 || gSet) && letter != 'B') letter = 'N';
    ProcStore(RepeatChar(1, letter), ConsoleLetter);
    // A reload or a G switch request rules the console out. With a batch override it also takes an
    // hourly request flag of 1 and a letter other than "B".
    bool console = ProcFetchNum(ReloadSetupSwitch) == 0 && !gSet &&
                   (!bSet || (ProcFetchNum(HourlyRequestFlag) == 1 && letter != 'B'));
    ProcStoreNum(console ? -1 : 0, ConsoleMode);
    ProcStoreNum(ProcFetchNum(OfflineStart) > 0 ? 1 : 0, OfflineMode);
    if (bSet || ProcFetchNum(PinPadSetting) == 1) ProcStore("2O", PGMS);
    // The request of the G switch is the one the reader leaves behind.
    c.keepRequest = gSet;
    return true;
}

// Order matters: the letters need the processor codes, and the steps of a start may replace the
// batch file names, so these are stored only afterwards.
void PostProcess(Call& c) {
    int32_t code2 = ProcFetchNum(InstallCode2);
    if (code2 == 'W' || code2 == '4') {
        // The fee is an amount: 0.75 is a fee, only an amount of zero is none.
        std::string fee = Keyed(2, 5);
        if (code2 == '4') fee = MidTextFrom(fee, 18);
        if (AmountSign(fee) == 0) fee.clear();
        ProcStore(fee, DebitFee);
    }
    BuildMerchantLetters(c);
    if (c.error) return;
    // A copy, because LoadRecordFile reports failure by turning it into -99 while c.mode is still
    // needed to choose the answer: a start fails, and other modes get a quote mark in the argument
    // with c.error left unset.
    int32_t mode = c.mode;
    LoadRecordFile(mode, c.mixedProcessor);
    if (mode == -99) {
        if (c.mode == -1) {
            c.error = true;
            c.errorTextSet = true;
        } else {
            *c.arg = "\"";
        }
        return;
    }
    if (c.mode == -1 && !InitialisationSteps(c)) return;
    // The card ranges every transaction is checked against.
    std::string noAccount;
    int32_t index = 0;
    int32_t status = 0;
    BinTableLookup(noAccount, index, status);
    ProcStore(c.inbound, InboundBatchFile);
    ProcStore(c.outbound, OutboundBatchFile);
    SetBatchFileNames();
    if (c.mode == -1) {
        int32_t range = -1;
        RangeTableLookup(range, std::string());
    }
}

}  // namespace

std::string CardServerHost() { return gReader.cardServerHost; }
int32_t CardServerPort() { return gReader.cardServerPort; }
std::string CardServerMode() { return gReader.cardServerMode; }
std::string AuxSetupText() { return gReader.auxSetupText; }
// True from a failed start until the next start clears it or the engine is reset.
bool InitialisationFailed() { return gReader.initFailed; }

namespace {

// A settings file that cannot be read at initialisation ends it: the text
// of slot 294 goes to the log and the status, and the fatal path stops the
// initialising request (the request fields are not put back).
[[noreturn]] void InitialisationError() {
    // Set before the error is raised, since control does not come back from there.
    gReader.initFailed = true;
    RaiseAppError(kAppErrorFatal);
    // The fatal kind never returns; should it, the request still ends here.
    throw DLLException{};
}

}  // namespace

// On entry arg selects the file: empty for a start, "|" for the current file, character 28 for the
// main file, "X" or a designation for a merchant's file, or a file name. On return a quote mark
// means refused, and an empty text means that nothing had to be read or no designation was found.
void ReadSetup(std::string& arg) {
    // The request that is being served keeps its fields.
    std::vector<std::string> saved;
    saved.push_back(ProcFetch(RequestText));
    for (int k = 0; k < kRequestFieldCount; ++k) saved.push_back(ProcFetch(RequestField0 + k));
    // Each return below has to call this first, because the reader splits its lines into these
    // same slots.
    auto restore = [&saved] {
        ProcStore(saved[0], RequestText);
        for (int k = 0; k < kRequestFieldCount; ++k) ProcStore(saved[static_cast<size_t>(k) + 1], RequestField0 + k);
    };

    Call c;
    c.arg = &arg;
    // Both names are fetched before the slots are overwritten further down; the comparisons need
    // the old ones.
    const std::string current = ProcFetch(CurrentSetFile);
    const std::string mainFile = ProcFetch(MainSetFile);
    const bool plainDesignations = ProcFetchNum(DesignationSwitch) == 1;
    std::string name;
    std::string four;
    bool designated = false;

    if (arg.empty()) {
        c.mode = -1;
    } else if (arg == "|") {
        c.mode = 1;
        name = current;
    } else if (arg == std::string(1, '\x1c')) {
        c.mode = 2;
        // The main file is already the current one, so nothing is read and arg stays as it came.
        if (TextEqual(UpperText(mainFile), UpperText(current))) {
            restore();
            return;
        }
        name = mainFile;
    } else if (arg == "~") {
        c.mode = 4;
        arg = plainDesignations ? "\"" : "";
        restore();
        return;
    } else if (arg[0] == '|') {
        // Works like a designation in mode 0, but the file found also becomes the main file, and
        // the override file is read again before it.
        c.mode = -2;
        designated = FindDesignation(MidTextFrom(arg, 2), four);
        if (!designated && plainDesignations && TextLength(arg) > 1) {
            four = PlainDesignation(MidTextFrom(arg, 2));
            designated = true;
        }
    } else if (arg == "X") {
        c.mode = 0;
        // The first two request fields are searched for a marked designation; the plain form is
        // taken from the first field alone.
        for (int f = 0; f < 2 && !designated; ++f) {
            std::string field = TrimLeftText(ProcFetch(RequestField0 + f));
            designated = FindDesignation(field, four);
        }
        if (!designated) {
            std::string f0 = TrimLeftText(ProcFetch(RequestField0));
            if (plainDesignations && !f0.empty()) {
                four = PlainDesignation(f0);
                designated = true;
            }
        }
    } else if (arg[0] != '~') {
        c.mode = 5;
        name = arg;
        ResolveDataPath(name, 0, kBaseProgramDir);
    } else {
        c.mode = 0;
        designated = FindDesignation(arg, four);
        if (!designated && plainDesignations && TextLength(arg) > 1) {
            four = PlainDesignation(MidTextFrom(arg, 2));
            designated = true;
        }
    }

    if (c.mode == 0 || c.mode == -2) {
        if (!designated) {
            arg = plainDesignations ? "\"" : "";
            restore();
            return;
        }
        if (!ValidDesignation(four)) {
            WriteLog("settings: merchant designation refused: " + four);
            arg = "\"";
            restore();
            return;
        }
        name = MerchantFile(four);
    }
    if (c.mode == 0 || c.mode == 5 || c.mode == -2) {
        // These checks come before a settings slot is changed, so a refused or already current
        // file leaves the running setup as it is. Mode 1 bypasses them because it is meant to read
        // the current file again.
        if (!setup::FileExists(name)) {
            arg = "\"";
            restore();
            return;
        }
        if (TextEqual(UpperText(name), UpperText(current))) {
            arg.clear();
            restore();
            return;
        }
    }

    if (c.mode == -1) {
        gReader.initFailed = false;
        int32_t failure = 0;
        std::string fileName;
        ReadStartupSwitches(failure, c.station, fileName);
        if (failure != 0) {
            ProcStore("FILE ERROR" + NumToText(0) + ": " + fileName, FileErrorText);
            InitialisationError();
        }
        name = ProcFetch(FilePrefix) + MessageText(534);
        int32_t p = 'P';
        OverrideFileName(name, p);
        ResolveDataPath(name, 0, kBaseProgramDir);
    }
    ProcStore(std::string(), DataDir);
    ProcStore(name, CurrentSetFile);
    if (c.mode == -1 || c.mode == -2) {
        ProcStore(name, MainSetFile);
        std::string override = ProcFetch(DataPath) + MessageText(515);
        if (setup::FileExists(override)) {
            c.state = -1;
            c.overrideRead = -1;
            ReadOneFile(c, override);
        }
    }
    if (!c.error) {
        // Runs after the override file and before the supplement, whose lines are stored over
        // those of this file.
        c.state = 0;
        ReadOneFile(c, name);
    }
    if (!c.error) {
        std::string supplement = ProcFetch(FilePrefix) + MessageText(508);
        ResolveDataPath(supplement, 0, kBaseProgramDir);
        if (setup::FileExists(supplement)) {
            c.state = 1;
            ReadOneFile(c, supplement);
        }
    }
    if (!c.error) PostProcess(c);
    if (c.error) {
        // A start does not return from here. Modes 0 and -2 answer with a quote mark, though the
        // slots filled before the failure keep their new values.
        if (c.mode == -1) {
            if (!c.errorTextSet) ProcStore("FILE ERROR" + NumToText(0) + ": " + c.errorName, FileErrorText);
            InitialisationError();
        } else if (c.mode == 0 || c.mode == -2) {
            arg = "\"";
        }
    }
    if (!c.error && ProcFetchNum(SettleFlag) == 0) {
        if (ProgramRoutine settle = RegisteredLoopProgram(LoopProgram::AutoSettle)) {
            // The settlement runs with console mode off, and the former setting is put back once
            // it returns.
            const std::string console = ProcFetch(ConsoleMode);
            ProcStoreNum(0, ConsoleMode);
            settle();
            ProcStore(console, ConsoleMode);
        }
    }
    if (!c.keepRequest) restore();
}

NVX_REGISTER_SETUP_READER(ReadSetup);

}  // namespace nvx
