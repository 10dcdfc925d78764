#include "hosts/fleet/gas_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "core/file_open.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// The integer value of a text by the C rules (leading blanks, a sign, digits
// up to the first other character); 0 when it holds none.
int64_t LeadingInteger(const std::string& t) {
    errno = 0;
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : static_cast<int64_t>(v);
}

}  // namespace

std::string GasQuantity(const std::string& amount, const std::string& product) {
    // The amount text with "000" behind it, read by the C rules: a whole
    // amount in hundredths becomes thousandths of it, an amount written with
    // a point counts up to the point only. Sixty-four bits: an amount of
    // 21474.84 or more no longer fits in thirty-two, and a wrapped value
    // would print a false quantity. A text too long even for that counts as
    // no amount.
    int64_t q = LeadingInteger(amount + "000");
    const int64_t price = LeadingInteger(product);
    q = price == 0 ? 0 : q / price;
    q += 5;
    const std::string text = std::to_string(q);
    return text.substr(0, text.size() - 1);
}

void LookupGasTable(const std::string& amount, std::string& product, std::string& quantity,
                    std::string& flag) {
    product.clear();
    quantity.clear();
    flag.clear();
    const int64_t n = LeadingInteger(TagValueOrDefault("cmh", ""));
    if (AmountSign(amount) == 0 || n <= 0 || n > 100000) return;
    int32_t file = 0;
    int32_t failed = 0;
    OpenFileRetry(ProcFetch(FilePrefix) + "GAS", OpenRead, file, failed);
    if (failed != 0) return;
    std::string field;
    int32_t mode = 0;
    ReadFromFileNo(file, field, mode);
    CloseFileNo(file);
    const int32_t at = static_cast<int32_t>(5 * n - 4);
    product = MidText(field, at, 4);
    flag = MidText(field, at + 4, 1);
    quantity = GasQuantity(amount, product);
}

}  // namespace nvx
