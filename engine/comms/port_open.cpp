// Selecting and opening a port from its hardware text: a TCP link, a
// secured link, or a serial line with its settings. There is no secured
// transport yet, so opening a secured link fails with the link error text
// instead of reporting a connection that does not exist.
#include "comms/comms.h"
#include "comms/link_log.h"
#include "comms/session_state.h"
#include "core/clock_services.h"
#include "core/comms_trace.h"
#include "core/engine_reset.h"
#include "core/runtime_error.h"
#include "core/text_services.h"

namespace nvx {

namespace {
struct PortOpenState {
    int32_t lastPort = 0;
    bool ssl = false;
    int32_t parityDigit = 0;
    int32_t ioBase = 0;
    int32_t irq = 0;
    std::string failedStep;
    void reset() { *this = PortOpenState{}; }
};
PortOpenState& State() {
    static PortOpenState s;
    return s;
}
void ResetPortOpen() { State().reset(); }
NVX_REGISTER_RESET(ResetPortOpen);
}  // namespace

bool SslLinkActive() { return State().ssl; }
int32_t LastParityDigit() { return State().parityDigit; }

void OpenActivePort(int32_t& port, int32_t& baud, std::string& parity, int32_t& status,
                    const std::string& hardwareText, int32_t& redialLimit) {
    PortOpenState& st = State();
    int p = port;
    SetActivePort(p);
    if (port != st.lastPort) {
        st.lastPort = port;
        SessionTraceText("ActivePort:", NumToText(port), TraceLine);
    }
    std::string up = UpperText(hardwareText);
    bool tcp = up.find("TCP") != std::string::npos;
    st.ssl = !tcp && up.find("SSL") != std::string::npos;
    SetTcpLinkActive(tcp);
    if (status == -1) return;

    st.ioBase = TextToNum(MidTextFrom(hardwareText, 4));
    st.irq = CharCodeAt(hardwareText, 1);
    redialLimit = CharCodeAt(hardwareText, 2);
    st.parityDigit = CharCodeAt(hardwareText, 3);
    if (st.parityDigit == '1') parity = "N";
    if (st.parityDigit == '2') parity = "E";
    if (st.parityDigit == '3') parity = "O";
    int32_t lineBaud = baud < 0 ? baud + 65536 : baud;
    lineBaud &= 0xFFFF;

    if (status >= 0) {
        SessionTraceText("Port Open ", "ADD:" + HexText(st.ioBase) + " IRQ:" + NumToText(st.irq) +
                                           " Baud:" + RealToText(lineBaud) + " Pty:" + parity +
                                           NumToText(port),
                         TraceLine);
    }
    if (tcp) {
        int result = status;
        TcpOpen(p, hardwareText, result);
        status = result;
    } else if (st.ssl) {
        // Nothing would carry the data: report the port as not opened (the
        // link error code of a port that cannot be opened). A caller that
        // asked for no error check (-2) keeps its status.
        st.failedStep = "SSL";
        ShowComError(0, -1, 0);
        if (status != -2) {
            status = -1;
            SessionTraceText(st.failedStep + " error:", NumToText(status), TraceLine);
        }
    } else {
        closecom();
        int io = st.ioBase;
        opencomx(io);
        if (status != -2) {
            status = TakeErrorCode();
            if (status != 0) {
                st.failedStep = "PortOpen";
            } else {
                ComSettings cs;
                cs.baud = lineBaud;
                cs.parity = parity.empty() ? "N" : parity.substr(0, 1);
                cs.dataBits = UpperText(parity) == "N" ? 8 : 7;
                setcom(cs);
                status = TakeErrorCode();
                if (status != 0) st.failedStep = "SetCom";
            }
            if (status != 0) SessionTraceText(st.failedStep + " error:", NumToText(status), TraceLine);
        }
    }
    baud = lineBaud;
}

}  // namespace nvx
