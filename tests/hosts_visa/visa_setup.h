// A working directory whose first merchant is served by one of the
// Visa-format processor codes over a loopback TCP link or a serial line to
// the card host peers::VisaHost (tests/peers/hosts/visa). Only the
// settings file (value by value) and the form file change before the
// engine is started with "I1": the store becomes a mail-order store
// (industry class 2, which sends the card-verification group) whose sale
// form begins with the customer's name, its phone
// number the one the merchant block carries, the first merchant's
// processor codes the code under test, its header parameters and its
// section-2 setup text the ones below.
#pragma once
#include <string>

#include "peers/hosts/visa/visa_host.h"
#include "support/fs_host_y_setup.h"

namespace test::visa {

// The header parameters (section 4 of the merchant): positions 22-29 are the
// terminal's identification that every reply repeats at 5-12; position 31
// is the place of the industry letter.
inline const std::string kHeader = "K0.ZBIN400001MERCH01ASTORE0010R";
// The section-2 setup text: characters 19-22 go into the header, 42-46 are
// the purchase-card amount limit in whole units.
inline const std::string kSetup = "MERCHANT0000000001" "7788" "TERMINAL0000000001A" "50000";
inline const std::string kPhone = "1-217-555-0100";

inline peers::VisaMerchant PeerMerchant() {
    peers::VisaMerchant m;
    m.header = kHeader;
    m.setup4 = "7788";
    m.setup = kSetup;
    m.industryClass = 2;
    return m;
}

inline bool UseVisaProcessor(const std::string& setFile, const std::string& code,
                             const std::string& link) {
    using test::fsy::SetSettingsValue;
    const std::string recFile =
        (std::filesystem::path(setFile).parent_path() / "NORVALEX.REC").string();
    // The sale form begins with the customer's name, which keeps the name
    // marker in the first field, before the mail-order copy is made.
    std::string rec = test::fsy::ReadWhole(recFile);
    const std::string sale = "\"S1\",\"A:C1 020000,ACT EXP AMT CVV ZIP CMN\"";
    const size_t at = rec.find(sale);
    if (at == std::string::npos) return false;
    rec.replace(at, sale.size(), "\"S1\",\"A:C1 020000,CMN ACT EXP AMT CVV ZIP\"");
    std::ofstream(recFile, std::ios::binary | std::ios::trunc) << rec;
    bool ok = test::fsy::AddMailOrderForms(recFile);
    ok = ok && SetSettingsValue(setFile, 2, 3, kPhone);
    ok = ok && SetSettingsValue(setFile, 2, 10, "M");
    ok = ok && SetSettingsValue(setFile, 3, 15, code);
    ok = ok && SetSettingsValue(setFile, 3, 16, code);
    ok = ok && SetSettingsValue(setFile, 3, 17, "VISA~" + kHeader);
    ok = ok && SetSettingsValue(setFile, 3, 18, kSetup);
    ok = ok && SetSettingsValue(setFile, 10, 0, link);
    // A host that stays silent costs ten seconds of the engine's time.
    ok = ok && SetSettingsValue(setFile, 10, 3, "10");
    return ok;
}

}  // namespace test::visa
