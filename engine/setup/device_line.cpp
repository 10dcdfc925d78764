/*
 * Turns the request text and numbered request fields into stored settings for ports, modem, PIN
 * pad, serial device, time-outs, printers and console characters. ReadDeviceLine first decides
 * whether the line applies, then works through its values, reading them from slots and writing the
 * results back to slots. One port counter runs through the whole pass: SetupPortLink raises it for
 * each port in use and SerDevIO receives it afterwards, so the order of those calls fixes the port
 * indexes. Time-outs go through SecondsToTicks before they are stored.
 */
#include <filesystem>

#include "comms/comms.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/port_setting.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "setup/setup.h"

namespace nvx {
namespace {

// Value 0 has a slot of its own; the rest are numbered from 1, so Value(3) reads RequestField0 +
// 2.
std::string Value(int v) { return v == 0 ? ProcFetch(RequestText) : ProcFetch(RequestField0 + v - 1); }
// The longest time-out a setting may ask for: a day. Its ticks, and twice
// them, stay well inside the engine's 32-bit tick counts.
constexpr int64_t kLongestTimeoutSeconds = 86400;
constexpr int32_t kDeviceLine = 10;

// A time-out setting in seconds as ticks of 1/18.2 s. The value is range-
// checked before it is converted: one outside 0 to a day is logged with its
// line and value and taken as the nearest end of that range.
int32_t SecondsToTicks(const std::string& t, int32_t valueNo) {
    const std::string s = TrimLeftText(TrimRightText(t));
    size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    const bool negative = at == 1 && s[0] == '-';
    int64_t seconds = 0;
    bool over = false;
    // Reading stops at the first character that is not a digit, so "2.5" gives 2 and an empty text
    // gives 0. Leaving the loop as soon as the limit is passed keeps a long row of digits from
    // overflowing the sum.
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
        seconds = seconds * 10 + (s[at] - '0');
        if (seconds > kLongestTimeoutSeconds) {
            over = true;
            break;
        }
    }
    if (negative && seconds > 0) {
        WriteLog("settings " + ProcFetch(CurrentSetFile) + " line " + std::to_string(kDeviceLine) +
                 " value " + std::to_string(valueNo) +
                 ": time-out below 0 seconds, 0 taken: " + LeftText(s, 20));
        return 0;
    }
    if (over) {
        WriteLog("settings " + ProcFetch(CurrentSetFile) + " line " + std::to_string(kDeviceLine) +
                 " value " + std::to_string(valueNo) + ": time-out above " +
                 std::to_string(kLongestTimeoutSeconds) + " seconds, " +
                 std::to_string(kLongestTimeoutSeconds) + " taken: " + LeftText(s, 20));
        seconds = kLongestTimeoutSeconds;
    }
    // Multiplying before dividing keeps the tenths of 18.2 in whole numbers, and the remainder is
    // dropped: 3 seconds give 546 / 10 = 54 ticks, a full day 1572480.
    return static_cast<int32_t>(seconds * 182 / 10);
}
std::string WithoutColon(std::string t) {
    if (!t.empty() && t.back() == ':') t.pop_back();
    return t;
}

}  // namespace

// Rewrites portText in place, which the caller then stores: "COM3" becomes "3". An empty text or
// "0" means no port, giving index 0 and leaving the counter alone, so unused ports take no number.
void SetupPortLink(std::string& portText, int32_t& counter, int32_t& portIndex, int32_t& value,
                   int32_t /*mode*/) {
    if (UpperText(LeftText(portText, 4)) == "TAPI") SetTapiMode(true);
    if (UpperText(LeftText(portText, 3)) == "COM") portText = MidTextFrom(portText, 4);
    bool set = TextLength(portText) > 1 || (TextLength(portText) == 1 && portText[0] > '0');
    if (!set) {
        portIndex = 0;
        value = 0;
        return;
    }
    ++counter;
    int active = counter;
    // The port is made active before its text is parsed, since ParsePortSetting is given no port
    // index.
    SetActivePort(active);
    portIndex = counter;
    value = counter;
    // The port opening code reads the hardware text of the setting.
    int32_t unused = 0;
    ParsePortSetting(portText, unused);
}

void ReadDeviceLine(int32_t& fileState, int32_t& mode, int32_t& overrideRead) {
    const std::string yes = ProcFetch(YesLetter);
    const std::string no = ProcFetch(NoLetter);
    std::string ports = Value(0);
    bool forced = UpperText(LeftText(ports, 5)) == "FORCE";
    std::string prefix4 = LeftText(ProcFetch(FilePrefix), 4);
    bool firstMerchant = mode == 0 && FindText(UpperText(ProcFetch(MainSetFile)), UpperText(prefix4) + "0001") > 0;
    // Without the FORCE prefix, any one of these conditions leaves every setting as it stands. The
    // prefix overrides all three and is cut off before the ports are read.
    if (!forced && (overrideRead != 0 || fileState == 1 || firstMerchant)) return;
    if (forced) ports = TrimLeftText(MidTextFrom(ports, 6));

    int32_t counter = 0;
    // A port text equal to message 708 skips everything down to the time-outs; the printer,
    // confirmation and console values below are still applied.
    if (ports != MessageText(708)) {
        int32_t listFlag = 0;
        if (LeftText(ports, 4) == MessageText(729)) {
            listFlag = -1;
            ports = MidTextFrom(ports, 5);
        }
        // With the file exchange flag set, the host port slots keep their contents and the counter
        // stays 0, so the further port would get index 1.
        if (ProcFetchNum(FileExchangeFlag) != 0) {
            listFlag = 0;
        } else {
            if (ProcFetchNum(ReloadSetupSwitch) == 0) listFlag = 0;
            // Both host port slots are written even if only one port is given. "COM1|COM2" has its
            // bar at 5 and stores "1" and "2"; "COM1" alone stores "1" and an empty text.
            for (int k = 0; k < 2; ++k) {
                std::string port;
                if (!ports.empty()) {
                    int32_t bar = FindText(ports, "|");
                    port = bar > 0 ? LeftText(ports, bar - 1) : ports;
                    ports = bar > 0 ? MidTextFrom(ports, bar + 1) : std::string();
                }
                int32_t index = 0;
                int32_t val = 0;
                SetupPortLink(port, counter, index, val, mode);
                ProcStore(port, HostPort1 + k);
            }
        }
        ProcStoreNum(listFlag, PortListFlag);
        std::string modem = Value(1);
        for (int n = 0; n < 1; ++n) {
            int32_t a = FindText(modem, "''");
            if (a > 0) modem = LeftText(modem, a - 1) + "\"" + MidTextFrom(modem, a + 2);
        }
        ProcStore(modem, ModemCommand);
        ProcStoreNum(Value(2) != no && ProcFetchNum(FileExchangeFlag) == 0 ? -1 : 0, PreDialFlag);
        ProcStoreNum(SecondsToTicks(Value(3), 3), HostTimeout);

        std::string further = Value(10);
        int32_t furtherIndex = 0;
        int32_t furtherValue = 0;
        // Shares the counter with the host ports: after two used host ports this one gets index 3.
        SetupPortLink(further, counter, furtherIndex, furtherValue, mode);
        ProcStore(further, FurtherPort);
        ProcStoreNum(furtherIndex, FurtherPortIndex);
        ProcStoreNum(furtherIndex, FurtherPortIndex2);
        int32_t pinPad = 0;
        if (furtherIndex != 0) {
            int32_t p = FindText("YxLBSDA", Value(11));
            // The position less 2 is the code: Y gives -1, x 0, L 1, B 2, S 3, D 4 and A 5. A
            // letter not found gives 0, the same as x.
            pinPad = p == 0 ? 0 : p - 2;
        }
        ProcStoreNum(pinPad, PinPadSetting);
        ProcStore(Value(11), PinPadRaw);
        if (mode != 0) {
            int32_t pm = 0;
            if (furtherIndex != 0) {
                // Codes 0, -1 and 4 become -1, 3 becomes 1, and 1, 2 and 5 pass unchanged. Without
                // a further port the mode is 0.
                if (pinPad == 0 || pinPad == -1 || pinPad == 4) pm = -1;
                else if (pinPad == 3) pm = 1;
                else pm = pinPad;
            }
            ProcStoreNum(pm, PinPadMode);
        }
        // The auxiliary device's driver takes value 13 as its port and gives
        // it the next port index; at a start the device is then opened,
        // woken and sent its start sequence.
        int32_t auxIndex = -1;
        std::string modeText = NumToText(mode);
        // Must follow the host and further ports, because the counter passed here already includes
        // them.
        SerDevIO(auxIndex, counter, modeText);
        int32_t devType = TextToNum(Value(14));
        if (auxIndex == 0 && devType != 4) devType = -1;
        ProcStoreNum(devType, SerDevType);
        if (mode != 0 && auxIndex != -1) {
            for (int32_t step : {2, 1}) {
                int32_t port = 0;
                std::string none;
                SerDevIO(step, port, none);
            }
        }

        // Value 15 holds up to three parts parted by blanks: first time-out, second time-out,
        // directory. "3 10 data" gives 54 ticks, 182 ticks and "data".
        std::string timeouts = TrimLeftText(Value(15));
        int32_t blank = FindText(timeouts, " ");
        std::string first = blank > 0 ? LeftText(timeouts, blank - 1) : timeouts;
        if (blank > 0) {
            std::string rest = MidTextFrom(timeouts, blank + 1);
            int32_t blank2 = FindText(rest, " ");
            std::string second = blank2 > 0 ? LeftText(rest, blank2 - 1) : rest;
            ProcStoreNum(SecondsToTicks(second, 15), SecondTimeout);
            // A directory already stored is kept. A new one is stored only if it could be created
            // or already exists, which the error code tells and the return value would not.
            if (blank2 > 0 && ProcFetch(RequestDir).empty()) {
                std::string dir = TrimRightText(MidTextFrom(rest, blank2 + 1));
                ResolveDataPath(dir, 1, kBaseProgramDir);
                std::error_code ec;
                std::filesystem::create_directories(dir, ec);
                if (!ec) ProcStore(dir, RequestDir);
            }
        }
        int32_t t1 = SecondsToTicks(first, 15);
        // A first time-out of 0 ticks, whether empty, zero or negative in the setting, becomes 55
        // ticks, about 3 seconds. The second time-out has no such default.
        ProcStoreNum(t1 == 0 ? 55 : t1, FirstTimeout);
    }
    ProcStore(WithoutColon(Value(4)), ReceiptPrinterName);
    ProcStore(WithoutColon(Value(5)), SecondPrinterName);
    ProcStoreNum(FindText(no + "BS", Value(6)), ReceiptLayout);
    ProcStoreNum(TextToNum(Value(7)), ReceiptCopies);
    std::string printer = Value(8);
    // A single character above "9" is stored as its character code, so "A" becomes "65"; digits
    // and longer texts stay as given.
    if (TextLength(printer) == 1 && printer[0] > '9') printer = NumToText(CharCodeAt(printer, 1));
    ProcStore(printer, PrinterType);
    int32_t p12 = FindText(yes + no + "B", Value(12));
    // With one-letter yes and no texts, yes gives -1, no 0 and B 1; an unknown value counts as
    // yes. A no is raised to 1 when PurchaseCardLevel is 1.
    int32_t confirm = p12 == 0 ? -1 : p12 - 2;
    if (confirm == 0 && ProcFetchNum(PurchaseCardLevel) == 1) confirm = 1;
    ProcStoreNum(confirm, EntryConfirm);
    if (mode == -1) {
        int32_t fill = TextToNum(Value(19));
        if (fill == 0) fill = ProcFetchNum(SwitchCAbsent) == 0 ? 46 : 177;
        ProcStore(RepeatChar(1, fill), FrameChar);
        int32_t blankChar = TextToNum(Value(20));
        // The default depends on the fill just settled, so the fill must come first: 46 or 177,
        // set or defaulted, gives 32, and any other fill gives 176.
        if (blankChar == 0) blankChar = (fill == 46 || fill == 177) ? 32 : 176;
        ProcStore(RepeatChar(1, blankChar), ConsoleBlankChar);
    }
}

}  // namespace nvx
