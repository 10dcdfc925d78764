// The modules in the refusal table whose verdict is a code of the host's and
// final (the engine's approval words never judge their replies again): t on
// the field-tagged host, u on its fleet host, a on the UK acquirers' host.
// Each host is answered with the refusal and referral texts where its reply
// layout carries a text, and with codes of its own that refuse or refer.
#include "hosts_refusals/refusal_modules.h"
#include "peers/hosts/fleet/proc75_host.h"
#include "peers/hosts/fs_host_proc74.h"
#include "peers/hosts/uk/uk_host.h"
#include "support/stored_records.h"

namespace refusal_test {

namespace {

// t's setup item: 35 characters, field 12's four, the upload's entry code,
// 37 more and the merchant piece of the settlement totals.
const std::string kProc74Setup =
    std::string("MERCHANT NAME AND CITY 000000000001") + "4321" + "1234" + std::string(37, '0') + "98765";

// u's header in front of every framed message.
const std::string kUHeader = "UHDR01";

// a's merchant setup: terminal 7301, type table "00", currency GBP at 27-29,
// the acquirer at 61-63: one whose codes "08" and "11" do not approve.
std::string UkSetup() {
    std::string s = "730100";
    s.resize(26, ' ');
    s += "GBP";
    s.resize(60, ' ');
    return s + "BMS";
}

}  // namespace

void AddCodedModules(std::vector<RefusalModule>& modules) {
    // t: the class "0" and the code "AA" or "ZC" in field 42 approve; a
    // refusal's class and code with the host's text in field 41.
    modules.push_back(
        {.code = 't',
         .item = "",
         .industry = "R",
         .sale = KeyedSale("75.00", ",\"739\""),
         .serve =
             [](const std::string& action) {
                 auto host = std::make_unique<peers::Proc74Host>();
                 host->Script({action});
                 return Wrap(std::move(host), "");
             },
         .prepare = nullptr,
         .phrase = [](const std::string& t) { return "refuse:4NC:" + t; },
         .ownRefusals = {"code:4NC", "code:5NC", "code:6NC", "code:7NC", "code:0A", "code:0Z", "code:1AA",
                         "refuse:0NC:APPROVED", "refuse:0RF:REFER TO ISSUER", "other:654321"},
         .point =
             [](RefusalRun& run, int port) {
                 run.PacedOnAStillDate();
                 test::ReplaceLine(run.File("NORVALEX.SET"), 3,
                                   R"("VISA","","0","","","0","","","0","","","0","","","","t","t","VISA",")" +
                                       kProc74Setup + R"(","","","")");
                 LinkAt(run, port, "2");
             },
         .switches = ""});
    // u: "A" at the start of the reply approves; a decline is "D" and the
    // host's text at 29.
    modules.push_back(
        {.code = 'u',
         .item = "",
         .industry = "R",
         .sale = "\"C1\",\"4111111111111111\",\"3012\",\"75.00\",\"123\"",
         .serve =
             [](const std::string& action) {
                 return Wrap(std::make_unique<peers::Proc75Host>(kUHeader, false, std::vector<std::string>{action}), "");
             },
         .prepare = nullptr,
         .phrase = [](const std::string& t) { return "decline:" + t; },
         .ownRefusals = {"reply:D 654321", "reply:R 654321      REFER TO ISSUER", "reply:C CALL ISSUER",
                         "reply: APPROVED 654321"},
         .point =
             [](RefusalRun& run, int port) {
                 run.PacedOnAStillDate();
                 test::SetInstallValue(run.File("NORVALEX.SET"), 11, "u");
                 test::ReplaceLine(run.File("NORVALEX.SET"), 3,
                                   R"("VISA","","0","","","0","","","0","","","0","","","","u","u","VISA~)" +
                                       kUHeader + R"(","MERCH1TERM0042","","","")");
                 LinkAt(run, port, "30");
             },
         .switches = ""});
    // a: the response code "00" of this sale's own answer approves; the
    // host's decline carries its code and its text, its approval layout
    // with a refusing code approves nothing.
    modules.push_back(
        {.code = 'a',
         .item = "",
         .industry = "R",
         .sale = R"("C1","4929123456789012","","0512","25.00","","","")",
         .serve =
             [](const std::string& action) {
                 return Wrap(std::make_unique<peers::UkHost>(peers::UkTerminal{"NVXUK001", "GB", "7301"},
                                                             std::vector<std::string>{action}),
                             "");
             },
         .prepare = nullptr,
         .phrase = [](const std::string& t) { return "decline:05:" + t; },
         .ownRefusals = {"decline:01:REFER TO ISSUER", "decline:02:REFER", "decline:04:PICK UP",
                         "decline:51:APPROVED", "decline:08:HONOUR WITH ID", "decline:11:APPROVED VIP",
                         "approve:654321:05", "approve:654321:01", "other:654321"},
         .point =
             [](RefusalRun& run, int port) {
                 run.PacedOnAStillDate();
                 for (int line : {3, 4}) {
                     const std::string name = line == 3 ? "VISA" : "MASTERCARD";
                     test::ReplaceLine(run.File("NORVALEX.SET"), line,
                                       "\"" + name + R"(","","0","","","0","","","0","","","0","","","","a","a",")" +
                                           name + "~NVXUK001GB\",\"" +
                                           UkSetup() + R"(","","","")");
                 }
                 // The UK card ranges replace the shipped ones.
                 test::SetLineValue(run.File("NORVALEX.SET"), 17, 15, "NVXUK");
                 test::SetInstallValue(run.File("NORVALEX.SET"), 11, "a");
                 LinkAt(run, port, "30");
             },
         .switches = ""});
}

}  // namespace refusal_test
