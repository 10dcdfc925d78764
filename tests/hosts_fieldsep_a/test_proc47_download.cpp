// Module "Y"'s parameter download (the host offers new phone numbers and a
// new header text behind an answer), the framing choice that ends a
// download, and the small operations.
#include "core/keyed_setup_texts.h"
#include "core/text_services.h"
#include "hosts_fieldsep_a/test_proc47_support.h"

namespace {

using namespace nvx;
using test::kEtx;
using test::kFs;
using test::kStx;

class YDownload : public test::ModuleYTest {
  public:
    void Phone(int m, int kind, int column, const std::string& number) {
        ProcStore(number, ResultText);
        SetupTextTableB(-(m + 1), kind, column);
    }
    void Header(int m, const std::string& text) {
        ProcStore(text, ResultText);
        KeyedText(-4, m);
    }
    // The host's offer, then the parameter answer.
    std::string Offer() {
        ProcStore("96518", ResponseText);
        return Op(27);
    }
};

TEST_F(YDownload, OfferIsAnsweredWithTheParameterRequest) {
    ProcStore("YHDR0001", MessageHeader);
    ProcStoreNum(0, SettleFlag);
    // An ordinary answer offers nothing.
    ProcStore("96500AA123456", ResponseText);
    EXPECT_EQ(Op(27), "");
    const std::string m = "YHDR0001960" + kEtx;
    char check = 0;
    for (char ch : m) check = static_cast<char>(check ^ ch);
    EXPECT_EQ(Offer(), "~" + kStx + m + std::string(1, check));
    // No offer is taken while a settlement runs.
    Op(23);
    ProcStoreNum(1, SettleFlag);
    EXPECT_EQ(Offer(), "");
}

TEST_F(YDownload, ParametersReplaceNumbersAndHeadersThatMatchedTheCurrentMerchants) {
    ProcStore("YHDR0001ABCDEFGHIJ", MessageHeader);
    ProcStoreNum(0, OperatingMode);
    ProcStoreNum(0, SettleFlag);
    // Kind 0: a prefix ending in ",", eleven digits and a suffix; merchant 1
    // dials the same number in its second column, merchant 2 another.
    Phone(0, 0, 0, "9,18005551234#22");
    Phone(1, 0, 1, "9,18005551234#22");
    Phone(2, 0, 0, "9,18007770000");
    // Kind 1: a prefix ending in "W".
    Phone(0, 1, 0, "8W15551112222X");
    Header(0, "YHDR0001");
    Header(3, "YHDR0001");
    Header(1, "OTHER");

    ASSERT_EQ(LeftText(Offer(), 1), "~");
    ProcStore("9650000000" + std::string("18009998888") + kFs + "16665553333" + kFs +
                  "NEWHEADER123" + kFs + "END",
              ResponseText);
    EXPECT_EQ(Op(27), "1");
    EXPECT_EQ(ProcFetch(ResponseText), "END");
    EXPECT_EQ(SetupTextTableB(0, 0, 0), "9,18009998888#22");
    EXPECT_EQ(SetupTextTableB(1, 0, 1), "9,18009998888#22");
    EXPECT_EQ(SetupTextTableB(2, 0, 0), "9,18007770000");
    EXPECT_EQ(SetupTextTableB(0, 1, 0), "8W16665553333X");
    EXPECT_EQ(ProcFetch(MessageHeader), "YHNEWHEADER123GHIJ");
    EXPECT_EQ(KeyedText(4, 0), "NEWHEADER123");
    EXPECT_EQ(KeyedText(4, 3), "NEWHEADER123");
    EXPECT_EQ(KeyedText(4, 1), "OTHER");
}

TEST_F(YDownload, ShortFieldsChangeNothingAndTheNextMessageEndsTheDownload) {
    ProcStore("YHDR0001ABCDEFGHIJ", MessageHeader);
    ProcStoreNum(0, OperatingMode);
    Phone(0, 0, 0, "9,18005551234#22");
    Header(0, "YHDR0001");
    Offer();
    ProcStore("9650000000" + std::string("12345") + kFs + kFs + "SHORT" + kFs, ResponseText);
    EXPECT_EQ(Op(27), "1");
    EXPECT_EQ(SetupTextTableB(0, 0, 0), "9,18005551234#22");
    EXPECT_EQ(KeyedText(4, 0), "YHDR0001");

    // Once the next message is framed the parameters are not read any more.
    Offer();
    EXPECT_EQ(Op(23), "-1");
    ProcStore("9650000000" + std::string("18009998888") + kFs, ResponseText);
    EXPECT_EQ(Op(27), "");
    EXPECT_EQ(SetupTextTableB(0, 0, 0), "9,18005551234#22");
    // Nor in training or demonstration mode.
    Offer();
    ProcStoreNum(1, OperatingMode);
    ProcStore("9650000000" + std::string("18009998888") + kFs, ResponseText);
    EXPECT_EQ(Op(27), "");
}

TEST_F(YDownload, XLayoutFramesTheMessageItself) {
    NetworkAddress(0, "X25");
    ProcStore("HDR", MessageHeader);
    ProcStore("RECORD", HostRecord);
    EXPECT_EQ(Op(23), "-0");
    EXPECT_EQ(ProcFetch(HostRecord), "HDRRECORD");
    // The send decision's operation sends the X layout as it stands (exit
    // code 19), without the framing operation: the header joins the record
    // there.
    ProcStore("RECORD", HostRecord);
    ProcStoreNum(0, LinkExitCode);
    EXPECT_EQ(Op(43), "");
    EXPECT_EQ(ProcFetchNum(LinkExitCode), 19);
    EXPECT_EQ(ProcFetch(HostRecord), "HDRRECORD");
}

TEST_F(YDownload, SmallOperations) {
    ProcStore("YHDR0001ABCDEFGHIJ", MessageHeader);
    ProcStore("96500AA123456789", ResponseText);
    ProcStore("REC", HostRecord);
    EXPECT_EQ(Op(15), "998");
    EXPECT_EQ(Op(25), "YHDR0001ABCD");
    EXPECT_EQ(Op(26), "96500AA12345");
    EXPECT_EQ(Op(7), "") << "an operation the module does not know";
    EXPECT_EQ(ProcFetch(HostRecord), "REC");

    struct Line {
        int close;
        int settle;
        int keepOpen;
        const char* join;
    };
    for (const Line& l :
         {Line{2, 0, -1, "1"}, Line{1, 0, -1, "0"}, Line{3, 1, -1, "0"}, Line{2, 0, 0, "0"}}) {
        ProcStoreNum(0, CaptureJoinFlag);
        ProcStoreNum(l.close, HostCloseMode);
        ProcStoreNum(l.settle, SettleFlag);
        ProcStoreNum(l.keepOpen, KeepLineOpenFlag);
        Op(31);
        EXPECT_EQ(ProcFetch(CaptureJoinFlag), l.join)
            << l.close << " " << l.settle << " " << l.keepOpen;
    }

    for (bool x : {false, true}) {
        NetworkAddress(0, x ? "X25" : "TCP");
        ProcStoreNum(-1, SessionReusedLineWait);
        ProcStoreNum(0, LinkExitCode);
        EXPECT_EQ(Op(36), "");
        EXPECT_EQ(Op(43), "");
        EXPECT_EQ(ProcFetchNum(SessionReusedLineWait), x ? 0 : -1);
        EXPECT_EQ(ProcFetchNum(LinkExitCode), x ? 19 : 0);
    }
}

}  // namespace
