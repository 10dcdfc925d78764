// The fixed-position check host's modules "c" and "7" in the refusal table.
// Their peer names its deviation record as the field-separated peers' shared
// checker does, so it is compiled apart from them.
#include "hosts_refusals/refusal_modules.h"
#include "peers/hosts/fixed_check/fixed_check_host.h"
#include "support/stored_records.h"

namespace refusal_test {

void AddFixedCheckModules(std::vector<RefusalModule>& modules) {
    // "c": the sale form carries the clerk's name and an invoice number
    // before the account.
    modules.push_back(
        {.code = 'c',
         .item = "ABCDEFGHIJKLMNOP",
         .industry = "R",
         .sale = "\"C1\",\"JOHN DOE\",\"123\",\"4111111111111111\",\"1230\",\"75.00\"",
         .serve =
             [](const std::string& action) {
                 peers::FixedCheckHost::Setup setup;
                 setup.code = peers::FixedCheckHost::Code::Proc57;
                 setup.merchant = "ABCDE";
                 setup.merchantPiece = "FGHIJKLMNO";
                 return Wrap(std::make_unique<peers::FixedCheckHost>(setup), action);
             },
         .prepare =
             [](RefusalRun& run) {
                 test::ReplaceLine(run.File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,CMN INV ACT EXP AMT")");
                 std::string scr = test::ReadFile(run.File("NORVALEX.SCR"));
                 scr += "\"INV\",\"Invoice\",\"1\",\"-1\",\"9\",\"0\"\r\n";
                 test::WriteFile(run.File("NORVALEX.SCR"), scr);
             },
         .phrase = [](const std::string& t) { return "decline:" + t; },
         .ownRefusals = {"decline:~~NOT APPROVED~~", "decline:DISAPPROVED 654321"}});
    // "7": a restaurant's sale on the food and bar screens.
    modules.push_back(
        {.code = '7',
         .item = "TERM0001MERCH001",
         .industry = "F",
         .sale = KeyedSale("12.50"),
         .serve =
             [](const std::string& action) {
                 peers::FixedCheckHost::Setup setup;
                 setup.code = peers::FixedCheckHost::Code::Proc13;
                 setup.merchant = "TERM0001MERCH001";
                 setup.merchantPiece = "M0001MERCH001";
                 setup.foodAndBar = true;
                 setup.formFields = {"ACT", "EXP"};
                 return Wrap(std::make_unique<peers::FixedCheckHost>(setup), action);
             },
         .prepare =
             [](RefusalRun& run) {
                 run.EverySaleToTheHost();
                 test::ReplaceLine(run.File("NORVALEX.REC"), 1, R"("CREDIT","C^T")");
                 test::ReplaceLine(run.File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
             },
         .phrase = [](const std::string& t) { return "decline:" + t; },
         .ownRefusals = {}});
}

}  // namespace refusal_test
