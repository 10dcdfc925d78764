// Module "Y"'s parameter download (new phone numbers and header text that the
// host offers behind an answer), the framing of a sent message and the small
// operations the send program, the host exchange and the batch operations ask.
#include "comms/comms.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "hosts/fieldsep_a/proc47.h"
#include "hosts/fieldsep_a/proc47_reply_router.h"
#include "hosts/shared/amount_widths.h"

namespace nvx::fsy {

namespace {

constexpr int32_t kMerchantEntries = 6;
constexpr int32_t kHeaderSection = 4;
// A downloaded field shorter than this is no number and no header text.
constexpr int32_t kShortestField = 7;
// The longest number and header text the setup keeps from the host.
constexpr int32_t kLongestPhone = 30;
constexpr int32_t kHeaderLength = 12;

// Every merchant's section-4 item that equals old becomes v.
void ReplaceHeaderItems(const Text& old, const Text& v) {
    for (int32_t k = 0; k < kMerchantEntries; ++k) {
        if (KeyedText(kHeaderSection, k) != old) continue;
        ProcStore(v, ResultText);
        KeyedText(-kHeaderSection, k);
    }
}

// Phone numbers of kind i: the current merchant's dialling prefix and
// suffix stay around the downloaded number, and every entry that dialled the
// same number as the current merchant dials the new one.
void ReplacePhoneNumbers(int32_t merchant, int32_t kind, Text v) {
    const Text current = SetupTextTableB(merchant, kind, 0);
    Text t = current;
    int32_t cut = FindText(t, ",");
    if (cut == 0) cut = FindText(t, "W");
    if (cut > 0) {
        v = LeftText(t, cut) + v;
        t = MidTextFrom(t, cut + 1);
    }
    v += MidTextFrom(t, 12);
    for (int32_t a = 0; a < kMerchantEntries; ++a) {
        for (int32_t b = 0; b < 2; ++b) {
            if (SetupTextTableB(a, kind, b) != current) continue;
            ProcStore(v, ResultText);
            SetupTextTableB(-a - 1, kind, b);
        }
    }
}

}  // namespace

void ParameterDownloadOp(YCall& call) {
    YModuleState& state = YState();
    if (ProcFetchNum(SettleFlag) == 0 && MidText(call.response, 4, 2) == "18") {
        state.downloadMode = -1;
        const Text m = call.header + "960" + Text(1, kEtx);
        call.result = "~" + Text(1, kStx) + m + RepeatChar(1, TextLrc(m));
        return;
    }
    if (!(ProcFetchNum(OperatingMode) == 0 && TextLength(call.response) > 10 &&
          state.downloadMode == -1))
        return;
    Text rest = MidTextFrom(call.response, 11);
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t p = FindText(rest, Text(1, kFs));
        if (p > kShortestField) {
            const Text v = TrimLeftText(TrimRightText(LeftText(rest, p - 1)));
            const bool ok = i == 2 ? DownloadValueOk(v, kHeaderLength, DownloadKind::Text)
                                   : DownloadValueOk(v, kLongestPhone, DownloadKind::Phone);
            LogDownloadedValue(i == 2 ? Text("header") : "phone " + NumToText(i),
                               i == 2 ? KeyedText(kHeaderSection, call.merchant)
                                      : SetupTextTableB(call.merchant, i, 0),
                               v, ok);
            if (!ok) {
                // Refused: the setup keeps what it had.
            } else if (i == 2) {
                const Text old = KeyedText(kHeaderSection, call.merchant);
                SetMidText(call.header, 3, 12, v);
                ProcStore(call.header, MessageHeader);
                ReplaceHeaderItems(old, v);
            } else {
                ReplacePhoneNumbers(call.merchant, i, v);
            }
        }
        rest = MidTextFrom(rest, p + 1);
    }
    ProcStore(rest, ResponseText);
    call.result = "1";
}

void FramingOp(YCall& call) {
    YState().downloadMode = 0;
    if (call.xLayout) {
        call.record = call.header + call.record;
        call.result = "-0";
    } else {
        call.result = "-1";
    }
}

void SmallOp(YCall& call) {
    switch (call.op) {
        case ModuleOp::BatchOperation:
            call.result = "998";
            break;
        case ModuleOp::ExchangeStep25:
            call.result = LeftText(call.header, 12);
            break;
        case ModuleOp::ExchangeStep26:
            call.result = LeftText(call.response, 12);
            break;
        case ModuleOp::ExchangePreparation:
            if (ProcFetchNum(HostCloseMode) >= 2 && ProcFetchNum(SettleFlag) == 0 &&
                ProcFetchNum(KeepLineOpenFlag) != 0)
                ProcStoreNum(1, CaptureJoinFlag);
            break;
        case ModuleOp::LinkParameters:
            if (call.xLayout) ProcStoreNum(0, SessionReusedLineWait);
            break;
        case ModuleOp::LocalDecision:
            // A request whose amount does not fit its field goes nowhere.
            call.result = hostrec::WideRequestRefusal();
            if (call.xLayout) {
                // The X layout goes unframed both ways (exit code 19); the
                // send program then takes the record as it stands and never
                // asks for the framing, so the header joins the record here,
                // or the host would get a message without it.
                ProcStoreNum(LinkRequest::SendAsIsWithParameters, LinkExitCode);
                YState().downloadMode = 0;
                call.record = call.header + call.record;
            }
            break;
        default:
            break;
    }
}

}  // namespace nvx::fsy
