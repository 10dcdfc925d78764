// The builder and parser against an independent ISO 8583 codec: the iso_8583
// package of the npm registry, run by Node as tests/peers/iso8583/peer.js. The
// engine's messages go to the peer through a pipe and its replies come back
// the same way, in the wire form and in the working form.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "peers/node_package.h"
#include "setup/iso8583_test_support.h"

namespace {

using Fields = std::map<std::string, std::string>;
using test::Hex;

const std::string kPeerDir = std::string(NVX_PEERS_DIR) + "/iso8583";

// The peer's JSON: one flat object of texts.
Fields ParseJson(const std::string& json) {
    Fields out;
    size_t i = json.find('{');
    auto readString = [&](std::string& s) {
        i = json.find('"', i);
        if (i == std::string::npos) return false;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] == '\\' && i + 1 < json.size()) {
                ++i;
                if (json[i] == 'u' && i + 4 < json.size()) {
                    s += static_cast<char>(std::stoi(json.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                    continue;
                }
            }
            s += json[i];
        }
        ++i;
        return true;
    };
    while (i != std::string::npos && i < json.size()) {
        std::string k, v;
        if (!readString(k) || !readString(v)) break;
        out[k] = v;
    }
    return out;
}

std::string ToJson(const Fields& fields) {
    std::string out = "{";
    for (const auto& [k, v] : fields) {
        if (out.size() > 1) out += ",";
        out += "\"" + k + "\":\"";
        for (char c : v) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += "\"";
    }
    return out + "}";
}

// The peer as one process for a whole test ("peer.js serve"): a request a
// line, an answer a line, so that a test of many messages does not start
// Node for each of them.
class PeerServer {
  public:
    ~PeerServer() { Stop(); }
    bool Running() const { return pid_ > 0; }
    bool Start(const std::string& errFile) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (err >= 0) ::dup2(err, 2);
            const std::string script = kPeerDir + "/peer.js";
            ::execlp("node", "node", script.c_str(), "serve", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        if (pid_ < 0) Stop();
        return pid_ > 0;
    }
    // Sends one request; the answer's status (-1 when the peer is gone) and
    // its bytes in out.
    int Ask(const std::string& request, std::string& out) {
        out.clear();
        const std::string line = request + "\n";
        for (size_t done = 0; done < line.size();) {
            const ssize_t w = ::write(to_, line.data() + done, line.size() - done);
            if (w <= 0) return -1;
            done += static_cast<size_t>(w);
        }
        std::string answer;
        for (char c; answer.empty() || answer.back() != '\n';) {
            if (::read(from_, &c, 1) != 1) return -1;
            answer += c;
        }
        const size_t blank = answer.find(' ');
        if (blank == std::string::npos) return -1;
        out = test::Unhex(answer.substr(blank + 1, answer.size() - blank - 2));
        return std::atoi(answer.substr(0, blank).c_str());
    }
    void Stop() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        to_ = from_ = -1;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);  // its input closed, it ends
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

class IsoPeer : public test::IsoTest {
  protected:
    void SetUp() override {
        IsoTest::SetUp();
        ASSERT_EQ(peers::MissingNodePackage(kPeerDir, "iso_8583"), "");
        Use(0, "R");
        ASSERT_FALSE(nvx::IsoCompiledDefinition("R").empty());
    }

    void TearDown() override {
        peer_.Stop();
        IsoTest::TearDown();
    }

    std::string Peer(const std::string& cmd, const std::string& form, const std::string& input) {
        std::string out;
        EXPECT_EQ(PeerStatus(cmd, form, input, out), 0) << cmd << " " << form;
        return out;
    }
    // The status the peer's command ends with; out receives what it wrote.
    int PeerStatus(const std::string& cmd, const std::string& form, const std::string& input,
                   std::string& out) {
        if (!peer_.Running() && !peer_.Start(dir.file("peer.err"))) return -1;
        return peer_.Ask(cmd + " " + form + " " + Hex(dir.file("ISO8583R.TXT")) + " " + Hex(input), out);
    }

    PeerServer peer_;

    // The message built field by field from the test's fields.
    std::string Build(const Fields& fields) {
        std::string msg;
        Put(msg, 1, fields.at("0"));
        for (const auto& [k, v] : fields) {
            if (k != "0") Put(msg, std::stoi(k), k == "52" ? test::Unhex(v) : v);
        }
        return msg;
    }
};

// A 0200 sale and a 0100 authorization, each with a field above 64.
const Fields kRequests[] = {
    {{"0", "0200"},
     {"2", "4111111111111111"},
     {"3", "000000"},
     {"4", "000000001000"},
     {"7", "1213081530"},
     {"11", "000123"},
     {"14", "2512"},
     {"22", "021"},
     {"35", "4111111111111111=25121011234567890"},
     {"41", "TERM0001"},
     {"42", "MERCHANT0000001"},
     {"49", "978"},
     {"52", "0123456789ABCDEF"},
     {"70", "301"}},
    {{"0", "0100"},
     {"2", "5500000000000004"},
     {"3", "300000"},
     {"4", "000000012345"},
     {"11", "000777"},
     {"12", "081530"},
     {"13", "1213"},
     {"37", "REF000000001"},
     {"41", "TERM0002"},
     {"43", "Corner Shop" + std::string(18, ' ') + "Springfield"},
     {"48", "free text of the private use field"},
     {"90", "010000012312130815300000000001200000000000"},
     {"102", "ACCOUNT-1"}},
};

TEST_F(IsoPeer, RequestsDecodeToTheSameFieldsInBothForms) {
    for (const Fields& request : kRequests) {
        const std::string msg = Build(request);
        ASSERT_EQ(Get(msg, 1).size(), 16u) << "secondary bitmap expected";
        const std::string wire = Convert(msg, nvx::kIsoToWire);
        EXPECT_EQ(ParseJson(Peer("decode", "wire", wire)), request) << request.at("0") << " wire";
        EXPECT_EQ(ParseJson(Peer("decode", "working", msg)), request)
            << request.at("0") << " working";
    }
}

TEST_F(IsoPeer, RepliesOfThePeerReadFieldByField) {
    const Fields reply = {{"0", "0210"},          {"3", "000000"},
                          {"4", "000000001000"},  {"11", "000123"},
                          {"37", "REF000000042"}, {"38", "A1B2C3"},
                          {"39", "00"},           {"41", "TERM0001"},
                          {"44", "APPROVED"},     {"64", "0011223344556677"},
                          {"70", "301"},          {"100", "12345678901"}};
    for (const std::string form : {"wire", "working"}) {
        std::string msg = Peer("encode", form, ToJson(reply));
        if (form == "wire") msg = Convert(msg, nvx::kIsoFromWire);
        for (const auto& [k, v] : reply) {
            const std::string got = Get(msg, std::stoi(k));
            EXPECT_EQ(k == "64" ? Hex(got) : got, v) << form << " field " << k;
        }
        EXPECT_EQ(Get(msg, 2), "") << form;
        EXPECT_EQ(Get(msg, 42), "") << form;
    }
}

// The text kinds with decimal counts (LLVAR "ll" in field 44, LLLVAR "lll"
// in field 48, which the definition declares up to 999) at the lengths
// around every limit a count has: what fits agrees with the peer byte for
// byte in both forms and both directions; what does not fit is refused by
// both, the engine logging the field and leaving the message as it was,
// never sending it with the field dropped or its count wrapped. An empty
// value is no field for the engine; the peer's message with a present,
// empty field is read with its zero count.
TEST_F(IsoPeer, LengthPrefixesAgreeWithThePeerAroundEveryLimit) {
    // With a field above 64: the peer reads the working form's bitmaps only
    // as a pair.
    const Fields base = {
        {"0", "0200"}, {"3", "000000"}, {"11", "000123"}, {"41", "TERM0001"}, {"70", "301"}};
    struct Case {
        const char* field;
        size_t capacity;
    };
    const Case kinds[] = {{"44", 99}, {"48", 999}};
    const size_t lengths[] = {0, 1, 99, 100, 127, 128, 999};
    for (const Case& c : kinds) {
        for (const size_t length : lengths) {
            SCOPED_TRACE(std::string("field ") + c.field + ", " + std::to_string(length) +
                         " characters");
            const int f = std::stoi(c.field);
            std::string value;
            for (size_t i = 0; i < length; ++i) value += "Response text of the host "[i % 26];
            Fields fields = base;
            fields[c.field] = value;
            const size_t logBefore = LogText().size();
            std::string msg = Build(base);
            Put(msg, f, value);
            if (length == 0) {
                // No field: the same bytes as the message without it, and the
                // peer's present, empty field reads empty with the fields
                // behind it in place.
                EXPECT_EQ(msg, Build(base));
                Fields one = base;
                one[c.field] = "Q";
                std::string working = Peer("encode", "working", ToJson(one));
                const std::string written = (c.capacity == 99 ? "01Q" : "001Q");
                const size_t at = working.find(written);
                ASSERT_NE(at, std::string::npos) << working;
                working.replace(at, written.size(), std::string(written.size() - 1, '0'));
                EXPECT_EQ(ParseJson(Peer("decode", "working", working)), fields);
                for (const auto& [k, v] : fields) EXPECT_EQ(Get(working, std::stoi(k)), v) << k;
                const std::string wire = Convert(working, nvx::kIsoToWire);
                EXPECT_EQ(ParseJson(Peer("decode", "wire", wire)), fields);
                EXPECT_EQ(Convert(wire, nvx::kIsoFromWire), working);
                continue;
            }
            if (length > c.capacity) {
                EXPECT_EQ(msg, Build(base));
                const std::string logged = LogText().substr(logBefore);
                EXPECT_NE(logged.find(std::string("field ") + c.field + ":" + " " +
                                      std::to_string(length) + " characters refused"),
                          std::string::npos)
                    << logged;
                for (const std::string form : {"wire", "working"}) {
                    std::string out;
                    EXPECT_NE(PeerStatus("encode", form, ToJson(fields), out), 0) << form;
                }
                continue;
            }
            EXPECT_EQ(Get(msg, f), value);
            const std::string wire = Convert(msg, nvx::kIsoToWire);
            // Built by the engine, read by the peer; built by the peer, the
            // same bytes, read by the engine.
            EXPECT_EQ(ParseJson(Peer("decode", "working", msg)), fields);
            EXPECT_EQ(ParseJson(Peer("decode", "wire", wire)), fields);
            const std::string peerWorking = Peer("encode", "working", ToJson(fields));
            const std::string peerWire = Peer("encode", "wire", ToJson(fields));
            EXPECT_EQ(Hex(peerWorking), Hex(msg));
            EXPECT_EQ(Hex(peerWire), Hex(wire));
            EXPECT_EQ(Get(peerWorking, f), value);
            const std::string read = Convert(peerWire, nvx::kIsoFromWire);
            EXPECT_EQ(read, msg);
            for (const auto& [k, v] : fields) EXPECT_EQ(Get(read, std::stoi(k)), v) << k;
            EXPECT_EQ(LogText().substr(logBefore).find("refused"), std::string::npos);
        }
    }
}

// A text field that comes with a zero count is present and empty: the peer's
// message with such a field converts both ways with the bit and the zero
// count together, and the fields after it read as the peer wrote them.
TEST_F(IsoPeer, PresentEmptyTextFieldsGoThroughWithTheirZeroCount) {
    struct Case {
        const char* field;
        const char* written;  // the field as the peer writes one character
        const char* empty;    // and with a zero count
    };
    const Case cases[] = {{"48", "001Q", "000"}, {"102", "01Q", "00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Fields fields = {{"0", "0200"},      {"3", "000000"}, {"11", "000123"},
                         {"41", "TERM0001"}, {"49", "978"},   {"70", "301"}};
        if (std::string(c.field) != "102") fields["102"] = "ACCOUNT-1";
        fields[c.field] = "Q";
        std::string working = Peer("encode", "working", ToJson(fields));
        const size_t at = working.find(c.written);
        ASSERT_NE(at, std::string::npos) << working;
        working.replace(at, std::string(c.written).size(), c.empty);
        fields[c.field] = "";
        ASSERT_EQ(ParseJson(Peer("decode", "working", working)), fields);
        const std::string wire = Convert(working, nvx::kIsoToWire);
        EXPECT_EQ(ParseJson(Peer("decode", "wire", wire)), fields);
        EXPECT_EQ(Convert(wire, nvx::kIsoFromWire), working);
        for (const auto& [k, v] : fields) EXPECT_EQ(Get(working, std::stoi(k)), v) << k;
    }
}

}  // namespace
