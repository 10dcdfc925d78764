// A credit form set of the kind the batch search is built for, made in
// code: an invoice number first, the clerk second, then the card, its
// expiry (with the swipe behind it), the amount and the verification
// value; a void and a pre-authorization beside the sale, and a return that
// keeps the cardholder's name in its first field.
#pragma once
#include <QString>
#include <memory>

#include "forms/form_model.h"

namespace searchtest {

inline void AddField(nvx::TransactionInfo& t, const char* tag, const char* label, int position,
                     int maxLength = 20, int type = 1) {
    auto f = std::make_unique<nvx::FieldInfo>();
    f->tag = QLatin1String(tag);
    f->label = QLatin1String(label);
    f->fieldIndex = position;
    f->displayFlag = 1;
    f->maxLength = static_cast<int16_t>(maxLength);
    f->fieldType = type;
    t.PlaceField(std::move(f));
}

inline nvx::TransactionInfo& AddTransaction(nvx::FormInfo& form, const char* code,
                                            const char* name) {
    auto t = std::make_unique<nvx::TransactionInfo>(&form);
    t->code = QLatin1String(code);
    t->name = QLatin1String(name);
    t->displayFlag = 1;
    form.transactions.push_back(std::move(t));
    return *form.transactions.back();
}

inline std::unique_ptr<nvx::FormInfo> MakeSearchForm() {
    auto form = std::make_unique<nvx::FormInfo>();
    form->paymentLetter = 'C';
    for (auto [code, name] : {std::pair{"C1", "Sale"}, std::pair{"C4", "Pre-Auth"}}) {
        nvx::TransactionInfo& t = AddTransaction(*form, code, name);
        AddField(t, "INV", "Invoice", 0, 10);
        AddField(t, "CLK", "Clerk", 1, 8);
        AddField(t, "ACT", "Account Number", 2, 19);
        AddField(t, "EXP", "Expiry", 3, 5, 0);
        AddField(t, "AMT", "Amount", 4, 12, 5);
        AddField(t, "CVV", "CVV2/CVC2", 5, 4);
        AddField(t, "005", "Swipe", 6, 80);
        AddField(t, "CMN", "Cardholder", 99, 30);
    }
    nvx::TransactionInfo& v = AddTransaction(*form, "C2", "Void");
    AddField(v, "INV", "Invoice", 0, 10);
    AddField(v, "CLK", "Clerk", 1, 8);
    AddField(v, "ACT", "Account Number", 2, 19);
    AddField(v, "EXP", "Expiry", 3, 5, 0);
    AddField(v, "AMT", "Amount", 4, 12, 5);
    AddField(v, "APV", "Approval", 5, 6);
    nvx::TransactionInfo& o = AddTransaction(*form, "CO", "Check-Out");
    AddField(o, "INV", "Invoice", 0, 10);
    AddField(o, "CLK", "Clerk", 1, 8);
    AddField(o, "ACT", "Account Number", 2, 19);
    AddField(o, "EXP", "Expiry", 3, 5, 0);
    AddField(o, "AMT", "Amount", 4, 12, 5);
    nvx::TransactionInfo& r = AddTransaction(*form, "C3", "Return");
    AddField(r, "INV", "Invoice", 0, 40);
    AddField(r, "CLK", "Clerk", 1, 8);
    AddField(r, "ACT", "Account Number", 2, 19);
    AddField(r, "EXP", "Expiry", 3, 5, 0);
    AddField(r, "AMT", "Amount", 4, 12, 5);
    AddField(r, "005", "Swipe", 5, 80);
    AddField(r, "CMN", "Cardholder", 99, 30);
    // A line item is known to the form but never shown as a transaction.
    nvx::TransactionInfo& p = AddTransaction(*form, "P0", "Item");
    p.displayFlag = 0;
    AddField(p, "PRD", "Product", 0, 12);
    form->BuildLookupMaps();
    return form;
}

}  // namespace searchtest
