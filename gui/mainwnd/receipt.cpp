#include "mainwnd/receipt.h"

#include <fcntl.h>

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <memory>

#include "app/card_text.h"
#include "app/file_utils.h"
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
    // A training sale never passes for a real one, on a reprint either; a
    // voided sale printed again never passes for a live one.
    if (r.training) l[1] = ResString(11976);
    if (r.voided) l[3] = ResString(11977);
    const QString name = r.voided ? ResString(11978) + r.text2 : r.text2;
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
        l[14] = name + "      " + r.fieldTexts[7];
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
        l[13] = name;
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

bool SetPdfPageSize(QPagedPaintDevice& paper, const QString& device) {
    static const QRegularExpression custom(QStringLiteral("^(\\d+)x(\\d+)mm$"));
    const QString d = device.trimmed();
    if (d.compare("Letter", Qt::CaseInsensitive) == 0)
        return paper.setPageSize(QPageSize(QPageSize::Letter));
    const auto m = custom.match(d);
    if (m.hasMatch())
        return paper.setPageSize(QPageSize(QSizeF(m.captured(1).toInt(), m.captured(2).toInt()),
                                           QPageSize::Millimeter, QString(),
                                           QPageSize::ExactMatch));
    return paper.setPageSize(QPageSize(QPageSize::A4));
}

bool IsPdf(const ReceiptPrinter& p) {
    return p.driver.trimmed().compare("PDF", Qt::CaseInsensitive) == 0;
}

// The paper of one receipt job, the whole page usable: a print queue, or a
// PDF file the job writes through a file of its own, so that a file that
// cannot be written (a full disk, a device that takes nothing) shows at
// the next page and at the end, not only in the file it leaves.
class ReceiptPaper {
  public:
    // measureOnly: the page is set up for measuring; no file is made.
    bool Open(const ReceiptPrinter& p, bool measureOnly) {
        if (IsPdf(p)) {
            QIODevice* out = &scratch_;
            if (measureOnly) {
                scratch_.open(QIODevice::WriteOnly);
            } else {
                // Never through a link planted under the port's name.
                if (!OpenRegularQFile(file_, p.port.trimmed(), O_WRONLY | O_CREAT | O_TRUNC))
                    return false;
                out = &file_;
            }
            pdf_ = std::make_unique<QPdfWriter>(out);
            pdf_->setTitle(QStringLiteral("RECEIPT"));
            pdf_->setResolution(kResolution);
            SetPdfPageSize(*pdf_, p.device);
            pdf_->setPageMargins(QMarginsF(0, 0, 0, 0));
            return true;
        }
        queue_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        queue_->setDocName(QStringLiteral("RECEIPT"));
        queue_->setPrinterName(p.device.trimmed());
        if (!queue_->isValid()) return false;
        queue_->setPageMargins(QMarginsF(0, 0, 0, 0));
        queue_->setFullPage(true);
        return true;
    }
    QPagedPaintDevice* Device() {
        return pdf_ ? static_cast<QPagedPaintDevice*>(pdf_.get()) : queue_.get();
    }
    int Resolution() const { return pdf_ ? pdf_->resolution() : queue_->resolution(); }
    // The next page; false when it cannot be started: what the pages before
    // it left could not be written, or the printer refused the page.
    bool NewPage() {
        if (file_.isOpen() && !file_.flush()) return false;
        return Device()->newPage();
    }
    // The end of the job: everything written.
    bool Finish(QPainter& painter) {
        const bool ended = painter.end();
        if (!file_.isOpen()) return ended;
        const bool written = file_.flush() && file_.error() == QFileDevice::NoError;
        file_.close();
        return ended && written;
    }

  private:
    static constexpr int kResolution = 1200;
    QFile file_;
    QBuffer scratch_;
    std::unique_ptr<QPdfWriter> pdf_;
    std::unique_ptr<QPrinter> queue_;
};

QFont ReceiptFont() {
    QFont font(QStringLiteral("Monospace"), 9);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

int LineHeight(const QFont& font, ReceiptPaper& paper) {
    const QFontMetrics probe(font, paper.Device());
    return std::max(1, probe.height());
}

int PageLines(ReceiptPaper& paper, int lineHeight) {
    return paper.Device()->pageLayout().paintRectPixels(paper.Resolution()).height() / lineHeight;
}

}  // namespace

int ReceiptPageLines(const ReceiptPrinter& p) {
    ReceiptPaper paper;
    if (!paper.Open(p, true)) return 0;
    return PageLines(paper, LineHeight(ReceiptFont(), paper));
}

ReceiptResult PrintReceiptLines(const ReceiptPrinter& p, const QStringList& lines, int copies,
                                int* pagesOut) {
    if (pagesOut) *pagesOut = 0;
    if (copies <= 0 || lines.isEmpty()) return ReceiptResult::Nothing;
    if (p.driver.trimmed().isEmpty() || p.device.trimmed().isEmpty() || p.port.trimmed().isEmpty())
        return ReceiptResult::NoPrinter;
    const QFont font = ReceiptFont();
    // The page is measured before anything is made: a page too short for
    // one receipt leaves no empty file behind.
    const int pageLines = ReceiptPageLines(p);
    if (pageLines <= 0 && !IsPdf(p)) return ReceiptResult::PrinterFailed;
    const int perPage = ReceiptCopiesPerPage(pageLines);
    if (perPage == 0) return ReceiptResult::PageTooShort;
    ReceiptPaper paper;
    if (!paper.Open(p, false)) return ReceiptResult::PrinterFailed;
    const int lineHeight = LineHeight(font, paper);
    QPainter painter;
    if (!painter.begin(paper.Device())) return ReceiptResult::PrinterFailed;
    painter.setFont(font);
    const int ascent = painter.fontMetrics().ascent();
    int left = copies;
    int pages = 0;
    while (left > 0) {
        // A page that cannot be started (the printer or its file gave out)
        // leaves copies unprinted: the job failed, however far it got.
        if (pages > 0 && !paper.NewPage()) {
            paper.Finish(painter);
            if (pagesOut) *pagesOut = pages;
            return ReceiptResult::PrinterFailed;
        }
        ++pages;
        int y = 0;
        for (int c = 0; c < perPage && left > 0; ++c, --left) {
            for (int k = 0; k < lines.size(); ++k)
                painter.drawText(lineHeight, y + k * lineHeight + ascent, lines.at(k));
            y += kReceiptLines * lineHeight;
        }
    }
    const bool finished = paper.Finish(painter);
    if (pagesOut) *pagesOut = pages;
    return finished ? ReceiptResult::Printed : ReceiptResult::PrinterFailed;
}

}  // namespace nvx
