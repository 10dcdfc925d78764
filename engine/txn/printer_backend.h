// Where printed receipts go. A printer name is either a file or device path
// (the engine's printer output appends to it) or, written "lp:QUEUE", a
// queue of the system's print spooler: the lines of one opening are kept in
// a spool file and handed to `lp` as one job when the output is closed.
// A name "lp:" alone prints on the spooler's default destination.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace nvx {

inline constexpr const char* kSpoolerPrefix = "lp:";
// The spooler's submit program, found through PATH.
inline constexpr const char* kSpoolerProgram = "lp";
// The title of the spooler jobs.
inline constexpr const char* kSpoolerJobTitle = "RECEIPT";

class PrinterBackend {
  public:
    virtual ~PrinterBackend() = default;
    // Opens the output; false when it cannot be opened.
    virtual bool Open(const std::string& name) = 0;
    // Writes the text, and a line end when lineEnd is set; false when the
    // text did not reach the output.
    virtual bool Write(const std::string& text, bool lineEnd) = 0;
    // Ends the output; false when what was written could not be delivered.
    virtual bool Close() = 0;
};

// Appends to a file or device through the engine's printer output, with its
// retries and its failure report.
class FilePrinterBackend final : public PrinterBackend {
  public:
    bool Open(const std::string& name) override;
    bool Write(const std::string& text, bool lineEnd) override;
    bool Close() override;
};

// Collects the output in a spool file and submits it with `lp` (run with an
// argument vector, never through a shell) when closed. Line ends are CR LF
// and the job is sent raw, as a receipt printer on a port would receive it.
class SpoolerPrinterBackend final : public PrinterBackend {
  public:
    ~SpoolerPrinterBackend() override;
    bool Open(const std::string& name) override;
    bool Write(const std::string& text, bool lineEnd) override;
    bool Close() override;

  private:
    void Discard();
    std::string queue_;
    std::string spoolPath_;
    int fd_ = -1;
    bool failed_ = false;
    bool written_ = false;
};

// The backend for a printer name.
std::unique_ptr<PrinterBackend> MakePrinterBackend(const std::string& name);
bool IsSpoolerName(const std::string& name);

// The receipt printer output, with the contract of the engine's
// PrinterOutput: a = 1 opens t (q = -1 when open, else 0), a = 0 closes
// (q = -1 when the output could not be delivered, else 0), any other a
// writes t, with a line end when q is not 0 (q = 0 afterwards, or -1 when
// nothing is open or the write failed). One output is open at a time.
void ReceiptPrinterOutput(int32_t a, const std::string& t, int32_t& q);

// What failed on the receipt printer output since the last call (an output
// that could not be opened, did not take all that was written to it, or
// could not be delivered): its name and the device error, or empty when
// nothing failed. The failure is forgotten.
std::string TakeReceiptOutputFailure();

// How long the spooler program may take before it is stopped and the
// receipt reported as not printed (30 s unless a test sets another).
void SetSpoolerWaitLimitMs(int64_t ms);

}  // namespace nvx
