// The auxiliary signature pad against its simulator: framing, long texts
// in pieces, a silent device, and a signature downloaded and printed.
#include <fstream>

#include "core/printer_output.h"
#include "devices/aux_device_state.h"
#include "devices/devices_fixture.h"

namespace {

using test::DevicesTest;

TEST_F(DevicesTest, TheDeviceIsWokenAndCommandsAreFramedWithLengthAndCheck) {
    // The simulator has to be answering before ConfigureAux, whose wake-up would otherwise meet a
    // silent line.
    peers::SignaturePadSim aux(auxLine_.master());
    ConfigureAux(0);
    ASSERT_TRUE(aux.WaitFrames(2, 2000));
    EXPECT_EQ(aux.Frames()[0], "1") << "the wake-up text";
    EXPECT_EQ(nvx::ProcFetchNum(nvx::SerDevStatus), -1);
    const std::string before = aux.Bytes();
    int32_t mode = 3, number = 0;
    std::string text = "ABC";
    nvx::SerDevIO(mode, number, text);
    const std::string sent = aux.Bytes().substr(before.size(), 6);
    // The second character is the length of the whole frame: 3 of text plus start, length and
    // check make 6. The check is the exclusive or of everything before it, here 0x43. The literal
    // is split because A, B and C would otherwise be read as further hex digits of "\x06".
    EXPECT_EQ(sent, std::string("\x05\x06" "ABC", 5) + std::string(1, 5 ^ 6 ^ 'A' ^ 'B' ^ 'C'));
    EXPECT_EQ(text, std::string(1, '\0')) << "the acknowledgement ends an exchange that expects no answer";
}

TEST_F(DevicesTest, ALongTextGoesInPiecesOf220) {
    peers::SignaturePadSim aux(auxLine_.master());
    ConfigureAux(0);
    aux.WaitFrames(2, 2000);
    // The wake-up has already produced frames; they are counted here and dropped below, so that
    // index 0 is the first piece of the long text.
    const size_t already = aux.Frames().size();
    std::string text;
    for (int i = 0; i < 500; ++i) text += static_cast<char>('a' + i % 26);
    const std::string original = text;
    int32_t mode = 3, number = 0;
    nvx::SerDevIO(mode, number, text);
    std::vector<std::string> frames = aux.Frames();
    frames.erase(frames.begin(), frames.begin() + static_cast<long>(already));
    ASSERT_GE(frames.size(), 4u);
    const std::string head(1, original[0]);
    // Each piece repeats the text's first character and adds a piece number, and the data starts
    // at the third character. The 498 characters from there go as 220 + 220 + 58, and a frame with
    // number 3 and no data closes the transfer.
    EXPECT_EQ(frames[0], head + std::string(1, '\0') + original.substr(2, 220));
    EXPECT_EQ(frames[1], head + std::string(1, '\1') + original.substr(222, 220));
    EXPECT_EQ(frames[2], head + std::string(1, '\2') + original.substr(442, 58));
    EXPECT_EQ(frames[3], head + std::string(1, '\3'));
}

TEST_F(DevicesTest, ASilentDeviceIsClosedAndMarkedAbsent) {
    peers::SignaturePadSim aux(auxLine_.master());
    // Set before the wake-up, so that the wake-up itself goes unanswered and leaves the status at
    // 0.
    aux.SetSilent(true);
    ConfigureAux(0);
    EXPECT_EQ(nvx::ProcFetchNum(nvx::SerDevStatus), 0);
    int32_t mode = 3, number = 0;
    std::string text = "ABC";
    const size_t frames = aux.Frames().size();
    nvx::SerDevIO(mode, number, text);
    EXPECT_EQ(aux.Frames().size(), frames) << "an absent device is skipped";
}

struct Kind4Case {
    const char* name;
    std::string text;
    std::string answer;  // the device's next answer; empty: none set up
    // What the text argument holds after the call: the answer, or the command itself when the
    // device sends none.
    std::string expected;
};

// A kind-4 device takes its commands raw and announces the length of each
// answer; a shorter answer after a longer one is read at its own length.
TEST_F(DevicesTest, AKind4DeviceTakesRawCommandsAndAnswersOfTheirOwnLength) {
    peers::SignaturePadSim aux(auxLine_.master());
    aux.SetKind4(true);
    ConfigureAux(4);
    ASSERT_TRUE(aux.WaitFrames(1, 2000));
    EXPECT_EQ(aux.Bytes(), "\xEA") << "the wake-up character";
    ASSERT_EQ(nvx::ProcFetchNum(nvx::SerDevStatus), -1);
    const std::string e2(1, '\xE2'), e5(1, '\xE5');
    // The order matters: the answer of 4 follows one of 11, so leftovers of the longer one would
    // show. A length of 300 does not fit in one byte. The last case queues no answer and gets the
    // refusal character back.
    const Kind4Case cases[] = {
        {"plain command", "Z", "", "Z"},
        {"answer of 11", e2, "HELLO-WORLD", "HELLO-WORLD"},
        {"shorter answer next", e2, "ABCD", "ABCD"},
        {"answer over 256", e5, std::string(300, 'q'), std::string(300, 'q')},
        {"refused", e2, "", "\xF0"},
    };
    for (const Kind4Case& c : cases) {
        if (!c.answer.empty()) aux.AddKind4Answer(c.answer);
        const size_t before = aux.Bytes().size();
        int32_t mode = 3, number = 0;
        std::string text = c.text;
        nvx::SerDevIO(mode, number, text);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(aux.Bytes().substr(before), c.text) << c.name << ": written raw, nothing after";
        EXPECT_EQ(nvx::ProcFetchNum(nvx::SerDevStatus), -1) << c.name;
    }
}

TEST(SignatureStrokes, StepsAndRows) {
    // A kind-0 word of 21: dx 86 dots, dy 2: a step of (12, 0) in strokes.
    const std::string collected = std::string(4, 'h') + std::string("\x00\x03\x00\x00\x00\x01", 6) + "\x01\x50\x15";
    // The three data bytes hold two 12-bit words, 0x015 and 0x015, which are 21 each. The count of
    // 3 in front is the words plus one, as in DeviceSignature.
    const std::string strokes = nvx::ConvertDeviceSignature(collected, 0);
    // Step values are stored with 0x80 added: 12 becomes 0x8C and 0 becomes 0x80.
    EXPECT_EQ(strokes.substr(strokes.size() - 3), std::string("\x80\x8C\x80", 3));
    // Strokes from y 10 to 30 on an 8-dot printer: four rows.
    std::string s = std::string("\x00\x05\x0A", 3) + std::string("\x80\x81\x80", 3) + "\x07\x07\x06";
    nvx::SignatureImage img = nvx::DrawSignature(s, 0);
    EXPECT_EQ(img.width, 300);
    EXPECT_EQ(img.rows, 4);
    EXPECT_EQ(nvx::DrawSignature(s, 5).width, 600);
}

// The printed bit-image rows decoded back into a picture: each row is ESC K,
// the width in two characters and one column byte per dot, top dot in the
// most significant bit.
std::string DecodeToPbm(const std::string& printed) {
    // Expects complete rows of one common width, because the width of the last row is used for the
    // whole picture.
    std::vector<std::string> rows;
    size_t at = 0;
    int width = 0;
    while ((at = printed.find("\x1bK", at)) != std::string::npos) {
        width = static_cast<unsigned char>(printed[at + 2]) + 256 * static_cast<unsigned char>(printed[at + 3]);
        rows.push_back(printed.substr(at + 4, static_cast<size_t>(width)));
        // Skips the row's data, so that an ESC K pair among the image bytes is not taken for the
        // start of a row.
        at += 4 + static_cast<size_t>(width);
    }
    // Plain PBM: the width, then the height, with eight dot lines for each printed row.
    std::string pbm = "P1\n" + std::to_string(width) + " " + std::to_string(rows.size() * 8) + "\n";
    for (const std::string& row : rows) {
        for (int bit = 7; bit >= 0; --bit) {
            for (int x = 0; x < width; ++x) pbm += ((static_cast<unsigned char>(row[static_cast<size_t>(x)]) >> bit) & 1) ? '1' : '0';
            pbm += '\n';
        }
    }
    return pbm;
}

// A signature in the device's format: a block starting at (1050, 330) in
// device units with sixteen kind-0 words (six bits of dy, six of dx).
std::string DeviceSignature() {
    std::string words;
    const int steps[][2] = {{10, 0}, {10, 4}, {10, 4}, {10, -4}, {10, -4}, {10, 4}, {10, 4}, {10, -4},
                            {10, -4}, {0, 8}, {0, 8}, {-10, 0}, {-10, 0}, {-10, -4}, {-10, 4}, {-10, 0}};
    std::vector<int> v;
    for (const auto& s : steps) {
        // Turns a step back into device units, so that the conversion restores it: a dx of 10
        // gives (70 - 2) / 4 = 17, and 17 * 4 + 2 = 70 dots are 10 steps of 7.
        const int dx = (s[0] * 7 - 2) / 4, dy = (s[1] * 11 - 2) / 4;
        // Negative steps keep their low six bits: a dx of -10 gives -18, stored as 46.
        v.push_back(((dy & 63) << 6) | (dx & 63));
    }
    // Packs two 12-bit words into three characters: the high eight bits of a, its low four with
    // the high four of b, and the low eight of b. The words are taken in pairs, so the number of
    // steps must be even.
    for (size_t i = 0; i < v.size(); i += 2) {
        const int a = v[i], b = v[i + 1];
        words += static_cast<char>(a >> 4);
        words += static_cast<char>(((a & 15) << 4) | (b >> 8));
        words += static_cast<char>(b & 255);
    }
    // The starting point counts as well, which makes 17 for sixteen steps.
    const int count = static_cast<int>(v.size()) + 1;
    // The count goes high byte first, but the coordinates low byte first and y before x: 330 is
    // 0x014A and is sent as 4A 01.
    std::string head = {static_cast<char>(count >> 8), static_cast<char>(count & 255), static_cast<char>(330 & 255),
                        static_cast<char>(330 >> 8), static_cast<char>(1050 & 255), static_cast<char>(1050 >> 8)};
    return std::string("SIG1") + head + words;
}

TEST_F(DevicesTest, ADownloadedSignaturePrintsAsTheReviewedImageOnce) {
    peers::SignaturePadSim aux(auxLine_.master());
    aux.SetSignature(DeviceSignature());
    ConfigureAux(0);
    int32_t mode = 4, number = 0;
    std::string work;
    nvx::SerDevIO(mode, number, work);
    // Without a captured signature the frames the device received are listed, which shows how far
    // the download came before the assertion ends the test.
    if (nvx::AuxDevice().signature.size() <= 8) {
        for (const std::string& f : aux.Frames()) ADD_FAILURE() << "frame of " << f.size() << ": " << static_cast<int>(f[0]);
    }
    ASSERT_GT(nvx::AuxDevice().signature.size(), 8u) << "no signature was captured";

    const std::string out = dir_.file("receipt.prn");
    int32_t q = 0;
    nvx::PrinterOutput(nvx::kPrinterOpen, out, q);
    nvx::ProcStore("5", nvx::PrinterType);
    // Mode 4 above fetched the signature into AuxDevice(); mode 5 prints it to the printer file,
    // which therefore has to be open by now.
    mode = 5;
    number = 1;
    nvx::SerDevIO(mode, number, work);
    nvx::PrinterOutput(nvx::kPrinterClose, "", q);
    const std::string printed = platform::ReadWholeFile(out).value_or("");
    // The literal is split after each "\x1b" because the A and the 2 would otherwise be read as
    // part of the hex escape.
    ASSERT_EQ(printed.compare(0, 5, std::string("\x1b" "A\x07\x1b" "2", 5)), 0);
    const std::string pbm = DecodeToPbm(printed);
    const std::string golden = std::string(NVX_TEST_SOURCE_DIR) + "/fixtures/signature.pbm";
    // With NVX_WRITE_GOLDEN set, the picture just printed replaces the stored one, and the
    // comparison below then checks it against itself. Look at the new image before keeping it.
    if (std::getenv("NVX_WRITE_GOLDEN")) std::ofstream(golden) << pbm;
    EXPECT_EQ(pbm, platform::ReadWholeFile(golden).value_or("missing golden image"));

    // Printed once, never again on the next receipt.
    const size_t size = printed.size();
    // Opens the same file again, so its size after the second attempt shows whether anything was
    // added.
    nvx::PrinterOutput(nvx::kPrinterOpen, out, q);
    nvx::SerDevIO(mode, number, work);
    nvx::PrinterOutput(nvx::kPrinterClose, "", q);
    EXPECT_EQ(platform::ReadWholeFile(out).value_or("").size(), size);
}

}  // namespace
