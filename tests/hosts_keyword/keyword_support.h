// What the tests of processors "M", "B" and "m" share: a started
// demonstration copy switched to the processor with its link on the
// checking host, and the checks every scenario ends with.
#pragma once
#include "core/text_services.h"
#include "hosts_fixed_check/fixed_check_support.h"
#include "peers/hosts/keyword/keyword_host.h"

namespace keyword_test {

inline constexpr const char* kKeywordAccount = "4111111111111111";
inline constexpr const char* kKeywordSetupItem = "TERM0001MERCH001";

// A keyed sale as the window sends it: the expiry 12/30 year first ("3012").
inline std::string KeywordSale(const std::string& cvv, const std::string& amount = "12.50") {
    return std::string("\"C1\",\"") + kKeywordAccount + "\",\"3012\",\"" + amount + "\",\"" + cvv +
           "\"";
}

// A force ("C5") on the shipped form: account, expiry 12/30 year first, the
// amount and the approval field (typed, or empty for the batch search to
// fill with the sale's reference).
inline std::string KeywordForce(const std::string& amount, const std::string& approval = "") {
    return std::string("\"C5\",\"") + kKeywordAccount + "\",\"3012\",\"" + amount + "\",\"" +
           approval + "\"";
}

class KeywordAcceptance : public fixed_check_test::HostAcceptance {
  protected:
    void TearDown() override {
        if (host_) {
            host_->Stop();
            for (const auto& d : host_->Deviations())
                ADD_FAILURE() << d.message << " " << d.field << ": expected " << d.expected << ", got "
                              << fixed_check_test::Shown(d.got);
        }
        HostAcceptance::TearDown();
    }
    // The host for code, on loopback TCP, and the first merchant on it.
    void OnTcpHost(char code) {
        host_ = std::make_unique<peers::KeywordHost>(code, kKeywordSetupItem);
        host_->ServeTcp();
        UseHost(host_->port(), code, kKeywordSetupItem, "R");
        EverySaleToTheHost();
    }
    // M's host for keyed sales with the CVV2 "123" (KeywordSale), answering
    // with the scripted actions in order.
    void OnMHost(const std::vector<std::string>& actions) {
        OnTcpHost('M');
        host_->ExpectCvv("123");
        host_->Script(actions);
    }
    // The host saw one sale, byte for byte as the golden.
    void OneSaleAs(const std::string& answer, const std::string& golden) {
        const auto sales = Of("sale");
        ASSERT_EQ(sales.size(), 1u) << fixed_check_test::Shown(answer);
        EXPECT_EQ(fixed_check_test::Shown(sales[0].text),
                  fixed_check_test::Shown(fixed_check_test::ReadGolden(golden)));
    }
    size_t ApprovedSales() {
        size_t approved = 0;
        for (const auto& line : Sales())
            if (nvx::LeftText(line[25], 1) == "A") ++approved;
        return approved;
    }
    std::vector<peers::KeywordMessage> Of(const std::string& kind) {
        std::vector<peers::KeywordMessage> out;
        for (const auto& m : host_->Messages())
            if (m.kind == kind) out.push_back(m);
        return out;
    }
    std::unique_ptr<peers::KeywordHost> host_;
};

}  // namespace keyword_test
