// A request laid out for the host exchange the way the transaction program
// lays out a form's request: the request fields, the field-number slots
// that give each field its kind, the form's field table (its tag per row)
// and the field count. The record is then built by the engine's own field
// loop (nvx::AssembleHostRecord), so a unit test of a processor module
// sees the bytes that go on the line.
#pragma once
#include <string>
#include <vector>

#include "comms/comms.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "txn/showf.h"

namespace test {

// One field of the form: its text, its kind (1 account, 2 expiry, 3 amount,
// 4 approval code, 5 second amount, 6 and 7 the address-check fields, 8
// further amount, 9 date, 10 first tagged "CM" field, anything else none)
// and its tag in the field table ("CVV", "ZIP"...).
struct FormField {
    std::string text;
    int kind = 99;
    std::string tag = std::string();
};

// The fields of the form; fields past the form's count (the engine keeps
// card data and PIN data there) may follow, given as text alone: count is
// the form's field count (all given fields when negative). A whole request
// clears every other request field and field-number slot; otherwise those
// stay as the test set them.
inline void LayOutRequest(const std::vector<FormField>& fields, int count = -1,
                          bool wholeRequest = true) {
    using namespace nvx;
    static constexpr int32_t kKindSlots[] = {AccountField,   ExpiryField,    AmountField,
                                             ApprovalCodeField, Amount2Field, AvsPostalField,
                                             AvsStreetField, ExtraAmountField, DateRoleField,
                                             FirstCmField};
    if (count < 0) count = static_cast<int>(fields.size());
    if (wholeRequest)
        for (int32_t slot : kKindSlots) ProcStoreNum(-1, slot);
    constexpr int kTableRows = 21;
    std::string tags;
    for (int i = 0; i < kRequestFieldCount; ++i) {
        const bool given = i < static_cast<int>(fields.size());
        const FormField f = given && i < count ? fields[static_cast<size_t>(i)] : FormField{};
        if (given || wholeRequest) PutField(given ? fields[static_cast<size_t>(i)].text : std::string(), i);
        if (i < kTableRows) SetFormText(i, 0, f.tag);
        if (i >= count) continue;
        if (f.kind >= 1 && f.kind <= 10) ProcStoreNum(i, kKindSlots[f.kind - 1]);
        tags += (f.tag + "   ").substr(0, 3) + " ";
    }
    ProcStore(tags, FieldTagCells);
    ProcStoreNum(count, FieldCount);
}

// The record the engine's field loop builds for the request laid out.
inline std::string AssembledRecord() {
    nvx::AssembleHostRecord();
    return nvx::ProcFetch(nvx::HostRecord);
}

}  // namespace test
