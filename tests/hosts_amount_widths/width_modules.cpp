/*
 * Builds the table of amount fields that the parameterised width test runs through, and carries
 * out the edits a row makes to the settings and request files of its copy. A row's serve starts
 * the checking host and hands it back as a WidthPeer; that host's port goes to point, which
 * rewrites the copy's files through WidthRun. The test raises the merchant's largest amount after
 * that and starts the engine last, then sends what request builds for the widest amount and for
 * the one beyond it. What the host received is compared whole with a golden file, so an account,
 * header or form changed here and carried in the message needs its golden file changed too.
 */
#include "hosts_amount_widths/width_modules.h"

#include <filesystem>

#include "peers/hosts/data_file_auth/auth_host.h"
#include "peers/hosts/fs_host_cfl.h"
#include "peers/hosts/fs_host_proc42.h"
#include "peers/hosts/fs_host_proc47.h"
#include "peers/hosts/fs_host_small.h"
#include "peers/hosts/settle_file/proc26_host.h"
#include "support/fs_host_proc47_setup.h"
#include "support/settings_lines.h"

namespace width_test {

namespace {

constexpr const char* kAccount = "4111111111111111";
// The debit card as the caller's PIN pad read it.
constexpr const char* kDebitAccount = "4761739001010119";
// The digits before "=" repeat kDebitAccount as a separate literal, so the two have to be changed
// together.
constexpr const char* kDebitTrack = "4761739001010119=2512101987654321";
constexpr const char* kPinBlock = "5EC0DE5EC0DE5EC0";
// The demonstration merchant's host header (its section-4 item).
constexpr const char* kDemoHeader = "TERM0001MERCH0001";

// Callers name Host themselves, because a lambda cannot be matched to the std::function parameter
// by deduction; with Host given it simply converts. The returned peer owns the host and stops it
// on destruction if the host has a Stop().
template <class Host>
std::unique_ptr<WidthPeer> Wrap(std::unique_ptr<Host> host,
                                std::function<std::vector<std::string>(Host&)> received) {
    return std::make_unique<PeerOf<Host>>(std::move(host), std::move(received));
}

// The texts of a host that keeps them as they came.
template <class Host>
std::vector<std::string> Texts(Host& h) {
    // Fits only a host whose Requests() already gives plain strings; hosts that return records
    // need a lambda picking out the member that holds the message.
    return h.Requests();
}

// A keyed sale of the form "ACT EXP AMT".
std::string KeyedSale(const std::string& amount) {
    // For "99999.99" this gives "C1","4111111111111111","1230","99999.99". The test cuts
    // characters 1 and 2 out of the text as the request code, so a request has to open with a
    // quoted two-character code.
    return std::string("\"C1\",\"") + kAccount + "\",\"1230\",\"" + amount + "\"";
}

// A debit sale of a caller with a PIN pad of its own: the form's fields,
// then the total, the account, an empty field, the track and the PIN
// block.
std::string DebitSale(const std::vector<std::string>& form, const std::string& total) {
    std::string out = "\"D1\"";
    // The form's fields vary in number, and the rest follows in fixed order: DebitSale({"75.00",
    // "9999.99"}, "75.00") starts "D1","75.00","9999.99","75.00" and goes on with the account.
    // Values are quoted but not escaped, so none may contain a quote.
    for (const std::string& f : form) out += ",\"" + f + "\"";
    return out + ",\"" + total + "\",\"" + kDebitAccount + "\",\"\",\"" + kDebitTrack + "\",\"" +
           kPinBlock + "\"";
}

// The edge comes from counting cents: 99999.99 is 9999999, seven digits, and one cent more is
// 10000000, which needs an eighth place.
void AddSmallRows(std::vector<WidthRow>& rows) {
    // R: the amount block of an ordinary request, seven places.
    rows.push_back({.name = "Proc40_RequestAmount",
                    .code = 'R',
                    .serve =
                        [] {
                            auto host = std::make_unique<peers::SmallFsHost>(
                                peers::SmallFsTerminal{'R', "TERM0001MERCH001", "01"});
                            host->ServeTcp();
                            // One message is expected. The second answer is for the sale beyond
                            // the field: should it ever get out, it shows as a second received
                            // message.
                            host->Script({"approve:111111", "approve:222222"});
                            return Wrap<peers::SmallFsHost>(std::move(host),
                                                            Texts<peers::SmallFsHost>);
                        },
                    .point =
                        [](WidthRun& run, int port) {
                            // Repeats the header the host above was built with; the two literals
                            // belong together.
                            run.UseHost(port, 'R', "TERM0001MERCH001", "R");
                            run.EverySaleToTheHost();
                        },
                    .request = KeyedSale,
                    .widest = "99999.99",
                    .beyond = "100000.00",
                    .golden = "R/sale_widest.txt",
                    .switches = "-XF"});
}

void AddFieldSeparatedRows(std::vector<WidthRow>& rows) {
    // Y: the amount field's seven places, on a keyed mail-order sale.
    rows.push_back({.name = "Proc47_RequestAmount",
                    .code = 'Y',
                    .serve =
                        [] {
                            // No answers are scripted, so the row relies on this host approving by
                            // itself.
                            return Wrap<peers::FsHostProc47>(
                                std::make_unique<peers::FsHostProc47>(test::fsy::kHostHeader),
                                [](peers::FsHostProc47& h) {
                                    std::vector<std::string> out;
                                    // Each request is a record here; its frame is what the golden
                                    // file is compared with.
                                    for (const auto& r : h.Requests()) out.push_back(r.frame);
                                    return out;
                                });
                        },
                    .point =
                        [](WidthRun& run, int port) {
                            // Called by the rows that write the merchant's settings without
                            // UseHost.
                            run.PacedByThePeer();
                            // A failed ASSERT leaves only this lambda, which must therefore return
                            // void; the test body still goes on, already marked as failed.
                            ASSERT_TRUE(test::fsy::UseProcessorY(run.File("NORVALEX.SET"), port));
                        },
                    .request =
                        [](const std::string& amount) {
                            return std::string("\"C1\",\"") + kAccount + "\",\"1230\",\"" + amount +
                                   "\",\"737\",\"62701\"";
                        },
                    .widest = "99999.99",
                    .beyond = "100000.00",
                    .golden = "Y/authorization_widest_sale.txt"});
}

// T's merchant setup item: identification pieces at 1, 11, 39 and 49, the
// 18-character merchant block at 21, the batch pair at 59.
constexpr const char* kProc42SetupItem =
    "ID01ABCDEFID03GHIJKLMERCH0000012345678ID04MNOPQRID4JSTUVWX77";

// 999999.99 is 99999999 cents, eight digits. The amount beyond it is written without a decimal
// point: read as cents, 100000000 is 1,000,000.00, one cent more.
void AddFieldRecordRows(std::vector<WidthRow>& rows) {
    // T: the field record's amount in eight places.
    rows.push_back(
        {.name = "Proc42_RequestAmount",
         .code = 'T',
         .serve =
             [] {
                 auto host = std::make_unique<peers::Proc42Host>();
                 host->Script({"approve:654321", "approve:654322"});
                 return Wrap<peers::Proc42Host>(std::move(host), [](peers::Proc42Host& h) {
                     std::vector<std::string> out;
                     for (const auto& r : h.Requests()) out.push_back(r.raw);
                     return out;
                 });
             },
         .point =
             [](WidthRun& run, int port) {
                 run.PacedByThePeer();
                 // The line is replaced whole and its values count by position, so the empty ones
                 // have to be written out as well.
                 test::ReplaceLine(
                     run.File("NORVALEX.SET"), 3,
                     std::string(
                         R"("VISA","","0","","","0","","","0","","","0","","","","T","T","VISA",")") +
                         kProc42SetupItem + R"(","","","")");
                 run.LinkAt(port);
             },
         .request = KeyedSale,
         .widest = "999999.99",
         .beyond = "100000000",
         .golden = "T/authorization_widest_sale.txt"});
}

// The record hosts' checking host, approving.
std::unique_ptr<WidthPeer> RecordHost(char code) {
    return Wrap<peers::CflHost>(
        std::make_unique<peers::CflHost>(
            code, kDemoHeader, std::vector<std::string>{"approve:123456", "approve:123456"}),
        [](peers::CflHost& h) {
            std::vector<std::string> out;
            for (const auto& m : h.Messages()) out.push_back(m.text);
            return out;
        });
}

// The demonstration merchant on a record host, its link on the host's port.
void RecordHostAt(WidthRun& run, char code, int port) {
    run.PacedByThePeer();
    const std::string c(1, code);
    // The code letter stands in two neighbouring values; for K the line holds "K","K" ahead of
    // "VISA".
    test::ReplaceLine(run.File("NORVALEX.SET"), 3,
                      R"("VISA","","0","","","0","","","0","","","0","","","",")" + c + R"(",")" +
                          c + R"(","VISA","HEADER    001000NA","","","")");
    run.LinkAt(port);
}

void AddRecordHostRows(std::vector<WidthRow>& rows) {
    // C, and K, f, h, n on the code-L module: seven places for the amount.
    const std::pair<char, const char*> codes[] = {{'C', "Proc25_RequestAmount"},
                                                  {'K', "Proc33_RequestAmount"},
                                                  {'f', "Proc60_RequestAmount"},
                                                  {'h', "Proc62_RequestAmount"},
                                                  {'n', "Proc68_RequestAmount"}};
    // std::bind copies the code into each row, so no row refers to this local array after the
    // function returns. A call point(run, port) becomes RecordHostAt(run, code, port).
    for (const auto& [code, name] : codes)
        rows.push_back(
            {.name = name,
             .code = code,
             .serve = std::bind(RecordHost, code),
             .point = std::bind(RecordHostAt, std::placeholders::_1, code, std::placeholders::_2),
             .request =
                 [](const std::string& amount) {
                     // The security code travels inside the account field behind "<CVV>", which
                     // leaves the amount as the third value after the request code, as in
                     // KeyedSale.
                     return std::string("\"C1\",\"") + kAccount + "<CVV>123\",\"3012\",\"" +
                            amount + "\"";
                 },
             .widest = "99999.99",
             .beyond = "100000.00",
             .golden = std::string(1, code) + "/authorization_widest_sale.txt"});
}

// C's restaurant merchant: the demonstration merchant on C in the food
// industry, its sale form with the second amount ("AMN", the field group
// "12" carries) where the demonstration's restaurant form has a tip of the
// further-amount kind ("TIP").
void RestaurantOnC(WidthRun& run, int port) {
    // Has to come before the settings are read below: writing back a text read earlier would undo
    // these edits.
    RecordHostAt(run, 'C', port);
    std::string set = test::ReadFile(run.File("NORVALEX.SET"));
    const size_t from = set.find('\n') + 1;
    const size_t retail = set.find(R"(,"R",)", from);
    ASSERT_NE(retail, std::string::npos);
    // Keeps the change on the file's second line; a match further down would alter some other
    // entry.
    ASSERT_LT(retail, set.find('\n', from));
    set.replace(retail, 5, R"(,"F",)");
    test::WriteFile(run.File("NORVALEX.SET"), set);
    std::string rec = test::ReadFile(run.File("NORVALEX.REC"));
    const std::string shipped = R"("A:C1 020000,ACT EXP AMT TIP CVV ZIP CMN")";
    // Searching from the group's heading leaves the same form in an earlier group alone. If the
    // heading is missing, the inner find gives npos, the outer one too, and the ASSERT below
    // reports it.
    const size_t at = rec.find(shipped, rec.find(R"("CREDIT","C^T")"));
    ASSERT_NE(at, std::string::npos);
    rec.replace(at, shipped.size(), R"("A:C1 020000,ACT EXP AMT AMN CVV ZIP CMN")");
    test::WriteFile(run.File("NORVALEX.REC"), rec);
}

// Here the tip is at the edge, not the sale: 999.99 is 99999 cents, five digits, and 1000.00 needs
// six.
void AddRestaurantRows(std::vector<WidthRow>& rows) {
    // C: group "12", the second amount in five places (and again in seven
    // behind it), on a sale of 2,000.00.
    rows.push_back({.name = "Proc25_TipShort",
                    .code = 'C',
                    .serve = std::bind(RecordHost, 'C'),
                    .point = RestaurantOnC,
                    .request =
                        [](const std::string& tip) {
                            // The values follow the rewritten form, ACT EXP AMT AMN; the form's
                            // last three fields are left off.
                            return std::string("\"C1\",\"") + kAccount +
                                   "<CVV>123\",\"3012\",\"2000.00\",\"" + tip + "\"";
                        },
                    .widest = "999.99",
                    .beyond = "1000.00",
                    .golden = "C/authorization_widest_tip.txt"});
}

void AddDebitRows(std::vector<WidthRow>& rows) {
    // l: the debit message's total in seven places behind "B".
    rows.push_back(
        {.name = "Proc66_DebitTotal",
         .code = 'l',
         .serve =
             [] {
                 auto host = std::make_unique<peers::DataFileAuthHost>("LSTORE0001");
                 host->Script({"approve:A12345", "approve:A12346"});
                 return Wrap<peers::DataFileAuthHost>(std::move(host),
                                                      Texts<peers::DataFileAuthHost>);
             },
         .point =
             [](WidthRun& run, int port) {
                 run.UseHost(port, 'l', "LSTORE0001", "R");
                 // UseHost has dealt with the merchant; the debit entry is a separate line and
                 // needs the code as well.
                 run.DebitOn('l', "DEBIT~LDEBIT", "DEBIT1TERM0055");
             },
         .request = [](const std::string& amount) { return DebitSale({amount}, amount); },
         .widest = "99999.99",
         .beyond = "100000.00",
         .golden = "l/debit_sale_widest.txt",
         .switches = "-XF"});
}

// D's debit sales: its own group of debit forms, the amount and the tip (a
// tip always keyed: an empty one would be sent as a field of its own).
void DebitOnD(WidthRun& run, int port) {
    run.UseHost(port, 'D', "DSTORE0001", "R");
    run.DebitOn('D', "DEBIT~DDEBIT", "DEBIT1TERM0055");
    // This form takes two fields, so the requests for D hand DebitSale an amount and a tip. The
    // group brings its own heading and "END", as AppendGroup adds nothing to it.
    run.AppendGroup("\"DEBIT\",\"DD\"\r\n\"D1\",\"A:D1 01,AMT TIP\"\r\n\"END\"\r\n");
}

void AddDebitFileRows(std::vector<WidthRow>& rows) {
    // Both rows copy this lambda, and each call builds a new host, so they share no received
    // messages or scripted answers.
    auto serve = [] {
        auto host = std::make_unique<peers::SettleFileDHost>("DSTORE0001", "XX", "DDEBIT", "01");
        host->Script({"approve:654321", "approve:654322"});
        return Wrap<peers::SettleFileDHost>(std::move(host), Texts<peers::SettleFileDHost>);
    };
    // D: the debit amount in seven places, then the tip in six.
    rows.push_back({.name = "Proc26_DebitAmount",
                    .code = 'D',
                    .serve = serve,
                    .point = DebitOnD,
                    .request =
                        [](const std::string& amount) {
                            // The total leaves out the tip: 99999.99 plus 0.01 would be 100000.00,
                            // already one digit too wide for seven places.
                            return DebitSale({amount, "0.01"}, amount);
                        },
                    .widest = "99999.99",
                    .beyond = "100000.00",
                    .golden = "D/debit_sale_widest.txt",
                    .switches = "-XF"});
    rows.push_back({.name = "Proc26_DebitCashback",
                    .code = 'D',
                    .serve = serve,
                    .point = DebitOnD,
                    .request =
                        [](const std::string& tip) {
                            // Amount and total stay at 75.00, so only the tip reaches its edge:
                            // 9999.99 is 999999 cents, six digits, and 10000.00 needs seven.
                            return DebitSale({"75.00", tip}, "75.00");
                        },
                    .widest = "9999.99",
                    .beyond = "10000.00",
                    .golden = "D/debit_sale_widest_tip.txt",
                    .switches = "-XF"});
}

// Row names become test names, so each must be unique and made of letters, digits and underscores.
std::vector<WidthRow> Build() {
    std::vector<WidthRow> rows;
    AddSmallRows(rows);
    AddFieldSeparatedRows(rows);
    AddFieldRecordRows(rows);
    AddRecordHostRows(rows);
    AddRestaurantRows(rows);
    AddDebitRows(rows);
    AddDebitFileRows(rows);
    return rows;
}

}  // namespace

void WidthRun::LinkAt(int port, const std::string& timeout) {
    test::ReplaceLine(File("NORVALEX.SET"), 10,
                      "\"TCP1~127.0.0.1:" + std::to_string(port) + R"(","","N",")" + timeout +
                          R"(","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
}

void WidthRun::LargestAmountOutOfTheWay() {
    // In whole units this is 9,999,999, above the 1,000,000.00 that is the largest amount in the
    // table, so a refusal comes from the field and not from the merchant's limit.
    test::SetLineValue(File("NORVALEX.SET"), 2, 17, "9999999");
}

void WidthRun::DebitOn(char code, const std::string& header, const std::string& item) {
    const std::string c(1, code);
    // The code goes into two places, the installation's value and the debit entry's own line; both
    // must name the same module.
    test::SetInstallValue(File("NORVALEX.SET"), 12, c);
    test::ReplaceLine(File("NORVALEX.SET"), 8,
                      R"("DEBIT","","0","","","0","","","0","","","0","","","",")" + c + R"(",")" +
                          c + R"(",")" + header + R"(",")" + item + R"(","","","")");
}

void WidthRun::AddRequestGroup(const std::string& lines) {
    std::string rec = test::ReadFile(File("NORVALEX.REC"));
    // The lines go in directly before the first "END" and must finish with their own line break,
    // or "END" would join the last of them. Without any "END" the insert throws std::out_of_range.
    rec.insert(rec.find("\"END\""), lines);
    test::WriteFile(File("NORVALEX.REC"), rec);
}

void WidthRun::AppendGroup(const std::string& lines) {
    // Added as it stands at the very end, so the file's last line must already be closed by a line
    // break.
    test::WriteFile(File("NORVALEX.REC"), test::ReadFile(File("NORVALEX.REC")) + lines);
}

size_t WidthRun::ApprovedLines(const std::string& requestCode) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        // The prefix stops before the X of NORVALEX, so batch files with another letter in that
        // place are counted too.
        if (name.rfind("NORVALE", 0) != 0 || e.path().extension() != ".000") continue;
        nvx::BatchFileReader reader(e.path().string());
        nvx::BatchValues v;
        // Lines with fewer than 26 values are passed over, which keeps the read of value 25 in
        // range. That value starts with "A" on an approved line, so a refusal noted behind the
        // sale does not raise the count.
        while (reader.Next(v, true))
            if (v.size() > 25 && v[0] == requestCode && nvx::LeftText(v[25], 1) == "A") ++n;
    }
    return n;
}

const std::vector<WidthRow>& WidthRows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<WidthRow> rows = Build();
    return rows;
}

}  // namespace width_test
