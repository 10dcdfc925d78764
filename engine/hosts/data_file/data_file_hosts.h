// Processor modules "d" (Proc58) and "l" (Proc66): hosts that take the
// merchant's batch as a data file of text lines and answer with result
// lines. Both share the step machine that builds, sends and receives the
// files (ExchangeDataFile, `BatchTransmitFile`) and the import of the host's result
// lines into the batch (ImportHostResults, `BatchTransmitPass`); they differ in
// their lines and in how they word single authorizations.
#pragma once
#include <cstdint>
#include <string>

namespace nvx {

void Proc58();
void Proc66();

namespace datafile {

enum class Host { D, L };

// `BatchTransmitFile`: runs the step named by the exchange step slot; result is the
// text the module's entry returns.
void ExchangeDataFile(Host host, std::string& result);
// `BatchTransmitPass`: flag 0 when one result line went into the batch, -1 when the
// file of result lines is exhausted and no request waits.
void ImportHostResults(Host host, int32_t& flag);

// The lines of the data file.
std::string HeaderLine(Host host);
std::string EndLineOf(Host host, const std::string& header);
std::string ReceiveRequestLine(Host host);
std::string ReportRequestLine();
std::string EndOfTransmissionLine(Host host);

// One result line of the host taken apart; false when the line is no result
// line (wrong marker). Every position is read with bounds checks.
struct ResultLine {
    std::string key;
    std::string account;
    std::string amount;  // whole part, ".", two decimals
    std::string expiryYear;
    std::string expiryMonth;
    std::string answer;
};
bool ParseResultLine(Host host, const std::string& line, ResultLine& out);
// Host text made fit for a batch line: CR, LF and NUL removed.
std::string CleanHostText(const std::string& text);

}  // namespace datafile
}  // namespace nvx
