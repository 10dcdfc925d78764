#include "mainwnd/receipt.h"

#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>

#include "app/card_text.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "forms/card_records.h"

namespace nvx {

QString ReceiptAccount(const QString& kept, bool xxxxOption) {
    const QString a = kept.trimmed();
    const QString last = a.right(4);
    if (xxxxOption) return QStringLiteral("XXXX") + last;
    return QString(std::max<qsizetype>(0, a.size() - 4), '*') + last;
}

namespace {

// A label fills its column; a label as long as the column or longer still
// keeps a blank before its value.
QString LabelLine(const QString& label, const QString& value) {
    QString head = FormatText(ResString(11974), {label.toUpper()});
    if (!head.endsWith(' ')) head += ' ';
    return head + CoverCardNumbers(value);
}

// The reply and address-check lines at two positions.
void ReplyLines(QStringList& l, int at, const FoundTransaction& r) {
    const QString reply = r.fieldTexts[15].trimmed();
    const QString address = r.fieldTexts[16].trimmed();
    if (!reply.isEmpty()) {
        l[at] = ResString(11965) + reply;
        if (!address.isEmpty()) l[at + 1] = ResString(11858).trimmed() + " " + address;
    } else if (!address.isEmpty()) {
        l[at] = ResString(11858).trimmed() + " " + address;
    }
}

}  // namespace

QStringList ReceiptLines(const FoundTransaction& r, const QString& title, bool xxxxOption) {
    const int kind = r.value;
    if (kind != 0 && kind != 1) return {};
    QStringList l;
    for (int i = 0; i < kReceiptLines; ++i) l.append(QString());
    l[0] = ResString(11957);
    // A training sale never passes for a real one, on a reprint either.
    if (r.training) l[1] = ResString(11976);
    l[2] = title;
    for (int i = 1; i <= 4; ++i) l[3 + i] = r.texts[i];
    const QString account = ReceiptAccount(r.fieldTexts[0], xxxxOption);
    const QString batchWord = ResString(r.flag1 ? 11961 : 11962).mid(3);
    const QString dateLine =
        ResString(11960) + r.fieldTexts[2] + "  #" + r.fieldTexts[3] + batchWord;
    if (kind == 0) {
        l[9] = r.fieldTexts[5] + "  " + r.fieldTexts[6];
        // Whether the card was keyed shows in the signature line below; a
        // mark glued to the digits would read as part of the number.
        l[10] = ResString(11958) + account;
        l[11] = ResString(11959) + QString(r.fieldTexts[1].trimmed().size(), '*');
        l[12] = dateLine;
        l[13] = ResString(11963) + r.fieldTexts[4];
        l[14] = r.text2 + "      " + r.fieldTexts[7];
        l[16] = ResString(11964) + r.fieldTexts[14];
        ReplyLines(l, 17, r);
        l[19] = LabelLine(r.fieldTexts[12], r.fieldTexts[8]);
        l[20] = LabelLine(r.fieldTexts[13], r.fieldTexts[9]);
        l[22] = ResString(11966);
        l[23] = l[24] = ResString(11957);
        l[27] = ResString(11967);
        l[29] = r.flag2 ? QStringLiteral(" ") : ResString(11968);
        l[30] = ResString(11969);
    } else {
        l[9] = r.fieldTexts[5];
        l[10] = ResString(11958) + account;
        l[11] = dateLine;
        l[12] = ResString(11963) + r.fieldTexts[4];
        l[13] = r.text2;
        l[14] = ResString(11970) + r.fieldTexts[7];
        l[16] = ResString(11971) + r.fieldTexts[10];
        l[18] = ResString(11972);
        l[20] = ResString(11973) + r.fieldTexts[11];
        l[22] = ResString(11964) + r.fieldTexts[14];
        ReplyLines(l, 23, r);
        l[25] = LabelLine(r.fieldTexts[12], r.fieldTexts[8]);
        if (!r.fieldTexts[13].trimmed().isEmpty())
            l[26] = LabelLine(r.fieldTexts[13], r.fieldTexts[9]);
        l[30] = ResString(11969);
    }
    return l;
}

int ReceiptCopiesPerPage(int pageLines) { return pageLines < kReceiptLines ? 0 : pageLines / kReceiptLines; }

namespace {

bool SetPdfPageSize(QPrinter& printer, const QString& device) {
    static const QRegularExpression custom(QStringLiteral("^(\\d+)x(\\d+)mm$"));
    const QString d = device.trimmed();
    if (d.compare("Letter", Qt::CaseInsensitive) == 0)
        return printer.setPageSize(QPageSize(QPageSize::Letter));
    const auto m = custom.match(d);
    if (m.hasMatch())
        return printer.setPageSize(QPageSize(QSizeF(m.captured(1).toInt(), m.captured(2).toInt()),
                                             QPageSize::Millimeter, QString(),
                                             QPageSize::ExactMatch));
    return printer.setPageSize(QPageSize(QPageSize::A4));
}

// The job's printer: a PDF file or a print queue, the whole page usable.
bool SetUpPrinter(QPrinter& printer, const ReceiptPrinter& p) {
    printer.setDocName(QStringLiteral("RECEIPT"));
    if (p.driver.trimmed().compare("PDF", Qt::CaseInsensitive) == 0) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(p.port.trimmed());
        SetPdfPageSize(printer, p.device);
    } else {
        printer.setPrinterName(p.device.trimmed());
        if (!printer.isValid()) return false;
    }
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setFullPage(true);
    return true;
}

QFont ReceiptFont() {
    QFont font(QStringLiteral("Monospace"), 9);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

int LineHeight(const QFont& font, QPrinter& printer) {
    const QFontMetrics probe(font, &printer);
    return std::max(1, probe.height());
}

int PageLines(QPrinter& printer, int lineHeight) {
    return printer.pageLayout().paintRectPixels(printer.resolution()).height() / lineHeight;
}

}  // namespace

int ReceiptPageLines(const ReceiptPrinter& p) {
    QPrinter printer(QPrinter::HighResolution);
    if (!SetUpPrinter(printer, p)) return 0;
    return PageLines(printer, LineHeight(ReceiptFont(), printer));
}

ReceiptResult PrintReceiptLines(const ReceiptPrinter& p, const QStringList& lines, int copies,
                                int* pagesOut) {
    if (pagesOut) *pagesOut = 0;
    if (copies <= 0 || lines.isEmpty()) return ReceiptResult::Nothing;
    if (p.driver.trimmed().isEmpty() || p.device.trimmed().isEmpty() || p.port.trimmed().isEmpty())
        return ReceiptResult::NoPrinter;
    QPrinter printer(QPrinter::HighResolution);
    if (!SetUpPrinter(printer, p)) return ReceiptResult::PrinterFailed;
    const QFont font = ReceiptFont();
    // The page is measured before anything is drawn: a page too short for
    // one receipt leaves no empty file behind.
    const int lineHeight = LineHeight(font, printer);
    const int perPage = ReceiptCopiesPerPage(PageLines(printer, lineHeight));
    if (perPage == 0) return ReceiptResult::PageTooShort;
    QPainter painter;
    if (!painter.begin(&printer)) return ReceiptResult::PrinterFailed;
    painter.setFont(font);
    const int ascent = painter.fontMetrics().ascent();
    int left = copies;
    int pages = 0;
    while (left > 0) {
        if (pages > 0 && !printer.newPage()) break;
        ++pages;
        int y = 0;
        for (int c = 0; c < perPage && left > 0; ++c, --left) {
            for (int k = 0; k < lines.size(); ++k)
                painter.drawText(lineHeight, y + k * lineHeight + ascent, lines.at(k));
            y += kReceiptLines * lineHeight;
        }
    }
    painter.end();
    if (pagesOut) *pagesOut = pages;
    return ReceiptResult::Printed;
}

}  // namespace nvx
