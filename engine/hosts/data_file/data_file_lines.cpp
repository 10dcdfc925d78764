// The lines of the data files of hosts "d" and "l": header, detail and
// addendum lines, the batch total line and the short lines that end a file
// or ask for the host's results. Every line starts as blanks of its length
// and takes its fields at fixed positions; a field never lengthens a line.
#include "hosts/data_file/data_file_lines.h"

#include "core/amounts.h"
#include "core/dates.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"
#include "setup/setup.h"

namespace nvx::datafile {

namespace {

using hostrec::PlaceAt;

// The headers and the S line spell out their own runs of blanks, so a change to this width does
// not reach them.
constexpr int32_t kLineWidth = 80;

// The fixed-place amount fields of the data files' lines.
constexpr hostrec::AmountField kDDetailAmount{"d", "data file detail line C", "amount (42-48)", 7,
                                              42};
// ParseResultLine takes host l's amount from these same columns of a result line, five digits at
// 48 and two at 53.
constexpr hostrec::AmountField kLDetailAmount{"l", "data file detail line S", "amount (48-54)", 7,
                                              48};
constexpr hostrec::AmountField kLineTotal{"d", "data file batch total line B",
                                          "amount total (29-37)", 9, 29};
// Nine digits without a sign; the sign goes on its own into column 47, right behind this field.
constexpr hostrec::AmountField kLineNet{"d", "data file batch total line B",
                                        "net without its sign (38-46)", 9, 38};

std::string Blanks(int32_t n) { return std::string(static_cast<size_t>(n), ' '); }

// The last n characters of n zeros followed by the value.
std::string ZeroPadded(const std::string& value, int32_t n) {
    // With n = 2, "5" becomes "005" and gives "05", while "123" loses its leading digit and gives
    // "23". An empty value gives "00".
    return RightText(std::string(static_cast<size_t>(n), '0') + value, n);
}

// The slot holds a field number, not the text itself; -1 means that the request names no such
// field, which reads here as empty text.
std::string Field(int32_t slot) {
    const int32_t n = ProcFetchNum(slot);
    return n == -1 ? std::string() : GetField(n);
}

bool Has(int32_t slot) { return ProcFetchNum(slot) != -1; }

// The field holds month before year, the lines want year first: "1227" becomes "2712".
std::string ExpiryYyMm() {
    const std::string e = Field(ExpiryField);
    return MidText(e, 3, 2) + MidText(e, 1, 2);
}

bool IsCredit(int32_t type) { return type == TxnKind::Return || type == TxnKind::VoidOrForce; }
bool AmountOnly(int32_t type) { return type == TxnKind::C7Group || type == TxnKind::AmountChange; }

void AddTo(std::string& total, const std::string& amount) {
    total = AddNumText(total.empty() ? std::string("0") : total, amount);
}

// Z of the addendum lines: the postal field without blanks around it, when
// both address fields are named.
bool AddendumValue(std::string& z) {
    // A blank postal field fails as well, so both hosts then write the detail line without
    // addenda.
    if (!Has(AvsPostalField) || !Has(AvsStreetField)) return false;
    z = TrimRightText(TrimLeftText(Field(AvsPostalField)));
    return !z.empty();
}

}  // namespace

std::string HeaderLine(Host host) {
    if (host == Host::D)
        return "XXXXX" + Blanks(36) + "HSD" + Blanks(16) + LeftText(KeyedText(4, 4), 8) + Blanks(12);
    const std::string k = KeyedText(2, 4);
    // The keyed text is cut at 1-6, 7-12, 13-20 and 21-28. With all four pieces full, " START "
    // begins at column 40, and the lines that overwrite column 41 rely on that.
    return "PID=" + MidText(k, 1, 6) + " " + MidText(k, 13, 8) + " SID=" + MidText(k, 7, 6) + " " +
           MidText(k, 21, 8) + " START " + DateWithSlash("~") + Blanks(12) + Blanks(8);
}

std::string EndLineOf(Host host, const std::string& header) {
    // Works on the header it is given instead of building a new one, so the date text of the
    // opening line is repeated unchanged. Host d's "HSD" at column 42 turns into "TSD"; for host l
    // " END " covers the five letters of "START".
    std::string line = header;
    if (host == Host::D)
        PlaceAt(line, 42, "T");
    else
        PlaceAt(line, 41, " END ");
    return line;
}

std::string ReceiveRequestLine(Host host) {
    std::string line = HeaderLine(host);
    // Only the middle letter of "HSD" changes, giving "HRD"; the report request overwrites two
    // letters and gives "HRP".
    if (host == Host::D)
        PlaceAt(line, 43, "R");
    else
        PlaceAt(line, 41, "RFR  ");
    return line;
}

std::string ReportRequestLine() {
    std::string line = HeaderLine(Host::D);
    PlaceAt(line, 43, "RP");
    return line;
}

std::string EndOfTransmissionLine(Host host) {
    // Host d's closing line is an EOT character padded to full width, host l's is nine bare
    // characters.
    if (host == Host::D) return std::string(1, '\x04') + Blanks(kLineWidth - 1);
    return "EOFEOFEOF";
}

std::vector<std::string> DetailLines(Host host, Counts& counts, const std::string& keptK) {
    const int32_t type = ProcFetchNum(TxnType);
    const bool hasAmount = Has(AmountField);
    const std::string amount = hasAmount ? GetFieldAmount(ProcFetchNum(AmountField)) : std::string();
    if (hasAmount) {
        // Cut to its lowest digits the amount would be another sale's: the
        // detail is not written, and the file is not sent.
        const std::string why =
            hostrec::TooWide(host == Host::D ? kDDetailAmount : kLDetailAmount, amount);
        if (!why.empty()) {
            // Only the first reason is kept. Returning here, before any line is built, leaves the
            // counts and totals untouched by the refused request.
            if (counts.tooWide.empty()) counts.tooWide = why;
            return {};
        }
    }
    std::vector<std::string> lines;
    std::string line;
    if (host == Host::D) {
        line = "C" + Blanks(kLineWidth - 1);
        PlaceAt(line, 3, GetField(0), 16);
        // The header carries the first eight characters of this same text; the detail line takes
        // up to six from the ninth on.
        PlaceAt(line, 19, MidTextFrom(KeyedText(4, 4), 9), 6);
        // The "C" takes column 25 and the account starts at 26, where ParseResultLine looks for it
        // in host d's result lines.
        if (Has(AccountField)) PlaceAt(line, 25, "C" + Field(AccountField), 17);
        if (hasAmount) hostrec::PlaceAmount(line, kDDetailAmount, amount);
        if (Has(ExpiryField)) PlaceAt(line, 49, ExpiryYyMm(), 4);
        if (Has(ApprovalCodeField)) {
            const std::string code = Field(ApprovalCodeField);
            PlaceAt(line, 53, code, 6);
            if (type == TxnKind::GAGroup && !code.empty())
                PlaceAt(line, 59, LeftText(DateWithSlash("~"), 6), 6);
        }
        if (hasAmount) {
            std::string kind = "A";
            // Without an amount, columns 65 and 68 stay blank. An amount-only request leaves 65
            // blank and puts its "A" in 68, because "A" in 65 is what an ordinary sale gets.
            if (IsCredit(type)) kind = "R";
            else if (AmountOnly(type)) kind = " ";
            else if (type == TxnKind::GAGroup) kind = "D";
            PlaceAt(line, 65, kind, 1);
            if (AmountOnly(type)) PlaceAt(line, 68, "A", 1);
        }
        const std::string inx = TagValueOrDefault("INX", std::string());
        // The test for empty matters: padding an absent value would write "00" instead of leaving
        // the columns blank.
        if (!inx.empty()) PlaceAt(line, 69, ZeroPadded(inx, 2), 2);
        const std::string ins = TagValueOrDefault("INS", std::string());
        if (!ins.empty()) PlaceAt(line, 71, ZeroPadded(ins, 2), 2);
        PlaceAt(line, 73, TagValueOrDefault("Prd", std::string()), 3);
    } else {
        // The keyed text is neither padded nor cut, so its length shifts "SAC" and the kept
        // merchant item. With six characters "SAC" stands at 24-26, and the letter placed at 25
        // below replaces its middle one.
        line = "S" + KeyedText(4, 4) + Blanks(16) + "SAC" + Blanks(48) + MidText(keptK, 29, 4) + Blanks(4);
        PlaceAt(line, 8, GetField(0) + GetField(1), 16);
        if (Has(AccountField)) {
            PlaceAt(line, 27, Field(AccountField), 16);
            // Host l gets an expiry only together with an account; host d's line takes each on its
            // own.
            if (Has(ExpiryField)) PlaceAt(line, 43, ExpiryYyMm(), 4);
        }
        if (hasAmount) {
            hostrec::PlaceAmount(line, kLDetailAmount, amount);
            // The letters differ from host d's: "A" here marks an amount-only request and "D" is
            // the fallback, so an ordinary sale is "D".
            PlaceAt(line, 25, IsCredit(type) ? "R" : (AmountOnly(type) ? "A" : "D"), 1);
        }
    }
    lines.push_back(line);
    ++counts.details;
    if (hasAmount) {
        // Amount-only requests enter the overall total but neither side of the net. A sale of
        // 1000, a credit of 300 and an amount change of 200 give a total of 1500 and a net of 700.
        AddTo(counts.amountTotal, amount);
        if (IsCredit(type)) {
            AddTo(counts.creditTotal, amount);
            ++counts.credits;
        } else if (!AmountOnly(type)) {
            AddTo(counts.saleTotal, amount);
            ++counts.sales;
        }
    }
    std::string z;
    if (AddendumValue(z)) {
        const std::string street = Field(AvsStreetField);
        if (host == Host::D) {
            const std::string cmn = TagValueOrDefault("CMn", std::string());
            std::string a1 = "A1" + Blanks(kLineWidth - 2);
            PlaceAt(a1, 3, TagValueOrDefault("CMN", std::string()), 30);
            PlaceAt(a1, 63, cmn, 14);
            std::string a2 = "A2" + Blanks(kLineWidth - 2);
            PlaceAt(a2, 3, street, 30);
            PlaceAt(a2, 33, TagValueOrDefault("CMi", std::string()), 19);
            PlaceAt(a2, 52, TagValueOrDefault("CMe", std::string()), 2);
            PlaceAt(a2, 54, z, 9);
            // A1 holds the first 14 characters of the whole value; what follows a blank found at
            // position 8 or later also goes into A2. With an earlier blank, or none, those columns
            // stay empty.
            const int32_t blank = FindText(cmn, " ");
            if (blank >= 8) PlaceAt(a2, 63, MidTextFrom(cmn, blank + 1), 14);
            lines.push_back(a1);
            lines.push_back(a2);
        } else {
            // Host l gets "123456789" as "12345-6789"; host d gets the value without an added
            // hyphen.
            const std::string zz = TextLength(z) > 5 ? LeftText(z, 5) + "-" + MidTextFrom(z, 6) : z;
            // Appending a full width of blanks before cutting pads a short street and trims a long
            // one to exactly 80 characters.
            lines.push_back(LeftText("AB" + street + Blanks(kLineWidth), kLineWidth));
            lines.push_back(LeftText("AB" + zz + Blanks(kLineWidth), kLineWidth));
        }
    }
    // Counts the addenda too, so this can run ahead of the detail count.
    counts.lines += static_cast<int32_t>(lines.size());
    return lines;
}

namespace {

// A total stays empty until its first amount arrives; the number routines are given "0" instead.
std::string TotalOf(const std::string& total) { return total.empty() ? std::string("0") : total; }

std::string NetOf(const Counts& counts) {
    return SubNumText(TotalOf(counts.saleTotal), TotalOf(counts.creditTotal));
}

}  // namespace

// Measures the same texts that BatchTotalLine places, the net without its sign, so it belongs
// before that call. The net is looked at only when the overall total fits.
std::string TotalsTooWide(const Counts& counts) {
    std::string why = hostrec::TooWide(kLineTotal, TotalOf(counts.amountTotal));
    if (why.empty()) why = hostrec::TooWide(kLineNet, AbsNumText(NetOf(counts)));
    return why;
}

std::string BatchTotalLine(const Counts& counts) {
    std::string line = "B" + Blanks(kLineWidth - 1);
    std::string record;
    int32_t position = 4;
    PlaceAt(line, 3, RunMerchantOp(record, position, 0), 5);
    PlaceAt(line, 8, FormatSignedNum(counts.lines, 6), 6);
    PlaceAt(line, 14, FormatSignedNum(counts.lines, 5), 5);
    PlaceAt(line, 19, FormatSignedNum(counts.details, 5), 5);
    // Amount-only requests and details without an amount are left out, so this may be lower than
    // the detail count before it.
    PlaceAt(line, 24, FormatSignedNum(counts.sales + counts.credits, 5), 5);
    hostrec::PlaceAmount(line, kLineTotal, TotalOf(counts.amountTotal));
    const std::string net = NetOf(counts);
    // The sign is taken before the net is made absolute: -250 is written as 250 with "-" in column
    // 47. A zero net gets "+".
    const bool negative = LeftText(net, 1) == "-";
    hostrec::PlaceAmount(line, kLineNet, AbsNumText(net));
    PlaceAt(line, 47, negative ? "-" : "+", 1);
    return line;
}

}  // namespace nvx::datafile
