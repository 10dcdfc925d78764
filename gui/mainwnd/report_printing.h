// Reports are plain text files; they print on the report printer chosen in
// the main frame, page by page as the form feeds in the file divide them,
// as the print job "REPORT".
//
// The report printer is named by three texts (driver, device, port). On
// this platform the driver "PDF" writes the pages to the PDF file named by
// the port; any other driver prints on the print queue named by the device.
#pragma once
#include <QIODevice>
#include <QString>
#include <QStringList>

class QPrinter;

namespace nvx {

class CMainFrame;

// The most pages one report prints.
constexpr int kMaxReportPages = 9999;
// The longest line read from a report file.
constexpr int kMaxReportLine = 254;

// The pages of a report as the form feeds divide them: a form feed on a
// page's first line only drops what stands before it; further down it
// starts the next page, unless nothing but blanks follows it to the end of
// the file.
QList<QStringList> SplitReportPages(QIODevice& in);

// Prints the report file on the frame's report printer. Every failure ends
// with one message box; the main window is usable again afterwards.
void PrintReport(CMainFrame* frame, const QString& file);

// The printer of three printer texts; false when they name none.
bool SetUpPrinter(QPrinter& printer, const QString& driver, const QString& device,
                  const QString& port);

// The platform's print setup; on OK the chosen printer's three texts.
bool ChoosePrinter(QWidget* parent, QString& driver, QString& device, QString& port);

}  // namespace nvx
