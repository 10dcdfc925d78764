// A working directory whose merchants are served by the Visa-format
// processor codes: the shipped data files and the demonstration directory,
// with the settings file of a fixture of tests/fixtures/hosts/visa put over
// them (its setup texts where the modules read them: the header parameters
// of section 4 beginning "K", the section-2 setup text with the four header
// characters at 19-22 and an amount at 42-46 that approves nothing). Before
// the engine is started with "I1" a test only switches the first merchant to
// the code under test and points the host link at its peer; the sale form
// of the mail-order screen begins with the customer's name.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "peers/hosts/visa/visa_host.h"
#include "support/fs_host_proc47_setup.h"
#include "support/started_engine.h"

namespace test::visa {

// The fixtures' header parameters (section 4 of every entry): positions
// 22-29 are the terminal's identification that every reply repeats at 5-12;
// position 31 is the place of the industry letter.
inline const std::string kHeader = "K0.ZBIN400001MERCH01ASTORE0010R";
// The fixtures' section-2 setup text: characters 19-22 go into the header,
// 33 on, 20-32 and 1-13 make a debit's terminal group, 36-41 go in front of
// a debit's amount, 42-46 an amount in whole units that approves no sale
// without the host.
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

inline std::string FixtureDir(const std::string& name) {
    return std::string(NVX_TEST_SOURCE_DIR) + "/../fixtures/hosts/visa/" + name;
}

// Puts the fixture's files over the working directory.
inline bool UseVisaFixture(const std::string& workDir, const std::string& name) {
    if (!std::filesystem::is_directory(FixtureDir(name))) return false;
    test::CopyDirectoryFiles(FixtureDir(name), workDir);
    return true;
}

// The first merchant's two processor codes and the host link.
inline bool SwitchFirstMerchant(const std::string& setFile, const std::string& code,
                                const std::string& link) {
    using test::fsy::SetSettingsValue;
    bool ok = SetSettingsValue(setFile, 3, 15, code);
    ok = ok && SetSettingsValue(setFile, 3, 16, code);
    ok = ok && SetSettingsValue(setFile, 10, 0, link);
    return ok;
}

// The sale form begins with the customer's name, which keeps the name
// marker in the first field, before the mail-order copy is made.
inline bool UseMailOrderForms(const std::string& recFile) {
    std::string rec = test::fsy::ReadWhole(recFile);
    const std::string sale = "\"S1\",\"A:C1 020000,ACT EXP AMT CVV ZIP CMN\"";
    const size_t at = rec.find(sale);
    if (at == std::string::npos) return false;
    rec.replace(at, sale.size(), "\"S1\",\"A:C1 020000,CMN ACT EXP AMT CVV ZIP\"");
    std::ofstream(recFile, std::ios::binary | std::ios::trunc) << rec;
    return test::fsy::AddMailOrderForms(recFile);
}

// The demonstration's first merchant made a mail-order Visa-format merchant
// of the given code on the given link, its setup texts written into the
// settings (the settlement tests start from the demonstration, not from a
// fixture).
inline bool UseVisaProcessor(const std::string& setFile, const std::string& code,
                             const std::string& link) {
    using test::fsy::SetSettingsValue;
    const std::string recFile =
        (std::filesystem::path(setFile).parent_path() / "NORVALEX.REC").string();
    bool ok = UseMailOrderForms(recFile);
    ok = ok && SetSettingsValue(setFile, 2, 3, kPhone);
    ok = ok && SetSettingsValue(setFile, 2, 10, "M");
    ok = ok && SetSettingsValue(setFile, 3, 17, "VISA~" + kHeader);
    ok = ok && SetSettingsValue(setFile, 3, 18, kSetup);
    ok = ok && SwitchFirstMerchant(setFile, code, link);
    // A host that stays silent costs ten seconds of the engine's time.
    ok = ok && SetSettingsValue(setFile, 10, 3, "10");
    return ok;
}

}  // namespace test::visa
