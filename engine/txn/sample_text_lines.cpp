/*
 * Chooses a sample file and hands out its lines in turn, both through ReadTextLine. A reference
 * beginning with "~" makes SelectSampleFile store the path in the module's state; other calls
 * fetch a line with NextLine, which moves the shared counter. Until a selection has found a file,
 * the path is empty and the fallback message is served.
 */
#include "txn/sample_text_lines.h"

#include <vector>

#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "txn/receipt_text_files.h"

namespace nvx {

namespace {

constexpr int32_t kMsgNoSampleLine = 474;
constexpr int32_t kMsgNoSecondSampleLine = 475;
constexpr int32_t kMsgSampleBase = 491;

struct SampleLinesState {
    Text sampleFile;         // the processor's sample file; empty: none
    int32_t sampleLine = 0;  // the next line to serve, shared by both files
    void reset() { *this = SampleLinesState{}; }
};

SampleLinesState& State() {
    static SampleLinesState state;
    return state;
}

void ResetSampleLines() { State().reset(); }
NVX_REGISTER_RESET(ResetSampleLines);

bool Exists(const Text& name) {
    Text resolved = name;
    int32_t missing = 0;
    CheckFileExists(resolved, missing);
    return missing == 0;
}

void SelectSampleFile(Text& reference, Text& selector) {
    SampleLinesState& st = State();
    int32_t code = ProcFetchNum(InstallCode1);
    Text kind = MidText(reference, 2, 1);
    Text base = MessageText(kMsgSampleBase);
    Text dirs[] = {ProcFetch(DataDir), ProcFetch(ProgramDir)};
    selector = Text(1, static_cast<char>(code & 0xFF));
    std::vector<Text> extensions;
    // A code that is no printable character names no file.
    if (code > ' ' && code < 127)
        extensions.push_back("." + kind + (code < '`' ? "1" : "0") + selector);
    extensions.push_back("." + kind + "XX");
    extensions.push_back(".DEM");
    st.sampleFile.clear();
    // The extension counts more than the directory: a specific file in ProgramDir is preferred to
    // a general one in DataDir.
    for (const Text& ext : extensions) {
        reference = ext;
        for (const Text& dir : dirs) {
            if (Exists(dir + base + ext)) {
                st.sampleFile = dir + base + ext;
                return;
            }
        }
    }
}

Text NextLine(const Text& name) {
    SampleLinesState& st = State();
    if (name.empty()) return Text();
    ReceiptTextFile file(name);
    if (!file.IsOpen()) return Text();
    Text line;
    // The file is read from its start on each call: a counter of 2 reads three lines and keeps the
    // third.
    for (int32_t i = 0; i <= st.sampleLine; ++i) {
        // A counter beyond the end reads nothing.
        if (file.AtEnd() || !file.Next(line, false)) {
            line.clear();
            break;
        }
    }
    if (file.AtEnd())
        st.sampleLine = 0;
    else
        ++st.sampleLine;
    return line;
}

}  // namespace

void ReadTextLine(Text& reference, Text& selector) {
    if (LeftText(reference, 1) == "~") {
        SelectSampleFile(reference, selector);
        return;
    }
    bool second = LeftText(selector, 1) == Text(1, kSecondSampleKey);
    Text name =
        second ? ProcFetch(ProgramDir) + MessageText(kMsgSampleBase) + ".LIC" : State().sampleFile;
    reference = NextLine(name);
    // An empty line in the file is answered with the message too.
    if (reference.empty())
        reference = MessageText(second ? kMsgNoSecondSampleLine : kMsgNoSampleLine);
}

Text SampleFileName() { return State().sampleFile; }

}  // namespace nvx
