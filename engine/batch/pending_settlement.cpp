// The record of a settlement message that has gone out (or is about to) and
// whose batch is not yet closed out. It is written whole beside the batch and
// flushed before the message leaves, so that a process killed at any moment
// between the message and the close-out leaves it behind: the next process
// then knows the host may hold the batch already and repeats the message
// instead of settling the batch anew.

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "batch/settlement.h"
#include "batch/settlement_internal.h"
#include "batchfile/batch_door.h"
#include "core/engine_log.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/regular_file_stream.h"

namespace nvx {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordTag = "NVX SETTLEMENT SENT";
// A record is a few short lines; anything longer is no record of ours.
constexpr std::streamsize kMostRecordBytes = 4096;

SettlementMomentHook gMomentHook = nullptr;

bool Printable(const std::string& t) {
    for (unsigned char c : t)
        if (c < 32 || c > 126) return false;
    return true;
}

}  // namespace

std::string PendingSettlementPath(const std::string& stemPath) { return stemPath + ".SPR"; }

std::string SettlementStemPath(int32_t merchantIndex) {
    const std::string letter = MidText(ProcFetch(MerchantLetters), merchantIndex + 1, 1);
    const std::string base = ProcFetch(BatchBase);
    if (letter.empty() || letter == " " || base.empty()) return std::string();
    return settle::DataFile(base + letter);
}

PendingRead ReadPendingSettlement(const std::string& stemPath, PendingSettlement& out) {
    const std::string path = PendingSettlementPath(stemPath);
    std::error_code ec;
    if (!fs::exists(path, ec)) return PendingRead::None;
    platform::InFile in(path, std::ios::binary);
    std::string text(static_cast<size_t>(kMostRecordBytes), '\0');
    in.read(text.data(), kMostRecordBytes);
    text.resize(static_cast<size_t>(in.gcount()));
    std::istringstream lines(text);
    std::string tag, state;
    PendingSettlement r;
    const bool whole =
        std::getline(lines, tag) && tag == kRecordTag && std::getline(lines, state) &&
        state.size() == 1 && std::string("SAD").find(state[0]) != std::string::npos &&
        std::getline(lines, r.batch) && std::getline(lines, r.trace) &&
        std::getline(lines, r.type) && std::getline(lines, r.totals) && Printable(r.batch) &&
        Printable(r.trace) && Printable(r.type) && Printable(r.totals);
    if (!whole) {
        WriteLog("Settlement record damaged: " + path);
        return PendingRead::Damaged;
    }
    // The split's length came later: a record without it is whole too.
    std::string length;
    if (std::getline(lines, length) && !length.empty()) {
        char* end = nullptr;
        const long long n = std::strtoll(length.c_str(), &end, 10);
        if (end && *end == '\0' && n >= 0) r.splitLength = n;
    }
    r.state = state[0];
    out = r;
    return PendingRead::Found;
}

bool WritePendingSettlement(const std::string& stemPath, const PendingSettlement& record) {
    std::string why;
    return WritePendingSettlement(stemPath, record, why);
}

bool WritePendingSettlement(const std::string& stemPath, const PendingSettlement& record,
                            std::string& why) {
    const std::string text =
        std::string(kRecordTag) + "\n" + std::string(1, record.state) + "\n" + record.batch + "\n" +
        record.trace + "\n" + record.type + "\n" + record.totals + "\n" +
        (record.splitLength >= 0 ? std::to_string(record.splitLength) + "\n" : std::string());
    if (batchfile::WriteBeside(PendingSettlementPath(stemPath), text, why)) return true;
    WriteLog("Settlement record not written: " + why);
    return false;
}

void SetSettlementMomentHook(SettlementMomentHook hook) { gMomentHook = hook; }

void SettlementMoment(int32_t moment) {
    if (gMomentHook) gMomentHook(moment);
}

}  // namespace nvx
