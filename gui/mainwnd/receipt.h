// The customer receipt of an approved credit or debit sale: 32 lines a copy
// drawn from the view's last-transaction record, as many copies on a page as
// fit, through Qt's print support. The receipt printer's three texts name a
// print queue (driver, device, port); with the driver text "PDF" the port
// names a PDF file and the device a page size ("A4", "Letter" or
// "<width>x<height>mm").
#pragma once
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

namespace nvx {

struct FoundTransaction;

inline constexpr int kReceiptLines = 32;

// The account as a receipt prints it, whatever the record holds: at most
// the last four digits; "XXXX" and the last four with the masking option.
QString ReceiptAccount(const QString& kept, bool xxxxOption);

// The lines of one copy (empty lines included), or none for a record of
// another kind. title: the receipt settings' title line.
QStringList ReceiptLines(const FoundTransaction& record, const QString& title, bool xxxxOption);

// How many copies of a receipt fit on a page of that many lines (0: the
// page is too short for one).
int ReceiptCopiesPerPage(int pageLines);

// Where a receipt job goes.
struct ReceiptPrinter {
    QString driver, device, port;
};

enum class ReceiptResult { Printed, Nothing, NoPrinter, PageTooShort, PrinterFailed };

// Prints copies of the lines; pagesOut gets the pages used.
ReceiptResult PrintReceiptLines(const ReceiptPrinter& printer, const QStringList& lines,
                                int copies, int* pagesOut = nullptr);

}  // namespace nvx
