// The ISO 8583 codes in the refusal table (and z, variant H of the German
// family on its own code): the demonstration merchant on the
// code, its link on the ISO 8583 card host (a child process on a loopback
// port), the host's response code and its decline text in field 63.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "hosts_refusals/refusal_modules.h"
#include "peers/iso_host.h"
#include "support/stored_records.h"

namespace refusal_test {

namespace {

// The host and the file of its log, both gone with the case.
class IsoPeer : public RefusalPeer {
  public:
    // header: the host's header length (-1 the dialect's own); in: the frame
    // the requests come in.
    IsoPeer(const std::string& action, const std::string& dialect, int header, const std::string& in,
            const std::string& out) {
        char dir[] = "/tmp/nvx_iso_refusal_XXXXXX";
        if (::mkdtemp(dir) != nullptr) dir_ = dir;
        missing_ = peers::IsoHost::Missing();
        if (!missing_.empty()) return;
        host_ = std::make_unique<peers::IsoHost>(
            peers::IsoHostOptions{dialect, header, in, out, {action}}, dir_ + "/host.log");
    }
    ~IsoPeer() override {
        host_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    int Port() override { return host_ && host_->Running() ? host_->port() : 0; }
    std::string Deviations() override {
        if (!missing_.empty()) return missing_;
        if (!host_ || !host_->Running()) return "the card host did not start";
        // The sale must have reached the host: a refusal the engine made
        // up itself proves nothing of the module's verdict.
        const auto requests = host_->Requests();
        if (requests.empty()) return "no request reached the card host";
        std::string out;
        for (const auto& r : requests)
            if (r.check != "ok") out += r.mti + ": " + r.check + "\n";
        return out;
    }

  private:
    std::string dir_;
    std::string missing_;
    std::unique_ptr<peers::IsoHost> host_;
};

// Variant H's merchant setup: terminal, currency "280", its pieces and the
// letter H last; no floor limit.
const std::string kSetupH = std::string("1234567890") + "280" + "45" + "ABCDE" + "00000" + "XX" + "978" +
                            "ABCDE" + "5411" + "00000" + "H";

const std::string kSwipe =
    "%B4111111111111111^DOE/JOHN^3012101000000000777?;4111111111111111=30121010000000000888?";

}  // namespace

void AddIsoModules(std::vector<RefusalModule>& modules) {
    // "00" and "10" in field 39 approve; field 63's text never does. The
    // three codes take their requests alike and are judged by the same
    // routine of the family; each comes to the host in its own frame: "^"
    // as a raw block, "&" behind its start character (the network address
    // "X" asks for it), "@" in the send program's STX frame behind a header
    // of eight.
    struct Iso {
        char code;
        std::string setup;    // the merchant's host setup text
        std::string address;  // its first network address
        // What follows the header item: a merchant on "@" or "&" whose item
        // of its own is the installation's is not registered with its
        // definition when the copy starts.
        std::string item;
        std::string dialect;
        int header;
        std::string in;
        std::string out;
    };
    const Iso kIso[] = {
        {'^', "HEADER    001000NA", "", "", "default", -1, "raw", ""},
        {'&', "HEADER    001000NA", "X", "~TERM0001", "default", -1, "amp", ""},
        {'@', "HEADER01024251234567890123B", "", "~TERM0001", "default", 8, "stx-etx", ""},
        // z: variant H of the German family on its own code, packed on the
        // line, its requests behind a status character.
        {'z', kSetupH, "", "~TERM0001MERCHANT0000001", "packed-h", -1, "stx-status", "raw"},
    };
    for (const Iso& iso : kIso) {
        const std::string c(1, iso.code);
        modules.push_back(
            {.code = iso.code,
             .item = "",
             .industry = "R",
             .sale = "\"C1\",\"4111111111111111\",\"3012" + kSwipe + "\",\"75.00\"",
             .serve = [iso](const std::string& action) {
                 return std::make_unique<IsoPeer>(action, iso.dialect, iso.header, iso.in, iso.out);
             },
             .prepare = nullptr,
             .phrase = [](const std::string& t) { return "decline:05:" + t; },
             .ownRefusals = {"decline:01:REFER TO ISSUER", "decline:02:REFERRAL", "decline:04:PICK UP",
                             "decline:05:APPROVED", "decline:51:AUTH NO 654321", "decline:91:OK"},
             .point =
                 [c, iso](RefusalRun& run, int port) {
                     run.PacedByThePeer();
                     test::ReplaceLine(run.File("NORVALEX.SET"), 3,
                                       R"("VISA","","0",")" + iso.address + R"(","","0","","","0","","","0","","","",")" + c +
                                           R"(",")" + c + R"(","VISA)" + iso.item + R"(",")" + iso.setup + R"(","","","")");
                     // Each code's credit group and the "@" hosts'
                     // definition (letter B: a header of eight before
                     // the type) are the shipped ones.
                     test::ReplaceLine(run.File("NORVALEX.SET"), 10,
                                       "\"TCP1~127.0.0.1:" + std::to_string(port) +
                                           R"(","","N","30","","","N","0","0","N","","N","N","","0","3 5","0","0","0","0","0")");
                 },
             .switches = ""});
    }
}

}  // namespace refusal_test
