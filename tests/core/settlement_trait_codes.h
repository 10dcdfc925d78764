// The settlement traits of every processor code, written out by hand: each
// trait with the code it is read for and the codes whose letters the
// settlement program treats as it names. A code's traits change only by an
// edit here and in the dispatcher's table together.
#pragma once
#include <string_view>

#include "core/dispatcher.h"

namespace nvx_test {

struct SettlementTraitCodes {
    std::string_view name;
    bool nvx::SettlementTraits::*member;
    std::string_view readFor;
    std::string_view codes;
};

// clang-format off
inline constexpr SettlementTraitCodes kSettlementTraitCodes[] = {
    {"KeepsOwnSettlementRecord", &nvx::SettlementTraits::KeepsOwnSettlementRecord, "letter's processor", "^&@"},
    {"SettlesOwnDebitLetter", &nvx::SettlementTraits::SettlesOwnDebitLetter, "debit letter's processor", "4gGyu"},
    {"ClosesBatchWithoutExchange", &nvx::SettlementTraits::ClosesBatchWithoutExchange, "letter's processor", "B"},
    {"SettlesZeroAdjustedCount", &nvx::SettlementTraits::SettlesZeroAdjustedCount, "letter's processor", "9AEFRIOTYcortyz*^&"},
    {"CaptureSendsNoBlock", &nvx::SettlementTraits::CaptureSendsNoBlock, "letter's processor", "HW"},
    {"SxCaptureSendsBlocks", &nvx::SettlementTraits::SxCaptureSendsBlocks, "letter's processor", "EFco"},
    {"NumbersByNextBatch", &nvx::SettlementTraits::NumbersByNextBatch, "letter's processor", "9A"},
    {"AnswerWithoutNextBatchNumber", &nvx::SettlementTraits::AnswerWithoutNextBatchNumber, "letter's processor", "D"},
    {"MerchantLineWithoutValue", &nvx::SettlementTraits::MerchantLineWithoutValue, "letter's processor", "LfhkmnV3v"},
    {"RestaurantMerchantLineWithoutValue", &nvx::SettlementTraits::RestaurantMerchantLineWithoutValue, "letter's processor", "7"},
    {"MerchantLineEndsWithRecordNo", &nvx::SettlementTraits::MerchantLineEndsWithRecordNo, "letter's processor", "9AT"},
    {"ClosesDebitBatchWithOwn", &nvx::SettlementTraits::ClosesDebitBatchWithOwn, "letter's processor", "r"},
    {"CountsDebitsOfCreditBatch", &nvx::SettlementTraits::CountsDebitsOfCreditBatch, "debit processor", "r"},
};
// clang-format on

}  // namespace nvx_test
