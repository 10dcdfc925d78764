// What the tests of processor module "T" share: a fresh engine with the
// shipped messages and processor "T" in force, a merchant setup item with
// every piece at its place, and the operation calls through the dispatcher.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "support/engine_dir_test.h"
#include "support/fake_processor.h"
#include "support/shipped_messages.h"

namespace proc42_test {

inline const std::string kFs(1, '\x1c');

// The merchant's section-2 setup item: identification pieces at 1, 11, 39
// and 49, the 18-character merchant block at 21 (its fourth-last character
// is "5", its last "8"), and the batch pair "77" at 59.
inline const std::string kIdPiece1 = "ID01ABCDEF";
inline const std::string kIdPiece11 = "ID03GHIJKL";
inline const std::string kMerchantBlock = "MERCH0000012345678";
inline const std::string kIdPiece39 = "ID04MNOPQR";
inline const std::string kIdPiece49 = "ID4JSTUVWX";
inline const std::string kSetupItem =
    kIdPiece1 + kIdPiece11 + kMerchantBlock + kIdPiece39 + kIdPiece49 + "77";

// The merchant block with its entry-mode character (fourth from its end).
inline std::string BlockWithEntry(char entry) {
    std::string b = kMerchantBlock;
    b[b.size() - 4] = entry;
    return b;
}

class Proc42Test : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        nvx::ProcStoreNum('T', nvx::ProcessorCode);
        nvx::ProcStore(kSetupItem, nvx::MerchantIdText);
        nvx::ProcStoreNum(0, nvx::MerchantIndex);
        nvx::ProcStore("000123", nvx::SequenceNumber);
        test::SetKeyedText(5, 0, "VISA");
        test::SetKeyedText(2, 0, kSetupItem);
    }

    // Runs operation op of the module in force; its ResultText.
    std::string Op(int32_t op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    // The merchant's first host-link text (the fixed record when it starts "N").
    void HostLinkText(int32_t merchant, const std::string& text) {
        nvx::ProcStore(text, nvx::ResultText);
        nvx::SetupTextTableA(-(merchant + 1), 0, 0);
    }
};

}  // namespace proc42_test
