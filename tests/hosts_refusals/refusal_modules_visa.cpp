// The Visa-format codes in the refusal table: each on its card host, the
// first merchant of the mail-order copy switched to the code.
#include <filesystem>

#include "hosts_refusals/refusal_modules.h"
#include "hosts_visa/visa_setup.h"
#include "peers/hosts/visa/visa_host.h"
#include "support/settings_lines.h"
#include "support/stored_records.h"

namespace refusal_test {

namespace {

std::string Link(int port) { return "TCP1~127.0.0.1:" + std::to_string(port); }

std::string WorkDir(RefusalRun& run) {
    return std::filesystem::path(run.File("NORVALEX.SET")).parent_path().string();
}

std::function<std::unique_ptr<RefusalPeer>(const std::string&)> VisaServe(peers::VisaMerchant merchant) {
    return [merchant](const std::string& action) {
        return Wrap(std::make_unique<peers::VisaHost>(merchant, std::vector<std::string>{action}), "");
    };
}

// The mail-order copy of the Visa tests, its first merchant on the code.
void MailOrderOn(RefusalRun& run, const std::string& code, int port) {
    run.PacedByThePeer();
    ASSERT_TRUE(test::visa::UseVisaFixture(WorkDir(run), "mail_order"));
    ASSERT_TRUE(test::visa::UseMailOrderForms(run.File("NORVALEX.REC")));
    ASSERT_TRUE(test::visa::SwitchFirstMerchant(run.File("NORVALEX.SET"), code, Link(port)));
}

// The request of the mail-order sale form: name, account, expiry, amount,
// verification value, postal code.
const std::string kMailOrderSale = "\"C1\",\"<CMN>JOHN DOE\",\"4111111111111111\",\"3012\",\"75.00\",\"123\",\"62701\"";

// Module 0's header parameters: those of the others, then its parameter
// record's terminal data and the store data.
const std::string kModule0Header = test::visa::kHeader + "000" + "PARM00000001" + "ST051";

}  // namespace

void AddVisaModules(std::vector<RefusalModule>& modules) {
    // Every code whose credit side is module v's: the reply's response code
    // decides ("00", "AA" and "85" approve), its text never does.
    for (char code : {'v', 'E', 'V', 'k', 's', 'S', '5', '3'}) {
        const std::string c(1, code);
        modules.push_back({.code = code,
                           .item = "",
                           .industry = "M",
                           .sale = kMailOrderSale,
                           .serve = VisaServe(test::visa::PeerMerchant()),
                           .prepare = nullptr,
                           .phrase = [](const std::string& t) { return "decline:05:" + t; },
                           .ownRefusals = {"decline:01:REFER TO ISSUER", "decline:02:REFERRAL", "decline:04:PICK UP",
                                           "decline:51:APPROVED", "decline:N7:OK", "decline:08:AUTH NO 654321"},
                           .point = [c](RefusalRun& run, int port) { MailOrderOn(run, c, port); },
                           .switches = "-XA"});
    }
    // Module 4: "0", FS and "AP" with the approval code approve.
    {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '4';
        modules.push_back({.code = '4',
                           .item = "",
                           .industry = "M",
                           .sale = kMailOrderSale,
                           .serve = VisaServe(m),
                           .prepare = nullptr,
                           .phrase = [](const std::string& t) { return "decline:05:" + t; },
                           .ownRefusals = {"text:0\x1c" "AP", "text:0\x1cREFERRAL"},
                           .point = [](RefusalRun& run, int port) { MailOrderOn(run, "4", port); },
                           .switches = "-XA"});
    }
    // Code 2: the plain-text host, whose reply begins "APPROVED" and the
    // code to approve; its check entry and the installation's processors on
    // the code, so the shipped groups give the sale its host code.
    {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.family = '3';
        modules.push_back({.code = '2',
                           .item = "",
                           .industry = "M",
                           .sale = R"("C1","4111111111111111","3012","75.00")",
                           .serve = VisaServe(m),
                           .prepare = nullptr,
                           .phrase = [](const std::string& t) { return "text:" + t; },
                           .ownRefusals = {"text:APPROVED 12", "text:DISAPPROVED 654321", "text:REFERRAL 654321"},
                           .point =
                               [](RefusalRun& run, int port) {
                                   MailOrderOn(run, "2", port);
                                   const std::string set = run.File("NORVALEX.SET");
                                   ASSERT_TRUE(test::fsy::SetSettingsValue(set, 9, 15, "2"));
                                   ASSERT_TRUE(test::fsy::SetSettingsValue(set, 9, 16, "2"));
                                   test::SetInstallValue(set, 11, "2");
                                   test::SetInstallValue(set, 13, "2");
                               },
                           .switches = "-XA"});
    }
    // Module 0: its reference, then "00B" approves; its refusals carry
    // their code and text behind the reference.
    {
        peers::VisaMerchant m = test::visa::PeerMerchant();
        m.header = kModule0Header;
        m.family = '0';
        modules.push_back(
            {.code = '0',
             .item = "",
             .industry = "M",
             .sale = kMailOrderSale,
             .serve = VisaServe(m),
             .prepare = nullptr,
             .phrase = [](const std::string& t) { return "decline:05:" + t; },
             .ownRefusals = {"decline:01:REFERRAL", "decline:02:REFERRAL CALL", "decline:05:APPROVED",
                             "decline:0B:AUTH NO 654321"},
             .point =
                 [](RefusalRun& run, int port) {
                     run.PacedByThePeer();
                     const std::string set = run.File("NORVALEX.SET");
                     ASSERT_TRUE(test::visa::UseVisaProcessor(set, "0", Link(port)));
                     ASSERT_TRUE(test::fsy::SetSettingsValue(set, 3, 17, "VISA~" + kModule0Header));
                 },
             .switches = "-XA"});
    }
}

}  // namespace refusal_test
