#include "hosts_refusals/refusal_modules.h"

#include "peers/hosts/batch_file/batch_file_auth_host.h"
#include "peers/hosts/data_file/sale_host.h"
#include "peers/hosts/data_file_auth/auth_host.h"
#include "peers/hosts/eds/eds_host.h"
#include "peers/hosts/fs_host_cfl.h"
#include "peers/hosts/fs_host_proc42.h"
#include "peers/hosts/fs_host_proc45.h"
#include "peers/hosts/fixed_record_host.h"
#include "peers/hosts/fleet/fleet_host.h"
#include "peers/hosts/fs_host_proc61.h"
#include "peers/hosts/fs_host_proc69.h"
#include "peers/hosts/fs_host_proc79.h"
#include "peers/hosts/fs_host_proc72.h"
#include "peers/hosts/fs_host_small.h"
#include "peers/hosts/fs_host_proc43_46_63_64.h"
#include "peers/hosts/fs_host_proc47.h"
#include "peers/hosts/keyword/keyword_host.h"
#include "peers/hosts/letter_field/letter_field_host.h"
#include "peers/hosts/pl/pl_host.h"
#include "peers/hosts/retail_card/retail_host.h"
#include "peers/hosts/settle_file/proc26_host.h"
#include "peers/hosts/settle_file/settle_file_host.h"
#include "peers/hosts/small_check/small_check_host.h"
#include "support/fs_host_proc47_setup.h"
#include "support/stored_records.h"

namespace refusal_test {

namespace {

template <class Host, class... Args>
std::function<std::unique_ptr<RefusalPeer>(const std::string&)> Serve(Args... args) {
    return [=](const std::string& action) { return Wrap(std::make_unique<Host>(args...), action); };
}

constexpr const char* kAccount = "4111111111111111";
constexpr const char* kItem = "TERM0001MERCH001";
// T's setup item: its identification pieces and merchant block.
const std::string kTSetupItem = std::string("ID01ABCDEF") + "ID03GHIJKL" + "MERCH0000012345678" + "ID04MNOPQR" +
                                "ID4JSTUVWX" + "77";


// The host's whole reply is the text; the host's decline wraps the text in
// its own refusal layout.
std::string Raw(const std::string& t) { return "raw:" + t; }
std::string Reply(const std::string& t) { return "reply:" + t; }
std::string Decline(const std::string& t) { return "decline:" + t; }

// R's reply: the request code, a two-character reply code, sixteen places
// of text and an approval code.
std::string RReply(const std::string& code, const std::string& text) {
    return "raw:C1" + code + (text + std::string(16, ' ')).substr(0, 16) + "654321";
}

// The credit group of the sale form the small check hosts read.
void SaleFormActExpAmt(RefusalRun& run) {
    test::ReplaceLine(run.File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
}

// The first card entry (VISA) on the processor, with its host header and
// merchant setup text.
void VisaEntryOn(RefusalRun& run, char code, const std::string& header, const std::string& setup) {
    const std::string c(1, code);
    test::ReplaceLine(run.File("NORVALEX.SET"), 3,
                      R"("VISA","","0","","","0","","","0","","","0","","","",")" + c + R"(",")" + c + R"(",")" +
                          header + R"(",")" + setup + R"(","","","")");
}

// A request group of the installation's credit group, before its end.
void AddRequestGroup(RefusalRun& run, const std::string& line) {
    std::string rec = test::ReadFile(run.File("NORVALEX.REC"));
    rec.insert(rec.find("\"END\""), line + "\r\n");
    test::WriteFile(run.File("NORVALEX.REC"), rec);
}

void AddFieldSeparatedModules(std::vector<RefusalModule>& m) {
    const std::string fs(1, '\x1c');
    // Q: the fleet card host; its status digit "0" approves, "1" refuses
    // whatever text follows it.
    m.push_back({.code = 'Q',
                 .item = "",
                 .industry = "G",
                 .sale = "\"C1\",\"6900460080001234509\",\"3012\",\"20.00\",\"VH123\",\"4471\",\"0052310\",\"2\"",
                 .serve =
                     [](const std::string& action) {
                         peers::FleetTerminal terminal;
                         terminal.header = "QFLEET0042";
                         terminal.fuelTable = "1189R1299Y1349P2459D";
                         terminal.scrambled = true;
                         terminal.terminalId = "TERM0042";
                         return Wrap(std::make_unique<peers::FleetHost>(terminal, std::vector<std::string>{action}),
                                     "");
                     },
                 .prepare = nullptr,
                 .phrase = [](const std::string& t) { return "reply:10" + t; },
                 .ownRefusals = {"reply:11REFER TO ISSUER", "reply:10APPROVED BY VOICE ONLY", "reply:1APPROVED",
                                 "reply:NOT APPROVED"},
                 .point =
                     [](RefusalRun& run, int port) {
                         test::ReplaceLine(
                             run.File("NORVALEX.SET"), 12,
                             R"("FLEET","","0","","","0","","","0","","","0","","","","Q","Q","FLEET~XQFLEET0042","MERCH1TERM0042","","","")");
                         test::SetLineValue(run.File("NORVALEX.SET"), 2, 10, "G");
                         test::SetInstallValue(run.File("NORVALEX.SET"), 11, "Q");
                         LinkAt(run, port, "30");
                     },
                 .switches = ""});
    // g: its host's refusal layout carries the text.
    m.push_back({.code = 'g',
                 .item = "",
                 .industry = "R",
                 .sale = KeyedSale("75.00", ",\"123\""),
                 .serve = [](const std::string& action) { return Wrap(std::make_unique<peers::FsHostProc61>(), action); },
                 .prepare = nullptr,
                 .phrase = [](const std::string& t) { return "decline:" + t; },
                 .ownRefusals = {},
                 .point =
                     [](RefusalRun& run, int port) {
                         for (int line : {3, 4})
                             test::ReplaceLine(
                                 run.File("NORVALEX.SET"), line,
                                 std::string(line == 3 ? R"("VISA")" : R"("MASTERCARD")") +
                                     R"(,"","0","","","0","","","0","","","0","","","","g","g","VISA","HEADER    001000NA","","","")");
                         LinkAt(run, port, "10");
                         // The installation's forms: the shipped group "Cg".
                         test::SetInstallValue(run.File("NORVALEX.SET"), 11, "g");
                     },
                 .switches = "-XA"});
    // y: the host's refusal status "DD" in front of its text, on the
    // request code "Cd" as on "C1".
    auto yReply = [fs](const std::string& t) {
        return "reply:DD100000000" + fs + t + fs + "HOST DATA";
    };
    for (const char* request : {"C1", "Cd"}) {
        const std::string code = request;
        m.push_back({.code = 'y',
                     .item = "",
                     .industry = "R",
                     .sale = "\"" + code + "\",\"4111111111111111\",\"3012\",\"75.00\"",
                     .serve =
                         [](const std::string& action) {
                             return Wrap(std::make_unique<peers::FsHostProc79>(std::vector<std::string>{action}), "");
                         },
                     .prepare =
                         [code](RefusalRun& run) {
                             if (code != "C1") AddRequestGroup(run, "\"S7\",\"A:" + code + " 020000,ACT EXP AMT\"");
                         },
                     .phrase = yReply,
                     .ownRefusals = {yReply("APPROVED"), yReply("AUTH NO 123456"), "decline:NOT APPROVED"},
                     .point =
                         [](RefusalRun& run, int port) {
                             VisaEntryOn(run, 'y', "VISA~YHDR", "MERCH1TERM0042");
                             LinkAt(run, port, "30");
                         },
                     .switches = ""});
    }
    // r: the host's refusal code "051", its reference and the text.
    m.push_back({.code = 'r',
                 .item = "",
                 .industry = "R",
                 .sale = R"("C1","4111111111111111","3012","75.00")",
                 .serve =
                     [](const std::string& action) {
                         return Wrap(std::make_unique<peers::FsHostProc72>(std::vector<std::string>{action}), "");
                     },
                 .prepare = nullptr,
                 .phrase = [](const std::string& t) { return "decline:" + t; },
                 .ownRefusals = {"decline:APPROVAL 654321"},
                 .point =
                     [](RefusalRun& run, int port) {
                         VisaEntryOn(run, 'r', "VISA", "HEADER    001000NA");
                         LinkAt(run, port, "10");
                     },
                 .switches = ""});
    // o, and "!" and "*" that run its module: the host's response code "051"
    // and its g group.
    for (char code : {'o', '!', '*'})
        m.push_back({.code = code,
                     .item = "",
                     .industry = "R",
                     .sale = KeyedSale(),
                     .serve =
                         [code](const std::string& action) {
                             return Wrap(
                                 std::make_unique<peers::Proc69Host>(std::string("TERM0001MERCH0001"), code),
                                 action);
                         },
                     .prepare = nullptr,
                     .phrase = [](const std::string& t) { return "decline:" + t; },
                     .ownRefusals = {"decline:APPROVED 654321"},
                     .point =
                         [code](RefusalRun& run, int port) {
                             VisaEntryOn(run, code, "VISA", "");
                             LinkAt(run, port, "2");
                             test::ReplaceLine(run.File("NORVALEX.REC"), 2, R"("S1","A:C1 020000,ACT EXP AMT")");
                         },
                     .switches = ""});
}

std::vector<RefusalModule> Build() {
    std::vector<RefusalModule> m;
    auto small = [&](char code, const std::string& body, std::function<std::string(const std::string&)> phrase,
                     std::vector<std::string> own) {
        m.push_back({code, kItem, "R", KeyedSale(),
                     Serve<peers::SmallFsHost>(peers::SmallFsTerminal{code, kItem, body}), nullptr,
                     std::move(phrase), std::move(own)});
    };
    // x reads the digit at 15 ("0" approves); w and J the host's text.
    small('x', "0100", Decline, {"raw:ABCDEFGHIJKLMN5APPROVED 654321"});
    small('w', "01", Raw, {});
    small('J', "01", Raw, {});
    // O: the status group with its refusal code "10", then the text.
    small('O', "01", [](const std::string& t) { return "raw:RS10" + t; },
          {"raw:RS10A123456 S 102030", "raw:RS11A123456 S 102030"});
    // N: a reply beginning "AP" approves; its duplicate and referral codes.
    small('N', "10", Raw, {"raw:RE", "raw:AP DUP 123456", "raw:REFER 123456"});
    // R: on its host's TCP link the reply is read for its words; the host
    // still puts its reply code in front ("C1" "N0" "NOT APPROVED").
    small('R', "01", [](const std::string& t) { return RReply("N0", t); },
          {RReply("A0", "DECLINED"), RReply("D0", "CARD BROKEN"), RReply("D5", "CASH ONLY"),
           RReply("R0", "REFER"), RReply("C0", "CALL ISSUER"), RReply("N0", "NOT AUTHORIZED")});

    auto small_fs_codes = [&](char code, std::vector<std::string> own) {
        m.push_back({code, kItem, "R", KeyedSale(),
                     [code](const std::string& action) {
                         auto host = std::make_unique<peers::SmallFsCodesHost>(code, kItem, "01");
                         host->ExpectRequestCode("C1");
                         return Wrap(std::move(host), action);
                     },
                     [](RefusalRun& run) { run.EverySaleToTheHost(); }, Decline, std::move(own)});
    };
    small_fs_codes('U', {"reply:NOT AUTHORIZED 654321", "reply:UNAUTHORIZED 654321"});
    small_fs_codes('X', {"reply:NOT APPROVED 654321", "reply:APPLY 654321"});
    // i's TCP reply is read for its words only.
    small_fs_codes('i', {"reply:1DECLINED REF NO REF00042"});
    small_fs_codes('j', {"reply:NOT APPROVED 654321"});

    // H reads the EDS host's free text.
    m.push_back({'H', kItem, "R", KeyedSale("12.50", ",\"987\""),
                 [](const std::string& action) {
                     auto host = std::make_unique<peers::EdsHost>(kItem);
                     host->ExpectCvv("987");
                     return Wrap(std::move(host), action);
                 },
                 [](RefusalRun& run) { run.EverySaleToTheHost(); }, Reply,
                 {"reply:TOKEN INVALID", "reply:DISAPPROVAL 654321"}});

    auto smallCheck = [&](char code, std::vector<std::string> own) {
        m.push_back({code, kItem, "R", KeyedSale(),
                     Serve<peers::SmallCheckHost>(code, std::string(kItem), std::string("XX")), SaleFormActExpAmt,
                     Decline, std::move(own)});
    };
    smallCheck('%', {"decline:DISAPPROVED 654321", "decline:APPROVED-NOT 654321"});
    smallCheck('1', {"decline:APPROVAL DENIED", "decline:NOT APPROVAL # 654321"});
    smallCheck('6', {});
    // G: the check verification host; "00" at 36-37 with the approval mark
    // at 38 approves. Its refusal carries the reply code "05" and the
    // host's text in group "9".
    m.push_back({.code = 'G',
                 .item = kItem,
                 .industry = "R",
                 .sale = R"("G1","4111111111111111","1230","12.50")",
                 .serve = Serve<peers::SmallCheckHost>('G', std::string(kItem), std::string("0200")),
                 .prepare =
                     [](RefusalRun& run) {
                         run.EverySaleToTheHost();
                         test::SetLineValue(run.File("NORVALEX.SET"), 17, 8, "2");
                         test::ReplaceLine(run.File("NORVALEX.REC"), 2, R"("S1","A:G1 0200,ACT EXP AMT")");
                         std::string rec = test::ReadFile(run.File("NORVALEX.REC"));
                         rec += "\"CHECK\",\"CG\"\r\n\"S1\",\"A:G1 0200,ACT EXP AMT\"\r\n\"END\"\r\n";
                         test::WriteFile(run.File("NORVALEX.REC"), rec);
                     },
                 .phrase = Decline,
                 .ownRefusals = {"decline:APPROVED 654321", "decline:AUTH NO 654321", "decline:CHECK OK"}});
    // Z: the check service, a check of its shipped check form; the
    // installation's check processor on the code. Its reply is the host's
    // text, read for the engine's approval words.
    m.push_back({.code = 'Z',
                 .item = kItem,
                 .industry = "R",
                 .sale = R"("G1","P","123456789012345","1234","75.00","TX","12345678")",
                 .serve = Serve<peers::SmallCheckHost>('Z', std::string(kItem), std::string("CHECK")),
                 .prepare = [](RefusalRun& run) { test::SetInstallValue(run.File("NORVALEX.SET"), 13, "Z"); },
                 .phrase = Decline,
                 .ownRefusals = {"decline:DISAPPROVED 654321", "decline:CHECK REFERRAL 654321",
                                 "decline:APPROVAL DENIED"}});

    // D: the host's words, "completed" and the approval code approving.
    m.push_back({'D', "DSTORE0001", "R", KeyedSale(),
                 Serve<peers::SettleFileDHost>(std::string("DSTORE0001"), std::string("XX")), nullptr, Reply,
                 {"reply:not completed 654321", "reply:incompleted 654321"}});

    // p: the host's status "0" refuses, "1" approves; its text follows
    // (expiry keyed month first, as its table reads it).
    m.push_back({'p', "ABCDEFGHIXYZQIND1234567", "R", R"("C1","4111111111111111","1230","75.00")",
                 Serve<peers::SettleFileHost>(std::string("ABCDEFGHIXYZQIND1234567")), nullptr,
                 [](const std::string& t) { return "refuse:" + t; },
                 {"refuse:APPROVED       654321", "decline:APPROVED 654321", "refuse:1APPROVED 654321"}});
    // e: the fixed record host on TCP. A sale's record travels in the
    // processor's own (dial) frame on every link, TCP included; the host's
    // TCP frame is a check's, and a host reading the sale in it waits for a
    // character after ETX that never comes.
    m.push_back({'e', "TERM0001MERCH0000042", "R", KeyedSale(),
                 Serve<peers::FixedRecordHost>(peers::FixedRecordHost::Frame::Dial, std::string("01"),
                                               std::string("TERM0001MERCH0000042")),
                 [](RefusalRun& run) { run.EverySaleToTheHost(); }, Decline, {}});

    // M and m read the keyword host's free text on a keyed sale with its
    // verification value, its expiry year first as the window keys it (the
    // keyword host reads the month first on the line); B on a debit sale
    // with its PIN block.
    for (char code : {'M', 'm'})
        m.push_back({code, kItem, "R", std::string("\"C1\",\"") + kAccount + "\",\"3012\",\"12.50\",\"123\"",
                     [code](const std::string& action) {
                         auto host = std::make_unique<peers::KeywordHost>(code, kItem);
                         host->ExpectCvv("123");
                         return Wrap(std::move(host), action);
                     },
                     [](RefusalRun& run) { run.EverySaleToTheHost(); }, Reply, {"reply:DECLINED 05", "reply:REJECTED"}});
    m.push_back({'B', kItem, "R",
                 "\"D1\",\"12.50\",\"12.50\",\"4761739001010119\",\"\",\"4761739001010119=2512101987654321\","
                 "\"5EC0DE5EC0DE5EC0\"",
                 Serve<peers::KeywordHost>('B', std::string(kItem)),
                 [](RefusalRun& run) {
                     run.EverySaleToTheHost();
                     test::SetInstallValue(run.File("NORVALEX.SET"), 12, "B");
                     test::ReplaceLine(run.File("NORVALEX.SET"), 8,
                                       R"("DEBIT","","0","","","0","","","0","","","0","","","","B","B",)"
                                       R"("DEBIT~TERM0001MERCH001","TERM0001MERCH001","","","")");
                 },
                 Reply, {"reply:DECLINED 05", "reply:REJECTED"}});
    // The record hosts: C and the code-L family read their reply's code,
    // F its approval word; the demonstration merchant's header item.
    auto cfl = [&](char code, std::vector<std::string> own) {
        m.push_back({.code = code,
                     .item = "",
                     .industry = "R",
                     .sale = R"("C1","4111111111111111<CVV>123","3012","75.00")",
                     .serve =
                         [code](const std::string& action) {
                             return Wrap(std::make_unique<peers::CflHost>(code, std::string("TERM0001MERCH0001"),
                                                                          std::vector<std::string>{action}),
                                         "");
                         },
                     .prepare = nullptr,
                     .phrase = Decline,
                     .ownRefusals = std::move(own),
                     .point =
                         [code](RefusalRun& run, int port) {
                             run.PacedByThePeer();
                             VisaEntryOn(run, code, "VISA", "HEADER    001000NA");
                             LinkAt(run, port, "10");
                         },
                     .switches = ""});
    };
    cfl('C', {"decline:APPROVED 654321", "decline:AUTH NO 654321"});
    for (char code : {'L', 'K', 'f', 'h', 'n'}) cfl(code, {"decline:APPROVED 654321", "decline:AUTH NO 654321"});
    cfl('F', {"decline:REFERRAL", "raw:REFERRAL 654321", "raw:DISAPPROVED 654321"});
    // Y: "AA" at 6-7 approves; its host's decline "ND" and referral "NR"
    // behind the status "00", and refusals of a status of its own.
    // "refuse:SS:TEXT" is "965", the status and the text; "refer" the
    // host's referral.
    for (const char* request : {"C1", "CU"}) {
    const std::string code = request;
    m.push_back({.code = 'Y',
                 .item = "",
                 .industry = "R",
                 .sale = "\"" + code + R"(","4111111111111111","1230","75.00")",
                 .serve =
                     [](const std::string& action) {
                         auto host = std::make_unique<peers::FsHostProc47>(test::fsy::kHostHeader);
                         peers::FsProc47Action a;
                         if (action == "refer") {
                             a.kind = peers::FsProc47Action::Refer;
                         } else {
                             const size_t colon = action.find(':', 7);
                             a.kind = peers::FsProc47Action::Refuse;
                             a.status = action.substr(7, colon - 7);
                             a.text = action.substr(colon + 1);
                         }
                         host->Script({a});
                         return Wrap(std::move(host), "");
                     },
                 .prepare = nullptr,
                 .phrase = [](const std::string& t) { return "refuse:00:ND" + t; },
                 .ownRefusals = {"refer", "refuse:00:NR APPROVED 654321", "refuse:05:AUTH NO 654321",
                                 "refuse:00:ND OK"},
                 .point =
                     [code](RefusalRun& run, int port) {
                         run.PacedByThePeer();
                         ASSERT_TRUE(test::fsy::UseProcessorY(run.File("NORVALEX.SET"), port, "R"));
                         if (code != "C1") AddRequestGroup(run, "\"S7\",\"A:" + code + " 020000,ACT EXP AMT\"");
                     },
                 .switches = "-XA"});
    }
    // T: its host's words "AP", "ZC" and "OK" at the start approve; a
    // refusal is the host's text as it stands.
    m.push_back({.code = 'T',
                 .item = "",
                 .industry = "R",
                 .sale = KeyedSale(),
                 .serve = Serve<peers::Proc42Host>(),
                 .prepare = nullptr,
                 .phrase = [](const std::string& t) { return "text:" + t; },
                 .ownRefusals = {"text:AUTH NO 654321", "text:REFERRAL 654321", "text:UNAUTHORIZED 654321"},
                 .point =
                     [](RefusalRun& run, int port) {
                         run.PacedByThePeer();
                         VisaEntryOn(run, 'T', "VISA", kTSetupItem);
                         LinkAt(run, port, "2");
                     },
                 .switches = ""});
    // W: "OK" or "APPR" at the start approve; a refusal is the host's text.
    m.push_back({.code = 'W',
                 .item = "",
                 .industry = "D",
                 .sale = R"("C1","<CMN>JOHN DOE","4111111111111111","3012","75.00","123","62701")",
                 .serve = Serve<peers::Proc45Host>(),
                 .prepare = nullptr,
                 .phrase = [](const std::string& t) { return "text:" + t; },
                 .ownRefusals = {"text:AUTH NO 654321", "text:UNACCEPTABLE 654321", "text:REFERRAL ACCEPTED"},
                 .point =
                     [](RefusalRun& run, int port) {
                         run.UseHost(port, 'W', kItem, "D");
                         test::SetInstallValue(run.File("NORVALEX.SET"), 11, "W");
                     },
                 .switches = ""});
    // I: the host's result field "R" with "0000" approves; its refusal
    // shows the host's text in the display field "D" beside "R0005".
    m.push_back({.code = 'I',
                 .item = "",
                 .industry = "R",
                 .sale = R"("C1","4111111111111111","1230","75.00","123")",
                 .serve = Serve<peers::LetterFieldHost>(std::string("TERM0001MERCH0001")),
                 .prepare = nullptr,
                 .phrase = Decline,
                 .ownRefusals = {"decline:APPROVED 654321", "decline:AUTH NO 654321", "decline:OK"},
                 .point =
                     [](RefusalRun& run, int port) {
                         run.PacedByThePeer();
                         VisaEntryOn(run, 'I', "VISA", "MER00012345678901234567890123456789AXYZ");
                         LinkAt(run, port, "2");
                     },
                 .switches = ""});
    // P: the status letter at 12 decides ("A" and "X" approve); a refusal's
    // letter with the host's text behind the approval code's place.
    m.push_back({.code = 'P',
                 .item = "",
                 .industry = "R",
                 .sale = KeyedSale(),
                 .serve =
                     [](const std::string& action) {
                         peers::RetailHost::Setup setup;
                         setup.merchant = "4321";
                         setup.header = "RETAIL STORE 17PQRSTUVW";
                         setup.date = "030503";
                         return Wrap(std::make_unique<peers::RetailHost>(setup), action);
                     },
                 .prepare = [](RefusalRun& run) { run.EverySaleToTheHost(); },
                 .phrase = [](const std::string& t) { return "refuse:D:05:" + t; },
                 .ownRefusals = {"refuse:R:01:APPROVED", "refuse:C:04:AUTH NO 1234", "refuse:D:05:OK",
                                 "decline:O:00", "decline:7:04"},
                 .point =
                     [](RefusalRun& run, int port) {
                         run.PacedOnAStillDate();
                         VisaEntryOn(run, 'P', "VISA", "4321PQRSTUVWXYZ");
                         test::SetInstallValue(run.File("NORVALEX.SET"), 0, "RETAIL STORE 17");
                         LinkAt(run, port, "20");
                         SaleFormActExpAmt(run);
                     },
                 .switches = ""});
    // A and 9: a short coded answer ("0", "2" or "8" in front of the code)
    // approves; a refusal is "5" and its text, or the host's free text. A
    // referral (a blank in front), a call ("1") and a pick-up ("4") are
    // refused in both lengths of the coded answer, seven and eight.
    for (char code : {'A', '9'})
        m.push_back({.code = code,
                     .item = "",
                     .industry = "R",
                     .sale = R"("C1","4111111111111111","3012","75.00")",
                     .serve = Serve<peers::BatchFileAuthHost>(std::string("TERM0001MERCH0001")),
                     .prepare = nullptr,
                     .phrase = [](const std::string& t) { return "text:" + t; },
                     .ownRefusals = {"decline:REFER", "text:DISAPPROVED 654321",
                                     "text:REFERRAL, APPLY TO ISSUER", "text:5APPROV",
                                     "refer:654321", "text: 6543210", "text:1654321",
                                     "text:16543210", "text:4654321", "text:46543210"},
                     .point =
                         [code](RefusalRun& run, int port) {
                             run.PacedByThePeer();
                             VisaEntryOn(run, code, "VISA", "");
                             LinkAt(run, port, "2");
                             SaleFormActExpAmt(run);
                         },
                     .switches = ""});
    // b: "00" at 16-17 of this request's answer approves; a refusal carries
    // its status and the host's reason.
    m.push_back({.code = 'b',
                 .item = "",
                 .industry = "R",
                 .sale = R"("C1","4929123456789012","0512","25.00","")",
                 .serve =
                     [](const std::string& action) {
                         return Wrap(std::make_unique<peers::PlHost>(peers::PlTerminal{"PLHOST01", "XX", "5501"},
                                                                     std::vector<std::string>{action}),
                                     "");
                     },
                 .prepare = nullptr,
                 .phrase = [](const std::string& t) { return "decline:05:" + t; },
                 .ownRefusals = {"decline:01:APPROVED 654321", "decline:02:AUTH NO 654321", "decline:51:OK"},
                 .point =
                     [](RefusalRun& run, int port) {
                         run.PacedOnAStillDate();
                         VisaEntryOn(run, 'b', "VISA~PLHOST01XX", "5501");
                         test::SetInstallValue(run.File("NORVALEX.SET"), 11, "b");
                         LinkAt(run, port, "30");
                     },
                 .switches = ""});
    // l: a debit sale with its PIN block; the code "100" at 11-13 approves,
    // its refusal "051" carries the host's text from place 61.
    m.push_back({.code = 'l',
                 .item = "LSTORE0001",
                 .industry = "R",
                 .sale = "\"D1\",\"75.00\",\"75.00\",\"4761739001010119\",\"\",\"4761739001010119=2512101987654321\","
                         "\"5EC0DE5EC0DE5EC0\"",
                 .serve = Serve<peers::DataFileAuthHost>(std::string("LSTORE0001")),
                 .prepare =
                     [](RefusalRun& run) {
                         test::SetInstallValue(run.File("NORVALEX.SET"), 12, "l");
                         test::ReplaceLine(run.File("NORVALEX.SET"), 8,
                                           R"("DEBIT","","0","","","0","","","0","","","0","","","","l","l",)"
                                           R"("DEBIT~LDEBIT","DEBIT1TERM0055","","","")");
                     },
                 .phrase = Decline,
                 .ownRefusals = {"decline:APPROVED 654321", "decline:AUTH NO 654321", "decline:OK"}});
    // d: a sale (its two-digit code at 16-17 decides) and a return (its
    // three-digit code at 13-15 decides) of the shipped group "Cd"; each
    // refusal carries the host's codes and its text in the 28-character
    // reply, and the other code standing at approval approves nothing.
    struct DRequest {
        const char* code;
        const char* transactionCode;
        std::vector<std::string> own;
    };
    const DRequest dRequests[] = {
        {"C1", "020000",
         {"decline:00001:REFER", "decline:00002:CALL ISSUER", "decline:00404:PICK UP", "decline:00051:APPROVED",
          "decline:000 0:APPROVED", "decline:0000O:OK", "raw:APPROVED 00"}},
        {"C3", "020020",
         {"decline:05100:APPROVED", "decline:00100:OK", "decline: 0000:APPROVED", "raw:APPROVED  000"}},
    };
    for (const DRequest& r : dRequests)
        m.push_back({.code = 'd',
                     .item = kItem,
                     .industry = "R",
                     .sale = "\"" + std::string(r.code) + "\",\"INV1001\",\"\",\"" + kAccount + "\",\"1230\",\"75.00\"",
                     .serve = Serve<peers::DataFileSaleHost>(std::string(kItem), std::string(r.transactionCode)),
                     .prepare =
                         [](RefusalRun& run) {
                             // The installation's forms: the shipped group "Cd".
                             test::SetInstallValue(run.File("NORVALEX.SET"), 11, "d");
                         },
                     .phrase = [](const std::string& t) { return "decline:00505:" + t; },
                     .ownRefusals = r.own});
    AddFieldSeparatedModules(m);
    AddFixedCheckModules(m);
    AddVisaModules(m);
    AddIsoModules(m);
    AddCodedModules(m);
    return m;
}

}  // namespace

void LinkAt(RefusalRun& run, int port, const std::string& timeout) {
    test::ReplaceLine(run.File("NORVALEX.SET"), 10,
                      "\"TCP1~127.0.0.1:" + std::to_string(port) + R"(","","N",")" + timeout +
                          R"(","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
}

std::string KeyedSale(const std::string& amount, const std::string& after) {
    return std::string("\"C1\",\"") + kAccount + "\",\"1230\",\"" + amount + "\"" + after;
}

const std::vector<std::string>& RefusalTexts() {
    static const std::vector<std::string> texts = {
        "NOT APPROVED", "DECLINED", "CARD BROKEN", "CASH ONLY",   "NOT OK",
        "REFER",        "REFER TO ISSUER", "CALL ISSUER", "PICK UP"};
    return texts;
}

const std::vector<RefusalModule>& RefusalModules() {
    static const std::vector<RefusalModule> modules = Build();
    return modules;
}

}  // namespace refusal_test
