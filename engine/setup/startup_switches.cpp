/*
 * Turns the engine's start-up text into slot values: directories, debug level, operating modes,
 * message and screen files, and the request directories. ReadStartupSwitches runs the steps of one
 * StartupRead in a fixed order, because later steps read slots and members that earlier ones
 * filled. A step that cannot go on sets the failure to -1 and leaves the name to report in
 * fileName, and the remaining steps are skipped.
 */
#include <filesystem>

#include "core/data_paths.h"
#include "core/dates.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {
namespace {

// Followed by a dot and an extension it names the engine's own files, such as NORVALEX.VER.
constexpr const char* kDataFilePrefix = "NORVALEX";

// 0 when absent, 1 when present with a value, -1 when present without one.
int32_t SwitchWithValue(int32_t letter) {
    if (SwitchPosition(letter) == 0) return 0;
    std::string value;
    OverrideFileName(value, letter);
    return value.empty() ? -1 : 1;
}

// The value starts empty, so an empty result means that the switch supplied nothing.
std::string SwitchValue(int32_t letter) {
    std::string value;
    OverrideFileName(value, letter);
    return value;
}

// A file that is missing and one without lines both read as an empty text.
std::string FirstLine(const std::string& path) {
    auto lines = platform::ReadLines(NativeFileName(path));
    if (!lines || lines->empty()) return {};
    std::string line = (*lines)[0];
    TrimLineEnd(line);
    return line;
}

// One start's reading of its switches: each step stores what it reads in
// the slots; a step that returns false has set the failure and the file name
// the start reports.
struct StartupRead {
    // References to the caller's variables, so whatever a step sets is the caller's result even
    // when the start ends early.
    int32_t& failure;
    std::string& station;
    std::string& fileName;
    // Copy of the DataPath slot, filled by ChooseDirectories; the steps that build file names from
    // it must come later.
    std::string dataPath;
    // Set by switch L, or else by the first of two directories after S or M.
    std::string dataDir;

    void ChooseDirectories();
    bool HelpAsked();
    void ReadVersionAndDebug();
    void ReadTerminalChars();
    void ReadModeSwitches();
    bool LoadMessagesAndScreen();
    bool ChooseRequestFile();
    bool ReadAnswerLetters();
    void ChooseRequestDirectories();
};

void StartupRead::ChooseDirectories() {
    ProcStore(TodayDate(), CurrentDate);
    ProcStoreNum(3, ScreenColumn);
    std::string programDir = ProcFetch(ProgramDir);
    if (programDir.empty()) programDir = std::filesystem::current_path().string();
    // A program directory written with a drive or backslashes keeps the old
    // switch and path characters; a Linux path uses "-" and "/".
    if (FindText(programDir, ":") > 0 || FindText(programDir, "\\") > 0) {
        // The negative mode also makes ReadTerminalChars do nothing and lets switch T name the
        // screen file. The choice rests on the directory as first found, before switch E can
        // replace it.
        ProcStoreNum(-2, CharMode);
        ProcStoreNum('\\', PathChar);
        ProcStoreNum('/', RunMode);
    } else {
        ProcStoreNum(0, CharMode);
        ProcStoreNum('/', PathChar);
        ProcStoreNum('-', RunMode);
    }
    ProcStoreNum(2, ScreenRow);
    // Upper case lets switches match however they were typed, and one trailing control character
    // is cut. The text is stored before the first switch lookup below.
    std::string sw = UpperText(EngineDataPath());
    if (!sw.empty() && static_cast<unsigned char>(sw.back()) < ' ') sw.pop_back();
    ProcStore(sw, SwitchText);
    ProcStoreNum(SwitchPosition('K') > 0 ? 0 : -1, ExpandedMemoryFlag);
    std::string e = SwitchValue('E');
    if (!e.empty()) programDir = e;
    // The prefix is appended directly, so /opt/eng has to become /opt/eng/ to give
    // /opt/eng/NORVALEX. as the data path.
    if (programDir.back() != '/') programDir += '/';
    ProcStore(programDir, ProgramDir);
    ProcStore(std::string(kDataFilePrefix) + ".", FilePrefix);
    ProcStore(programDir + kDataFilePrefix + ".", DataPath);
    dataPath = ProcFetch(DataPath);
}

// Option help goes to the log and ends the initialisation.
bool StartupRead::HelpAsked() {
    // Unlike the later steps, true is the answer here that ends the start.
    if (SwitchPosition('H') == 0 && SwitchPosition('?') == 0) return false;
    fileName = dataPath + "OPT";
    if (auto lines = platform::ReadLines(NativeFileName(fileName)))
        for (const auto& line : *lines)
            if (!line.empty()) WriteLog(line);
    failure = -1;
    return true;
}

void StartupRead::ReadVersionAndDebug() {
    fileName = dataPath + "VER";
    std::string version = FirstLine(fileName);
    ProcStore(version, VersionText);
    ProcStore(ProcFetch(ProductText) + " VERSION: " + TrimRightText(version) + SpaceText(10), LogTitle);

    int32_t debug = 0;
    if (SwitchPosition('X') > 0) {
        std::string x = SwitchValue('X');
        // The switch alone gives 1; otherwise the first character of its value decides, and one
        // not listed gives 2.
        if (x.empty()) debug = 1;
        else switch (x[0]) {
                case 'Y': debug = 3; break;
                case 'Z': debug = 7; break;
                case 'W': debug = 11; break;
                case 'T': debug = 13; break;
                case 'E': debug = 17; break;
                default: debug = 2; break;
            }
    }
    ProcStoreNum(debug, DebugMode);
}

// Reads the first line of the terminal file, by default the prefix plus TER unless switch T names
// another. A missing file leaves the characters empty, which LoadMessagesAndScreen checks.
void StartupRead::ReadTerminalChars() {
    if (ProcFetchNum(CharMode) < 0) return;
    std::string ter = ProcFetch(FilePrefix) + "TER";
    int32_t t = 'T';
    OverrideFileName(ter, t);
    fileName = ter;
    ResolveDataPath(fileName, 0, kBaseProgramDir);
    std::string line = FirstLine(fileName);
    std::string chars;
    // Each entry is two hex digits and one separator, hence the step of 3: 1B 5B is read at
    // positions 1 and 4 and gives the characters 27 and 91.
    for (int32_t i = 1; i + 1 <= TextLength(line); i += 3) chars += RepeatChar(1, TextToNum("&H" + MidText(line, i, 2)));
    ProcStore(chars, TerminalChars);
}

void StartupRead::ReadModeSwitches() {
    // These two slots are inverted: 1 means that the switch is absent.
    ProcStoreNum(SwitchPosition('I') == 0 ? 1 : 0, SwitchIAbsent);
    ProcStoreNum(SwitchPosition('C') == 0 ? 1 : 0, SwitchCAbsent);
    int32_t a = SwitchWithValue('A');
    ProcStoreNum(a, NoFileWrite);
    int32_t d = SwitchWithValue('D');
    // Switch D decides the operating mode when present; otherwise the value of A serves for it
    // too.
    ProcStoreNum(d != 0 ? d : a, OperatingMode);
    // The position itself is stored, so a nonzero slot means that the switch was given.
    ProcStoreNum(SwitchPosition('B'), BatchFileOverride);
    ProcStoreNum(SwitchPosition('G'), RequestSource);
    // A mode of 9 set before the start is kept; it later ends the start before the request
    // directories are chosen.
    if (ProcFetchNum(RequestInterfaceMode) != 9) ProcStoreNum(SwitchWithValue('O'), RequestInterfaceMode);
    std::string l = SwitchValue('L');
    if (!l.empty()) {
        dataDir = l;
        ResolveDataPath(dataDir, 1, kBaseProgramDir);
    }
}

bool StartupRead::LoadMessagesAndScreen() {
    // The table loads once for the library's life; a later call answers with
    // the text of message 0 instead of a file name. Such a call comes only
    // from a start that is tried again after a failed one, which goes on
    // with the table it has.
    std::string missing = MessageText(0);
    const bool loadedBefore = missing == "msg#" + NumToText(0);
    if (!loadedBefore && !missing.empty() && UpperText(RightText(missing, 3)) == "MSG") {
        // Without the primary message file the engine has no texts to show.
        fileName = missing;
        failure = -1;
        return false;
    }
    if (ProcFetchNum(OperatingMode) != 0 && SwitchPosition('G') == 0 && SwitchPosition('B') == 0)
        WriteLog(MessageText(40));
    std::string currency = MessageText(440);
    int32_t hash = FindText(currency, "#");
    // The currency sign is what stands before the first #: $#,##0 gives $, and a text without #
    // gives an empty sign.
    ProcStore(hash > 0 ? LeftText(currency, hash - 1) : std::string(), CurrencyText);

    std::string screen = ProcFetch(FilePrefix) + MessageText(506);
    // Switch T serves two purposes: it names the terminal file when terminal characters are in
    // use, and the screen file when none were read.
    if (ProcFetchNum(CharMode) < 0 || ProcFetch(TerminalChars).empty()) {
        int32_t t = 'T';
        OverrideFileName(screen, t);
    }
    fileName = screen;
    ResolveDataPath(fileName, 0, kBaseProgramDir);
    if (!setup::FileExists(fileName)) {
        failure = -1;
        return false;
    }
    // The field definitions of the screen file become the CODES table; the
    // form routine reads its file name from slot 245 meanwhile.
    FormRoutine form = RegisteredFormRoutine();
    if (!form) {
        WriteLog("Form routine Showf is not built");
        failure = -1;
        return false;
    }
    // The slot is only borrowed for the call. It gets its old value back before the result is
    // checked, so a failed load does not leave the screen file's name in it.
    const std::string batchName = ProcFetch(BatchFileName);
    ProcStore(fileName, BatchFileName);
    // Passed by reference: the form routine reports a failed load by setting it to -1.
    int32_t loadCodes = 99;
    form(loadCodes);
    ProcStore(batchName, BatchFileName);
    if (loadCodes == -1) {
        failure = -1;
        return false;
    }
    return true;
}

bool StartupRead::ChooseRequestFile() {
    // Y wins when both switches are given. Only Y needs the file to exist already; with Z a
    // missing file is accepted.
    int32_t requestSwitch = SwitchPosition('Y') > 0 ? 'Y' : (SwitchPosition('Z') > 0 ? 'Z' : 0);
    ProcStoreNum(0, KeyFileNumber);
    if (requestSwitch != 0) {
        std::string name = ProcFetch(FilePrefix) + MessageText(533);
        std::string value = SwitchValue(requestSwitch);
        // A value that begins with a dot is just an extension: .ABC becomes NORVALEX.ABC. Any
        // other value replaces the whole name.
        if (!value.empty()) name = value[0] == '.' ? ProcFetch(FilePrefix) + MidTextFrom(value, 2) : value;
        fileName = name;
        ResolveDataPath(fileName, 0, kBaseProgramDir);
        if (requestSwitch == 'Y' && !setup::FileExists(fileName)) {
            failure = -1;
            return false;
        }
        // The request-file interface keeps its own file number.
        ProcStoreNum(14, KeyFileNumber);
    }
    ProcStoreNum(SwitchPosition('Y'), KeyFileInput);
    return true;
}

bool StartupRead::ReadAnswerLetters() {
    std::string letters = ProcFetch(AnswerLetters);
    // The first letter means yes and the second no; the third is only required to be there. Too
    // short a text is reported as a failure of the message file.
    if (TextLength(letters) < 3) {
        fileName = dataPath + "MSG";
        failure = -1;
        return false;
    }
    ProcStore(LeftText(letters, 1), YesLetter);
    ProcStore(MidText(letters, 2, 1), NoLetter);
    // Both flags are cleared here, before ChooseRequestDirectories sets one of them to -1 for S or
    // M.
    ProcStoreNum(0, ReloadSetupSwitch);
    ProcStoreNum(0, FileExchangeFlag);
    return true;
}

// The station and the request and data directories of a shared start ("S")
// or of a request-file start ("M").
void StartupRead::ChooseRequestDirectories() {
    int32_t sPos = SwitchPosition('S');
    int32_t mPos = SwitchPosition('M');
    // Without S or M the data directory is the one from switch L, possibly empty, and there is no
    // request directory.
    if (sPos == 0 && mPos == 0) {
        ProcStore(dataDir, RequestDataDir);
        ProcStore(std::string(), RequestDir);
        return;
    }
    std::string after;
    if (sPos > 0) {
        // The original text is read again because the stored one is in upper case, which would
        // change directory names. Positions are the same in both.
        std::string start = EngineDataPath();
        // The station is the three characters after the switch: in -S012 /in the switch is at 1,
        // the station is 012 and the rest starts at position 6.
        station = TrimLeftText(MidText(start, sPos + 2, 3));
        if (FindText(station, " ") > 0 || TextLength(station) != 3 || TextToNum(station) < 0 ||
            station.find_first_not_of("0123456789") != std::string::npos) {
            WriteLog(MessageText(148));
            failure = -1;
            // The caller gets the rejected station here instead of a file name.
            fileName = "S" + station;
            return;
        }
        ProcStoreNum(-1, FileExchangeFlag);
        after = MidTextFrom(start, sPos + 5);
    } else {
        ProcStoreNum(-1, ReloadSetupSwitch);
        ProcStore(std::string(), InboundBatchFile);
        after = MidTextFrom(EngineDataPath(), mPos + 2);
    }
    after = TrimLeftText(after);
    // The directories end where the next switch starts, so later switches are not taken for part
    // of a name.
    int32_t cut = SwitchStart(after, 1);
    if (cut > 0) after = LeftText(after, cut - 1);
    after = TrimRightText(after);
    std::string requestDir = after;
    int32_t blank = FindText(after, " ");
    if (blank > 0) {
        requestDir = LeftText(after, blank - 1);
        // With two names and no L, /data /in makes /data the data directory and /in the request
        // directory. With L given, the first name is the request directory and the second is
        // ignored.
        if (dataDir.empty()) {
            dataDir = requestDir;
            requestDir = TrimLeftText(MidTextFrom(after, blank + 1));
            ResolveDataPath(dataDir, 1, kBaseProgramDir);
        }
    }
    ResolveDataPath(requestDir, 1, kBaseProgramDir);
    std::error_code ec;
    std::filesystem::create_directories(requestDir, ec);
    if (!dataDir.empty()) std::filesystem::create_directories(dataDir, ec);
    if (ec) return;
    ProcStore(dataDir, RequestDataDir);
    ProcStore(requestDir, RequestDir);
}

}  // namespace

// On success fileName still holds the last file a step looked at, so only failure tells whether
// the start went through.
void ReadStartupSwitches(int32_t& failure, std::string& station, std::string& fileName) {
    failure = 0;
    StartupRead read{failure, station, fileName, {}, {}};
    read.ChooseDirectories();
    if (read.HelpAsked()) return;
    read.ReadVersionAndDebug();
    read.ReadTerminalChars();
    read.ReadModeSwitches();
    if (!read.LoadMessagesAndScreen()) return;
    if (!read.ChooseRequestFile()) return;
    if (!read.ReadAnswerLetters()) return;
    // Default station, replaced only by switch S; it stands when the interface mode is 9.
    station = "001";
    if (ProcFetchNum(RequestInterfaceMode) == 9) return;
    read.ChooseRequestDirectories();
}

}  // namespace nvx
