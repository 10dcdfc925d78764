/*
 * Turns a report text file into a print job. PrintReport checks the frame's three printer texts,
 * has SetUpPrinter apply them to a QPrinter, and reads the whole file into pages with
 * SplitReportPages before it draws the first line. ChoosePrinter works the other way, turning the
 * user's choice in the print dialog into three texts of the form SetUpPrinter expects.
 */
#include "mainwnd/report_printing.h"

#include <QFile>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

const QLatin1String kPdfDriver("PDF");

bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

// One line of the file without its line end; at most kMaxReportLine
// characters, as the rest of a longer line reads as the next line.
bool ReadReportLine(QIODevice& in, QString& line) {
    if (in.atEnd()) return false;
    QByteArray raw = in.readLine(kMaxReportLine + 1);
    const qsizetype lf = raw.indexOf('\n');
    if (lf >= 0) raw.truncate(lf);
    // The line feed has to go first, or the carriage return of a "\r\n" ending would not be last
    // and would stay in the text.
    if (raw.endsWith('\r')) raw.chop(1);
    line = QString::fromLatin1(raw);
    return true;
}

}  // namespace

// The lines "\fA", "B", "\fC", "\f" give two pages, [A, B] and [C]: the first form feed finds no
// page started, the second closes one, and the last has nothing behind it. An empty file gives one
// page without lines.
QList<QStringList> SplitReportPages(QIODevice& in) {
    QList<QStringList> pages;
    QStringList page;
    QString line;
    bool pageStarted = false;
    while (ReadReportLine(in, line)) {
        const qsizetype ff = line.indexOf(QChar('\f'));
        if (ff >= 0) {
            const QString after = line.mid(ff + 1);
            if (pageStarted) {
                if (IsBlank(after) && in.atEnd()) break;
                pages.append(page);
                page.clear();
                // At the limit the rest of the file is dropped, including the text after this form
                // feed.
                if (pages.size() >= kMaxReportPages) return pages;
            }
            page.append(after);
        } else {
            page.append(line);
        }
        pageStarted = true;
    }
    if (pageStarted || pages.isEmpty()) pages.append(page);
    return pages;
}

bool SetUpPrinter(QPrinter& printer, const QString& driver, const QString& device,
                  const QString& port) {
    if (driver.isEmpty() || device.isEmpty() || port.isEmpty()) return false;
    if (driver == kPdfDriver) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(port);
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(device);
        // Reading the name back catches a queue that Qt did not accept.
        if (printer.printerName() != device) return false;
    }
    printer.setDocName(QStringLiteral("REPORT"));
    printer.setCopyCount(1);
    // From 0 to 0 is Qt's way of saying the whole document.
    printer.setFromTo(0, 0);
    return printer.isValid();
}

// On cancel the three texts stay as they were.
bool ChoosePrinter(QWidget* parent, QString& driver, QString& device, QString& port) {
    QPrinter printer;
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        driver = kPdfDriver;
        // SetUpPrinter refuses an empty device, so the PDF choice fills it too although only the
        // port is used.
        device = kPdfDriver;
        port = printer.outputFileName();
    } else {
        driver = QStringLiteral("CUPS");
        device = printer.printerName();
        port = printer.printerName();
    }
    return true;
}

void PrintReport(CMainFrame* frame, const QString& file) {
    if (!frame) return;
    if (frame->m_strReportDriver.isEmpty() || frame->m_strReportDevice.isEmpty() ||
        frame->m_strReportPort.isEmpty()) {
        ShowMessageBox(ResString(12025), BoxIcon::Exclamation);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!SetUpPrinter(printer, frame->m_strReportDriver, frame->m_strReportDevice,
                      frame->m_strReportPort)) {
        ShowMessageBox(ResString(14670), BoxIcon::Exclamation);
        return;
    }
    QFile report(file);
    if (!report.open(QIODevice::ReadOnly)) {
        ShowMessageBox(ResFormat(14671, file), BoxIcon::Exclamation);
        return;
    }
    const QList<QStringList> pages = SplitReportPages(report);
    report.close();

    frame->setEnabled(false);
    // The destructor enables the window again on every return below, early ones included.
    struct Enable {
        CMainFrame* f;
        ~Enable() { f->setEnabled(true); }
    } enableAgain{frame};
    QPainter painter;
    if (!painter.begin(&printer)) {
        ShowMessageBox(ResString(14670), BoxIcon::Exclamation);
        return;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    painter.setFont(font);
    const int lineHeight = painter.fontMetrics().height();
    // In device pixels at the printer's resolution, the same unit as lineHeight, so the two can be
    // compared.
    const int bottom = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    bool first = true;
    for (const QStringList& page : pages) {
        // painter.begin has already opened the first sheet; asking for another here would leave it
        // blank.
        if (!first && !printer.newPage()) {
            printer.abort();
            return;
        }
        first = false;
        int y = 0;
        // With a line height of 100 and a bottom of 250, lines go at 0 and 100; the third would
        // end at 300 and moves to a new sheet at 0.
        for (const QString& text : page) {
            // A page longer than the paper goes on on the next sheet rather
            // than losing the lines below the printable area.
            if (y > 0 && y + lineHeight > bottom) {
                if (!printer.newPage()) {
                    printer.abort();
                    return;
                }
                y = 0;
            }
            // drawText takes the baseline, so the ascent is added to keep the top line on the
            // sheet.
            painter.drawText(0, y + painter.fontMetrics().ascent(), text);
            y += lineHeight;
        }
    }
    painter.end();
}

}  // namespace nvx
