// The setup download of processor module "o" (also "!" and "*"), program
// "D" of the main loop (`ParameterDownload`): the send program asks the host for
// the next part, each answer's groups (one code character, a body, "~")
// go into the setup of the merchant entries on processor code Q, and the
// answer whose last character is "*" ends the download. A host that never
// sends the last part is followed a bounded number of answers.
#include <string>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "hosts/fieldsep_a/proc47_reply_router.h"
#include "hosts/fs_header48/proc69.h"

namespace nvx {
namespace proc69 {
namespace {

inline constexpr const char* kSendThenRead = "C DQ";
inline constexpr const char* kEndDownload = "CE";
constexpr int32_t kMerchantEntries = 12;
constexpr int32_t kDownloadCode = 'Q';
constexpr int32_t kLongestPhone = 30;
constexpr int32_t kLongestText = 40;
constexpr int32_t kSetupSection = 2;

struct DownloadState {
    int32_t savedLineFlag = 0;
    int32_t answers = 0;
    void reset() { *this = DownloadState(); }
};

DownloadState& Download() {
    static DownloadState state;
    return state;
}

void ResetDownload() { Download().reset(); }
NVX_REGISTER_RESET(ResetDownload);

bool Selected(int32_t entry, int32_t selector) {
    return ProcFetchNum((selector == 0 ? MerchantProcessor : MerchantProcessor2) + entry) == kDownloadCode;
}

bool Taken(const std::string& item, const std::string& old, const std::string& v, int32_t longest,
           fsy::DownloadKind kind) {
    const bool ok = fsy::DownloadValueOk(v, longest, kind);
    fsy::LogDownloadedValue(item, old, v, ok);
    return ok;
}

void Phone(int32_t code, const std::string& body) {
    const std::string number = MidText(body, 2, TextLength(body) - 2);
    const std::string speedChar = MidText(body, 4, 1);
    const int32_t speed = speedChar == "0" ? 300 : speedChar == "1" ? 1200 : speedChar == "2" ? 2400 : 0;
    for (int32_t i = 0; i < kMerchantEntries; ++i) {
        for (int32_t selector = 0; selector < 2; ++selector) {
            if (!Selected(i, selector)) continue;
            if (!Taken("phone " + std::string(1, static_cast<char>(code)), SetupTextTableB(i, selector, 0), number,
                       kLongestPhone, fsy::DownloadKind::Phone))
                continue;
            ProcStore(number, ResultText);
            SetupTextTableB(-i - 1, selector, 0);
            if (speed != 0) {
                ProcStoreNum(speed, ResultText);
                SmallIntTable(-i - 1, selector, 0);
            }
        }
    }
}

// Characters from..from+width-1 of the setup item of every entry whose
// first processor code is Q become the body, filled with fill or cut.
void SetupPiece(const std::string& body, int32_t from, int32_t width, char fill) {
    const std::string v = LeftText(body + std::string(static_cast<size_t>(width), fill), width);
    for (int32_t i = 0; i < kMerchantEntries; ++i) {
        if (!Selected(i, 0)) continue;
        std::string item = KeyedText(kSetupSection, i);
        if (!Taken("setup item " + std::to_string(i), MidText(item, from, width), v, width, fsy::DownloadKind::Text))
            continue;
        if (TextLength(item) < from + width - 1) item += std::string(static_cast<size_t>(from + width - 1 - TextLength(item)), ' ');
        SetMidText(item, from, width, v);
        ProcStore(item, ResultText);
        KeyedText(-kSetupSection, i);
    }
}

void SlotValue(const std::string& item, int32_t slot, const std::string& v) {
    if (Taken(item, ProcFetch(slot), v, kLongestText, fsy::DownloadKind::Text)) ProcStore(v, slot);
}

void FileGroups(const std::string& reply) {
    std::string rest = MidTextFrom(reply, 2);
    while (!rest.empty()) {
        const char code = rest[0];
        const int32_t tilde = FindText(rest, "~");
        const int32_t end = tilde > 0 ? tilde : TextLength(rest) + 1;
        const std::string body = MidText(rest, 2, end - 2);
        rest = tilde > 0 ? MidTextFrom(rest, tilde + 1) : std::string();
        if (code >= '0' && code <= '9') Phone(code, body);
        else if (code == 'A') SetupPiece(body, 1, 6, '1');
        else if (code == 'g') SetupPiece(body, 7, 16, '0');
        else if (code == 'a') SlotValue("merchant id", MerchantId, body);
        else if (code == 'b') SlotValue("value b", AddressLine, body);
    }
}

void End(const std::string& queue) {
    ProcStoreNum(Download().savedLineFlag, OfflineMode);
    ProcStore(std::string(kEndDownload) + queue, PGMS);
}

}  // namespace
}  // namespace proc69

void Proc69ReplyRouter() {
    using namespace proc69;
    DownloadState& st = Download();
    const std::string queue = ProcFetch(PGMS);
    if (ProcFetchNum(ProgramOption) != 'Q') {
        st.savedLineFlag = ProcFetchNum(OfflineMode);
        st.answers = 0;
        ProcStoreNum(-1, OfflineMode);
        ProcStoreNum(LinkRequest::NewMessage, LinkExitCode);
        ProcStore(std::string(kSendThenRead) + queue, PGMS);
        return;
    }
    int32_t c = -1;
    ClassifyEscTimeout(c);
    if (ProcFetchNum(LinkOutcome) == 0 || c != 0) {
        ProcStoreNum(0, LinkOutcome);
        End(queue);
        return;
    }
    // The groups are named by letters of both cases ("a" and "A" differ):
    // they are read as the host wrote them.
    const std::string reply = ReplyWithItsCase(ProcFetch(ResponseText));
    FileGroups(reply);
    ProcStore(std::string(), HostRecord);
    ++st.answers;
    if (RightText(reply, 1) == "*") {
        WriteSetupRecordFile();
        End(queue);
    } else if (st.answers >= kDownloadAnswerLimit) {
        // The host keeps sending parts: what came so far is kept.
        WriteLog("Setup download stopped after " + std::to_string(st.answers) + " answers without its last part");
        WriteSetupRecordFile();
        End(queue);
    } else {
        ProcStore(std::string(kSendThenRead) + queue, PGMS);
    }
}

}  // namespace nvx
