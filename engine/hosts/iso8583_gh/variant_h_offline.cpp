// Variant H approves some transactions without the host and sends them
// later: an approved-offline transaction is appended to the offline file,
// and after a suitable online reply or during settlement the file is read
// back record by record and each record is sent with its stored message.
// The file belongs to the installation: one program at a time sends it
// (its claim), and once the run has reached the file's end the records it
// read are taken out of it, each where it stands, so that a run cut short
// loses nothing and a sale another program appended meanwhile stays to be
// sent.
#include <memory>

#include "core/amounts.h"
#include "core/answer_table.h"
#include "core/card_range_table.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/kept_copies.h"
#include "hosts/iso8583_gh/neighbour_services.h"
#include "hosts/iso8583_gh/variant_h.h"
#include "platform/files.h"
#include "setup/iso8583_codec.h"
#include "setup/setup.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace hv {

namespace {

constexpr int32_t kParkRequest = 200;
constexpr int32_t kTakeBack = 201;
constexpr int32_t kClosing = -1;
constexpr int32_t kOpenMark = 1;
inline constexpr const char* kTagOffline = "OFFLINE";
inline constexpr const char* kTagAbort = "OFFLINEABORT";
inline constexpr const char* kTagSave = "OFFLINESAVE";

// The offline file's own cursor.
struct OfflineCursor {
    std::unique_ptr<BatchFileReader> reader;
    bool fetched = false;
    // The records read in this run, each its lines as the file holds them.
    std::vector<std::vector<std::string>> read;
    void reset() { *this = OfflineCursor{}; }
};

OfflineCursor& Cursor() {
    static OfflineCursor c;
    return c;
}

void ResetCursor() { Cursor().reset(); }
NVX_REGISTER_RESET(ResetCursor);

// Takes back the request parked under tag; false when none was parked.
bool TakeBack(const char* tag) {
    Text t = tag;
    int32_t mode = kTakeBack;
    SaveRequestContext(t, mode);
    return t == tag;
}

void Park(const char* tag) {
    Text t = tag;
    int32_t mode = kParkRequest;
    SaveRequestContext(t, mode);
}

void Close(OfflineCursor& cur, int32_t& file) {
    cur.reader.reset();
    cur.read.clear();
    file = 0;
    gh::Release(gh::kOfflineRunClaim);
}

}  // namespace

void OfflineStore(const Text& name, int32_t& file, int32_t& countOrMode, Text& result,
                  Text& reply) {
    OfflineCursor& cur = Cursor();
    if (file == 0) {
        const Text path = BatchDataPath(name);
        // Another program sends the file now: its records are its run's.
        if (!gh::Claim(gh::kOfflineRunClaim)) {
            WriteLog("Offline file sent by another program: " + path);
            return;
        }
        std::string why;
        if (!gh::FileMayBeUsed(path, why)) {
            gh::Release(gh::kOfflineRunClaim);
            return;
        }
        if (!platform::FindFileNoCase(path)) AppendWholeLines(path, Text());
        cur.reader = std::make_unique<BatchFileReader>(name);
        cur.fetched = false;
        file = kOpenMark;
        Park(kTagOffline);
        return;
    }
    if (countOrMode == kClosing) {
        if (TakeBack(kTagSave)) {
            int32_t extension = kRecordTwoLines;
            AppendBatchRecord(name, extension);
            reply = ProcFetch(ResponseText);
        } else if (TakeBack(kTagAbort)) {
            reply = ProcFetch(ResponseText);
        }
        ProcStoreNum(0, EscTimeoutClass);
        Close(cur, file);
        TakeBack(kTagOffline);
        return;
    }
    BatchValues values;
    cur.fetched = false;
    if (cur.reader && cur.reader->Next(values, true)) {
        StoreBatchValues(values, kRecordTwoLines);
        cur.read.push_back(cur.reader->LastLines());
        cur.fetched = true;
    } else {
        TakeBack(kTagAbort);
        if (TakeBack(kTagSave)) {
            cur.fetched = true;
        } else {
            // The end is reached: what this run read goes, what was
            // appended since stays for the next run.
            int32_t remaining = countOrMode;
            gh::RemoveSentOfflineRecords(cur.read, remaining);
            Close(cur, file);
            countOrMode = remaining;
            TakeBack(kTagOffline);
        }
    }
    if (!cur.fetched) return;
    LogRequestMasked(0);
    Text account = GetField(ProcFetchNum(AccountField));
    int32_t merchant = ProcFetchNum(MerchantIndex);
    int32_t status = -1;
    BinTableLookup(account, merchant, status);
    ProcStoreNum(merchant, MerchantIndex);
    ProcStore("0", gh::FloorSlot(merchant));
    reply = ProcFetch(ResponseText);
    State().offlineMessage = reply;
    result = TxCodeMapping(merchant, 0);
}

void SimulatedReply(HCall& c) {
    HState& st = State();
    Text reply = c.record;
    if (TextLength(reply) > 32 && reply[0] != '0' && reply[0] != '1')
        reply = gh::Convert(c.merchant, reply, kIsoFromWire);
    Text type = c.Field(reply, 0);
    if (TextLength(type) >= 3) SetCharAt(type, 3, CharCodeAt(type, 3) + 1);
    gh::PutType(c.merchant, reply, type);
    Text code = "00";
    bool storeOffline = false;
    if (c.txnType != TxnKind::None && !c.network) {
        if (c.authOK != 0) {
            // The approval code of a local approval: the sequence digits
            // when it is an offline approval or a kept reversal is sent,
            // else the first six characters of the answer text.
            const Text answer = ProcFetch(nvx::AnswerText);
            const bool offlineText = FindText(answer, MessageText(56)) > 0;
            const Text approval = offlineText || st.reversalPending != 0
                                      ? "9" + RightText(c.sequence, 5)
                                      : TrimRightText(LeftText(answer, 6));
            gh::Put(c.merchant, reply, 59, approval);
            storeOffline = LeftText(c.Field(reply, 3), 2) == "88";
        } else {
            code = "02";
            gh::Put(c.merchant, reply, 44, ProcFetch(nvx::AnswerText));
        }
    }
    gh::Put(c.merchant, reply, 39, code);
    if (storeOffline && !c.OfflineOpen()) {
        ProcStore(reply, ResponseText);
        ProcStore("A", TxnStatus);
        ++st.offlineCount;
        if (st.reversalPending == 0 &&
            (c.txnType == TxnKind::Sale || c.txnType == TxnKind::C7Group ||
             c.txnType == TxnKind::Return)) {
            int32_t mode = -1;
            int32_t classOut = 0;
            int32_t entry = c.merchant;
            ReversalCopyStore(mode, classOut, entry, 0);
        } else {
            ProcStore("C2", RequestText);
        }
        int32_t extension = kRecordTwoLines;
        AppendBatchRecord(c.offlineName, extension);
    }
    if (TextLength(reply) > 32 && ProcFetchNum(ProgramChar) == 'C')
        reply = gh::Convert(c.merchant, reply, kIsoToWire);
    c.result = reply;
    ProcStoreNum(kWholeSimulatedReply, ResultStatus);
}

void OfflineEnd(HCall& c) {
    HState& st = State();
    const bool runWasOpen = c.OfflineOpen();
    if (c.OfflineOpen()) {
        int32_t mode = kClosing;
        Text result, reply;
        OfflineStore(c.offlineName, st.offlineFile, mode, result, reply);
        ProcStore(reply, ResponseText);
        st.offlineFile = 0;
        if (c.settleFlag == 0) {
            const int32_t approved = IsApproval(c.Field(reply, 39)) ? -1 : 0;
            ProcStoreNum(approved, AuthOK);
            ProcStoreNum(approved, AuthorizeOKStore);
        }
        if (st.sequenceAdvancePending != 0) {
            const Text name = Text(ProcFetchNum(OperatingMode) != 0 ? "O" : "F") + Letter(c);
            Text number = name;
            Text second;
            SeqNumberFile(number, second, -1);
            st.sequenceAdvancePending = 0;
        }
    }
    // The request that started the run was answered before it began; one
    // that ends here unanswered (the clerk's cancel) keeps its copy.
    if (runWasOpen) DropReversalCopyOfRequest();
}

void FloorLimitUpdate(HCall& c) {
    HState& st = State();
    const int32_t slot = gh::FloorSlot(c.merchant);
    if (st.reversalPending != 0 || c.OfflineOpen() ||
        (st.countLimit != 0 && st.offlineCount >= st.countLimit &&
         c.txnType != TxnKind::VoidOrForce)) {
        ProcStore("0", slot);
    } else if (c.txnType == TxnKind::VoidOrForce && gh::IsMessage(c.reply) && c.settleFlag == 0) {
        const Text processing = LeftText(c.Field(c.reply, 3), 2);
        const Text amount = c.Field(c.reply, 4);
        const Text floor = ProcFetch(slot);
        if (processing == "88" && CompareAmounts(amount, floor) > 0) {
            ProcStore(AddNumText(amount, "1"), slot);
        } else if ((processing == "00" || processing == "01") &&
                   CompareAmounts(amount, floor) <= 0) {
            ProcStore("0", slot);
        }
    }
    c.result = "0";
    ProcStore("0", ResultStatus);
}

void SettlementStep(HCall& c) {
    HState& st = State();
    c.result = "1";
    if (ProcFetchNum(SettleTextEmpty) != 0) {
        if (TextToNum(c.settleStep) != 0) {
            Text result, reply;
            if (!c.OfflineOpen()) {
                OfflineStore(c.offlineName, st.offlineFile, st.offlineCount, result, reply);
                st.offlineSendCount = 0;
            }
            if (c.OfflineOpen()) {
                OfflineStore(c.offlineName, st.offlineFile, st.offlineCount, result, reply);
                if (c.OfflineOpen())
                    ++st.offlineSendCount;
                else
                    ProcStore(Text(), ResponseText);
            }
        }
        if (!c.OfflineOpen()) {
            c.record = ProcFetch(SettleHeader);
            c.settleStep = "0";
            st.settlementRun = 0;
        }
    } else if (ProcFetchNum(SettleRecordNo) < 0) {
        ProcStoreNum(0, SettleRecordNo);
    }
}

}  // namespace hv

void Proc80() {
    if (ProcFetchNum(PaymentType) != Payment::Check) {
        IsoHostH();
        return;
    }
    Text result;
    if (ProcFetchNum(OpCode) == ModuleOp::ApprovalCheck)
        result = NumToText(LeftText(ProcFetch(ResponseText), 1) == "-" ? -1 : 0);
    ProcStore(result, ResultText);
}

NVX_REGISTER_PROCESSOR('z', Proc80);

}  // namespace nvx
