// Reports printed through the report printer to PDF: the pages that come
// out are counted by poppler's pdfinfo and read back by pdftotext.
#include <QProcess>
#include <QTemporaryDir>
#include <QBuffer>
#include <QTest>

#include "app/resources.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/report_printing.h"
#include "mainwnd/window_fixture.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// Drives PrintReport through a real main window whose report printer is set to PDF, then checks
// the resulting files with external command-line tools. The tests share one window and one
// temporary directory, set up in initTestCase, so a setting changed for one case stays in force
// until it is set again. A tool that times out or exits with an error yields an empty string,
// which the helpers above the test class pass on as a page count of -1 or as empty text, so the
// checks on them fail. The last test calls SplitReportPages directly and needs no printer.
QString ReportPrintingRun(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& pdf) {
    const QString info = ReportPrintingRun(QStringLiteral("pdfinfo"), {pdf});
    // The (?m) flag lets ^ match at the start of each line, as the page count stands in the middle
    // of the output.
    static const QRegularExpression pages(QStringLiteral("(?m)^Pages:\\s+(\\d+)"));
    const auto m = pages.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Giving the same number as first and last page limits the output to that page; the final "-"
// sends it to standard output, where ReportPrintingRun collects it.
QString PdfPageText(const QString& pdf, int page) {
    return ReportPrintingRun(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
         QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// Numbers from 1 and puts in no form feed, so page breaks in the printed result come from the page
// filling up.
QByteArray LongPage(int lines) {
    QByteArray text;
    for (int i = 1; i <= lines; ++i) text += "LINE " + QByteArray::number(i) + "\r\n";
    return text;
}

}  // namespace

class ReportPrintingTest : public QObject {
    Q_OBJECT
    testsupport::ProgramWindow window;
    QTemporaryDir out;

    // Opening for writing truncates, so cases can reuse one file name. The file is closed when f
    // goes out of scope, before the caller prints it.
    QString Write(const QString& name, const QByteArray& text) {
        QFile f(out.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write(text);
        return f.fileName();
    }

  private slots:
    void initTestCase() {
        QVERIFY2(window.Open(), qPrintable(window.error));
        QVERIFY(out.isValid());
        window.frame->m_strReportDriver = QStringLiteral("PDF");
        window.frame->m_strReportDevice = QStringLiteral("PDF");
    }

    // Each report's pages, and what stands at the top of the pages looked
    // at.
    void pages() {
        struct Case {
            const char* name;
            QByteArray text;
            // -1 where the count depends on how many lines fit a sheet; the test then asks only
            // for more than one.
            int pages;
            int page;           // a page to read back
            const char* first;  // the first text on it
        };
        // A form feed adds a page only between texts: "A\r\nB\fC\r\nD\r\n" gives two pages with C
        // on top of the second, while one at the start or end leaves no blank page.
        const Case cases[] = {
            {"no form feed", "ONE\r\nTWO\r\n", 1, 1, "ONE"},
            {"three pages", "P1\r\n\fP2\r\nMORE\r\n\fP3\r\n", 3, 3, "P3"},
            {"trailing form feed", "P1\r\nx\r\n\f\r\n", 1, 1, "P1"},
            {"trailing form feed, no line end", "P1\r\n\f", 1, 1, "P1"},
            {"form feed first", "\fTOP\r\nNEXT\r\n", 1, 1, "TOP"},
            {"text after a form feed", "A\r\nB\fC\r\nD\r\n", 2, 2, "C"},
            {"overlong page continues", LongPage(400), -1, 1, "LINE 1"},
        };
        for (const Case& c : cases) {
            const QString report = Write(QStringLiteral("report.txt"), c.text);
            // A PDF for each case, so a count can't come from an earlier case's output.
            const QString pdf = out.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".pdf");
            window.frame->m_strReportPort = pdf;
            testsupport::RecordedBoxes boxes;
            PrintReport(window.frame, report);
            QVERIFY2(boxes.Texts().isEmpty(), c.name);
            const int pages = PdfPages(pdf);
            if (c.pages > 0) {
                QVERIFY2(pages == c.pages, qPrintable(QString::fromLatin1(c.name) + ": " +
                                                       QString::number(pages)));
            } else {
                // Nothing lost: more than one sheet, the last line on the last.
                QVERIFY2(pages > 1, c.name);
                QVERIFY(PdfPageText(pdf, pages).contains(QStringLiteral("LINE 400")));
                QVERIFY(!PdfPageText(pdf, 1).contains(QStringLiteral("LINE 400")));
            }
            // Trimming drops the layout's leading blanks and the page's closing form feed.
            const QString top = PdfPageText(pdf, c.page).trimmed();
            QVERIFY2(top.startsWith(QString::fromLatin1(c.first)), qPrintable(QString::fromLatin1(c.name) + ": " + top));
            QVERIFY(window.frame->isEnabled());
        }
    }

    // Each failure shows its one message and leaves the window usable.
    void failures() {
        const QString report = Write(QStringLiteral("gone.txt"), "X\r\n");
        QVERIFY(QFile::remove(report));
        struct Case {
            const char* name;
            QString driver;
            QString file;
            QString message;
        };
        // Both cases name the removed file, so the second also checks that the missing printer is
        // what gets reported.
        const Case cases[] = {
            {"removed report", QStringLiteral("PDF"), report, ResFormat(14671, report)},
            {"no report printer", QString(), report, ResString(12025)},
        };
        for (const Case& c : cases) {
            window.frame->m_strReportDriver = c.driver;
            window.frame->m_strReportPort = out.filePath(QStringLiteral("failed.pdf"));
            testsupport::RecordedBoxes boxes;
            PrintReport(window.frame, c.file);
            QCOMPARE(boxes.Texts(), QStringList{c.message});
            QVERIFY(window.frame->isEnabled());
            QVERIFY(!QFile::exists(out.filePath(QStringLiteral("failed.pdf"))));
        }
        // Puts back the driver set in initTestCase, as the window is shared.
        window.frame->m_strReportDriver = QStringLiteral("PDF");
    }

    // The page splitting on its own: a line longer than the longest line
    // read goes on as the next line, nothing of it lost.
    void longLine() {
        QBuffer buffer;
        buffer.setData(QByteArray(300, 'x') + "\r\nEND\r\n");
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const QList<QStringList> pages = SplitReportPages(buffer);
        QCOMPARE(pages.size(), 1);
        // The pieces must add up to all 300 characters: with a limit of 200 they would be 200 and
        // 100. Line ends belong to no piece.
        QCOMPARE(pages[0], (QStringList{QString(kMaxReportLine, 'x'),
                                        QString(300 - kMaxReportLine, 'x'), QStringLiteral("END")}));
    }
};

NVX_ENGINE_QTEST(ReportPrintingTest);
#include "test_report_printing.moc"
