// The report dialogs on norvalex started with the real engine on a fresh
// demonstration copy: Ledger > Credit Report with its defaults sends the
// credit report request with today twice, the all-types letters and the
// detail letter, naming the station's report file; the engine writes the
// report there and the report printer prints it to PDF, where pdftotext
// reads its lines back, no card number in full. An empty batch gives no
// report and the panel says so. Settlement > Report opens the settlement
// report dialog, whose OK sends the report of the batch to settle for today.
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "addons/transmit_installments.h"
#include "app/line_fields.h"
#include "app/resources.h"
#include "dialogs/batch_dialogs.h"
#include "dialogs/range_reports.h"
#include "dialogs/report_dialogs.h"
#include "forms/card_records.h"
#include "forms/entry_context.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/report_hosting.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/local_time.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {


// The report requests among the engine's request lines (the frame's own
// housekeeping requests may come between).
QStringList ReportRequests(const QStringList& lines) {
    QStringList reports;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("\"RC\"")) || l.startsWith(QLatin1String("\"RD\"")) ||
            l.startsWith(QLatin1String("\"RG\"")))
            reports.append(l);
    return reports;
}

QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString Sale(const char* account, const char* amount) {
    return QStringLiteral("\"C1\",\"%1\",\"3012\",\"%2\",\"\",\"\"\n")
        .arg(QLatin1String(account), QLatin1String(amount));
}

void ReportDialogsClick(QWidget* modal, int id) {
    auto* dialog = qobject_cast<NXDialog*>(modal);
    QVERIFY(dialog);
    auto* button = qobject_cast<QAbstractButton*>(dialog->GetDlgItem(id));
    QVERIFY(button);
    button->click();
}

}  // namespace

class ReportDialogsTest : public QObject {
    Q_OBJECT
    // Half past the hour: the housekeeping sends no hourly request, which
    // would take the engine while a report is asked for. The engine keeps
    // the real date, and a report of today reads the open batch only when
    // the program's today is the engine's.
    const QDate today = QDate::currentDate();
    platform::ManualClock clock{
        test::LocalSeconds(today.year(), today.month(), today.day(), 12, 30)};
    testsupport::StartedProgram program;
    QTemporaryDir out;

    QString ReadLogTail() const {
        QFile f(program.Log());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().right(6000))
                                           : QString();
    }
    // The frame's status text shows in the view's response panel.
    QString StatusText() const { return program.view->m_pResponse->Text().trimmed(); }
    QString ReportFile() const {
        return program.view->GetBatchFileContext()->dataDirectory + "NXRPT000.TXT";
    }
    // Runs Ledger > Credit Report, choosing the printer, and returns the
    // request lines the engine received meanwhile.
    QStringList RunCreditReport(const QString& picture = QString()) {
        const int before = static_cast<int>(testsupport::EngineRequests(program.Log()).size());
        bool shown = false;
        testsupport::ModalCloser closer([&shown, &picture](QWidget* modal) {
            auto* dlg = qobject_cast<CCreditReportDlg*>(modal);
            if (!dlg) {
                // The request display of the debug option.
                if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
                return;
            }
            // The defaults: today, all types (Y N E O), detail.
            auto checked = [dlg](int id) {
                auto* b = qobject_cast<QAbstractButton*>(dlg->GetDlgItem(id));
                return b && b->isChecked();
            };
            shown = checked(CCreditReportDlg::IDC_TODAY) &&
                    checked(CCreditReportDlg::IDC_ALLTYPES) &&
                    checked(CCreditReportDlg::IDC_VIEW) && checked(6024) && checked(6025) &&
                    !checked(6006) && !dlg->GetDlgItem(CCreditReportDlg::IDC_FROM)->isEnabled();
            ReportDialogsClick(modal, CCreditReportDlg::IDC_PRINT);
            if (!picture.isEmpty()) dlg->grab().save(testsupport::OutputFile(picture));
            ReportDialogsClick(modal, CCreditReportDlg::IDC_OK);
        });
        testsupport::RecordedBoxes boxes;
        [&] { QVERIFY(program.frame->OnCommand(31810, 0)); }();
        [&] { QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join(" | "))); }();
        [&] { QVERIFY(shown); }();
        // The engine's log line may follow the answer by a moment.
        QStringList sent;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(
                !(sent = ReportRequests(testsupport::EngineRequests(program.Log()).mid(before)))
                     .isEmpty(),
                20000);
        }();
        return sent;
    }

    // The debit or check report dialog as its command opens it; the
    // demonstration's view holds no debit or check forms, which the menu
    // asks for, so the test opens the dialog the command would.
    void OpenRangeReport(int command) {
        if (command == 31811) {
            CDebitReportDlg dlg(program.frame, MakeReportContext(*program.frame));
            dlg.DoModal();
        } else {
            CCheckReportDlg dlg(program.frame, MakeReportContext(*program.frame));
            dlg.DoModal();
        }
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(out.isValid());
        const bool started = program.Start();
        QVERIFY2(started, qPrintable(program.boxes.join(" | ")));
        // The report printer writes PDF files.
        program.frame->m_strReportDriver = QStringLiteral("PDF");
        program.frame->m_strReportDevice = QStringLiteral("PDF");
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // Defaults on an empty batch: today twice, types Y N E O, detail "D",
    // the other values empty. The engine has nothing to report: no file,
    // nothing printed, and the panel says the report is empty.
    void emptyBatchGivesNoReport() {
        const QString pdf = out.filePath("empty.pdf");
        program.frame->m_strReportPort = pdf;
        const QStringList sent = RunCreditReport();
        QVERIFY2(sent.size() == 1, qPrintable(sent.join(" | ") + " / " + StatusText()));
        const QString todayText = today.toString(QStringLiteral("MM-dd-yyyy"));
        QCOMPARE(sent[0], "\"RC\",\"" + ReportFile() + "\",\"" + todayText + "\",\"" + todayText +
                              "\",\"YNEO\",\"D\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"");
        const QString answer = program.app->m_strLastAnswer.trimmed();
        QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        QTRY_COMPARE(StatusText(), ResString(11395) + " : " + ResString(11389));
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!QFile::exists(ReportFile()));
    }

    // A card number, an expiry and an amount as filters: the expiry goes
    // year first, the amount formatted; the engine's log keeps no full card
    // number of the request.
    void filtersAndMasking() {
        program.frame->m_strReportPort = out.filePath("filtered.pdf");
        const int before = static_cast<int>(testsupport::EngineRequests(program.Log()).size());
        testsupport::ModalCloser closer([](QWidget* modal) {
            auto* dlg = qobject_cast<CCreditReportDlg*>(modal);
            if (!dlg) {
                if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
                return;
            }
            auto edit = [dlg](int id) { return qobject_cast<QLineEdit*>(dlg->GetDlgItem(id)); };
            edit(CCreditReportDlg::IDC_ACCOUNT)->setText("4111111111111111");
            edit(CCreditReportDlg::IDC_EXPIRY)->setText("12/30");
            edit(CCreditReportDlg::IDC_AMOUNT)->setText("25.00");
            ReportDialogsClick(modal, CCreditReportDlg::IDC_RANGE);
            ReportDialogsClick(modal, CCreditReportDlg::IDC_OK);
        });
        QVERIFY(program.frame->OnCommand(31810, 0));
        const QStringList sent =
            ReportRequests(testsupport::EngineRequests(program.Log()).mid(before));
        QCOMPARE(sent.size(), 1);
        const QString line = sent[0];
        QVERIFY2(GetQuotedField(line, 9, false) == QStringLiteral("3012"), qPrintable(line));
        QCOMPARE(GetQuotedField(line, 10, false), QStringLiteral("25.00"));
        QCOMPARE(GetQuotedField(line, 15, false), QStringLiteral("H"));
        QVERIFY2(GetQuotedField(line, 8, false).endsWith("1111"), qPrintable(line));
        QFile log(program.Log());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("4111111111111111"));
    }

    // The debit and the check report with their defaults
    // (today, all types, detail), printed: the debit report asks for all
    // types as "S", the check report for Y L E O; then the filters of each,
    // range chosen. The empty debit and check batches give no report.
    void debitAndCheckReports() {
        const QString todayText = today.toString(QStringLiteral("MM-dd-yyyy"));
        const QString head = "\"" + ReportFile() + "\",\"" + todayText + "\",\"" + todayText + "\",";
        struct Case {
            int command;
            int title;
            QList<QPair<int, QString>> typed;  // filter edits and their texts
            QString expected;                  // after the code
            const char* picture;
        } cases[] = {
            {31811, 11396, {}, head + "\"S\",\"D\",\"\",\"\",\"\",\"\"", "debit_report_dialog.png"},
            {31811, 11396,
             {{CDebitReportDlg::IDC_TEXT1, " ANN "}, {CDebitReportDlg::IDC_TEXT2, "C77"},
              {CDebitReportDlg::IDC_AMOUNT1, "12.5"}, {CDebitReportDlg::IDC_AMOUNT2, "0"}},
             head + "\"S\",\"D\",\"ANN\",\"C77\",\"12.50\",\"\"", nullptr},
            {31812, 11397, {}, head + "\"YLEO\",\"D\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"",
             "check_report_dialog.png"},
            {31812, 11397,
             {{CCheckReportDlg::IDC_TEXT1, "ANN"}, {CCheckReportDlg::IDC_LICENSE, "D1234567"},
              {CCheckReportDlg::IDC_STATE, "IL"}, {CCheckReportDlg::IDC_CHECKNO, "1001"},
              {CCheckReportDlg::IDC_TRANSIT, "071000013"}, {CCheckReportDlg::IDC_ACCOUNT, "12345678"},
              {CCheckReportDlg::IDC_AMOUNT, "40.00"}},
             head + "\"YLEO\",\"D\",\"ANN\",\"\",\"D1234567\",\"IL\",\"\",\"1001\",\"071000013\","
                    "\"12345678\",\"40.00\"",
             nullptr},
        };
        for (const Case& c : cases) {
            program.frame->m_strReportPort = out.filePath("range.pdf");
            const int before = static_cast<int>(testsupport::EngineRequests(program.Log()).size());
            bool shown = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* dlg = qobject_cast<CRangeReportDlg*>(modal);
                if (!dlg) {
                    if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
                    return;
                }
                shown = dlg->windowTitle() == ResString(c.title);
                for (const auto& [id, text] : c.typed)
                    qobject_cast<QLineEdit*>(dlg->GetDlgItem(id))->setText(text);
                ReportDialogsClick(modal, c.command == 31811 ? 6114 : 6225);
                if (c.picture) dlg->grab().save(testsupport::OutputFile(QLatin1String(c.picture)));
                ReportDialogsClick(modal, c.command == 31811 ? 10025 : 10026);
            });
            testsupport::RecordedBoxes boxes;
            OpenRangeReport(c.command);
            QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.Texts().join(" | ")));
            QVERIFY(shown);
            QStringList sent;
            QTRY_VERIFY_WITH_TIMEOUT(
                !(sent = ReportRequests(testsupport::EngineRequests(program.Log()).mid(before)))
                     .isEmpty(),
                20000);
            const QString code = ResString(c.command == 31811 ? 11328 : 11329);
            QCOMPARE(sent, QStringList{"\"" + code + "\"," + c.expected});
            QTRY_COMPARE(StatusText(), ResString(c.title) + " : " + ResString(11389));
            QVERIFY(!QFile::exists(out.filePath("range.pdf")));
        }
    }

    // A check filter that breaks its rule keeps the dialog open with the
    // field's message, and nothing reaches the engine.
    void checkFiltersAreChecked() {
        struct Case {
            int control;
            const char* text;
            int message;
        } cases[] = {
            {CCheckReportDlg::IDC_TRANSIT, "07100A013", 11507},
            {CCheckReportDlg::IDC_ACCOUNT, "12-34", 11507},
            {CCheckReportDlg::IDC_CHECKNO, "10 1", 11507},
            {CCheckReportDlg::IDC_LICENSE, "D-123", 14320},
            {CCheckReportDlg::IDC_BIRTH, "12-31-2999", 11975},
        };
        for (const Case& c : cases) {
            const int before = static_cast<int>(testsupport::EngineRequests(program.Log()).size());
            QStringList texts;
            bool stayedOpen = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* dlg = qobject_cast<CCheckReportDlg*>(modal);
                if (!dlg) return;
                qobject_cast<QLineEdit*>(dlg->GetDlgItem(c.control))->setText(c.text);
                {
                    testsupport::RecordedBoxes boxes;
                    ReportDialogsClick(modal, 10026);
                    texts = boxes.Texts();
                }
                stayedOpen = dlg->isVisible();
                ReportDialogsClick(modal, 10225);
            });
            OpenRangeReport(31812);
            QCOMPARE(texts, QStringList{ResString(c.message)});
            QVERIFY(stayedOpen);
            QCOMPARE(ReportRequests(testsupport::EngineRequests(program.Log()).mid(before)),
                     QStringList{});
        }
    }

    // Leaving a check filter for another control of the dialog checks it at
    // once: a broken rule shows the field's message, takes the focus back
    // and selects the text; a good value passes; leaving for Cancel checks
    // nothing. Nothing reaches the engine.
    void checkFiltersCheckedOnLeaving() {
        struct Case {
            int control;
            const char* text;
            int to;       // the control the clerk goes to
            int message;  // 0: none
            const char* literal;  // a message that is no string of the bundle
        } cases[] = {
            {CCheckReportDlg::IDC_TRANSIT, "07100A013", CCheckReportDlg::IDC_ACCOUNT, 11507, nullptr},
            {CCheckReportDlg::IDC_ACCOUNT, "12-34", CCheckReportDlg::IDC_CHECKNO, 11507, nullptr},
            {CCheckReportDlg::IDC_CHECKNO, "10 1", CCheckReportDlg::IDC_TRANSIT, 11507, nullptr},
            {CCheckReportDlg::IDC_LICENSE, "D-123", CCheckReportDlg::IDC_STATE, 14320, nullptr},
            {CCheckReportDlg::IDC_STATE, "I1", CCheckReportDlg::IDC_LICENSE, 0,
             "Invalid data!\nOnly alphabets are accepted in this field."},
            {CCheckReportDlg::IDC_BIRTH, "12-31-2999", CCheckReportDlg::IDC_AMOUNT, 11975, nullptr},
            {CCheckReportDlg::IDC_TRANSIT, "071000013", CCheckReportDlg::IDC_ACCOUNT, 0, nullptr},
            {CCheckReportDlg::IDC_STATE, "IL", CCheckReportDlg::IDC_LICENSE, 0, nullptr},
            {CCheckReportDlg::IDC_ACCOUNT, "12-34", 10225, 0, nullptr},
        };
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        for (const Case& c : cases) {
            const int before = static_cast<int>(testsupport::EngineRequests(program.Log()).size());
            QStringList texts;
            bool focusBack = false, selected = false, closed = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* dlg = qobject_cast<CCheckReportDlg*>(modal);
                if (!dlg) return;
                auto* field = qobject_cast<QLineEdit*>(dlg->GetDlgItem(c.control));
                QWidget* to = dlg->GetDlgItem(c.to);
                QVERIFY(field && to);
                QTest::mouseClick(field, Qt::LeftButton);
                QTest::keyClicks(field, QLatin1String(c.text));
                {
                    testsupport::RecordedBoxes boxes;
                    if (c.to == 10225)
                        ReportDialogsClick(modal, 10225);
                    else
                        to->setFocus(Qt::TabFocusReason);
                    QTest::qWait(0);
                    texts = boxes.Texts();
                }
                closed = !dlg->isVisible();
                focusBack = field->hasFocus();
                selected = field->hasSelectedText() && field->selectedText() == field->text();
                if (!closed) ReportDialogsClick(modal, 10225);
            });
            OpenRangeReport(31812);
            QStringList expected;
            if (c.message) expected.append(ResString(c.message));
            if (c.literal) expected.append(QLatin1String(c.literal));
            QCOMPARE(texts, expected);
            QCOMPARE(focusBack, !expected.isEmpty());
            QCOMPARE(selected, !expected.isEmpty());
            QCOMPARE(closed, c.to == 10225);
            QCOMPARE(ReportRequests(testsupport::EngineRequests(program.Log()).mid(before)),
                     QStringList{});
        }
    }

    // Leaving a filter of the credit report for another control checks it
    // at once: a card number that fails its check (14303), an expired card
    // with today's range (14301), an amount that is no amount and a name
    // with a digit (14312) are refused, the focus back on the field with
    // its text selected; good values pass; leaving for Cancel checks
    // nothing. Nothing reaches the engine.
    void creditFiltersCheckedOnLeaving() {
        const int amountMessage =
            CurrentAmountMode() == 1 ? 14306 : (CurrentAmountMode() >= 2 ? 14308 : 14307);
        struct Case {
            int control;
            const char* text;
            int to;       // the control the clerk goes to
            int message;  // 0: none
        } cases[] = {
            {CCreditReportDlg::IDC_ACCOUNT, "4111111111111112", CCreditReportDlg::IDC_NAME, 14303},
            {CCreditReportDlg::IDC_EXPIRY, "01/20", CCreditReportDlg::IDC_AMOUNT, 14301},
            {CCreditReportDlg::IDC_AMOUNT, "1x.00", CCreditReportDlg::IDC_NAME, amountMessage},
            {CCreditReportDlg::IDC_NAME, "ANN 2", CCreditReportDlg::IDC_AMOUNT, 14312},
            {CCreditReportDlg::IDC_ACCOUNT, "4111111111111111", CCreditReportDlg::IDC_NAME, 0},
            {CCreditReportDlg::IDC_EXPIRY, "12/30", CCreditReportDlg::IDC_AMOUNT, 0},
            {CCreditReportDlg::IDC_NAME, "ANN", CCreditReportDlg::IDC_AMOUNT, 0},
            {CCreditReportDlg::IDC_ACCOUNT, "4111111111111112", CCreditReportDlg::IDC_CANCELREPORT, 0},
        };
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        for (const Case& c : cases) {
            const int before = static_cast<int>(testsupport::EngineRequests(program.Log()).size());
            QStringList texts;
            bool focusBack = false, selected = false, closed = false;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                auto* dlg = qobject_cast<CCreditReportDlg*>(modal);
                if (!dlg) return;
                auto* field = qobject_cast<QLineEdit*>(dlg->GetDlgItem(c.control));
                QWidget* to = dlg->GetDlgItem(c.to);
                QVERIFY(field && to);
                QTest::mouseClick(field, Qt::LeftButton);
                QTest::keyClicks(field, QLatin1String(c.text));
                {
                    testsupport::RecordedBoxes boxes;
                    if (c.to == CCreditReportDlg::IDC_CANCELREPORT)
                        ReportDialogsClick(modal, c.to);
                    else
                        to->setFocus(Qt::TabFocusReason);
                    QTest::qWait(0);
                    texts = boxes.Texts();
                }
                closed = !dlg->isVisible();
                focusBack = field->hasFocus();
                selected = field->hasSelectedText() && field->selectedText() == field->text();
                if (!closed) ReportDialogsClick(modal, CCreditReportDlg::IDC_CANCELREPORT);
            });
            [&] { QVERIFY(program.frame->OnCommand(31810, 0)); }();
            const QStringList expected = c.message ? QStringList{ResString(c.message)} : QStringList{};
            QCOMPARE(texts, expected);
            QCOMPARE(focusBack, !expected.isEmpty());
            QCOMPARE(selected, !expected.isEmpty());
            QCOMPARE(closed, c.to == CCreditReportDlg::IDC_CANCELREPORT);
            QCOMPARE(ReportRequests(testsupport::EngineRequests(program.Log()).mid(before)),
                     QStringList{});
        }
    }

    // Print chosen without a report printer: the dialog stays open with
    // message 12025 and nothing reaches the engine.
    void printNeedsAPrinter() {
        program.frame->m_strReportPort.clear();
        const int before = static_cast<int>(testsupport::EngineRequests(program.Log()).size());
        QStringList texts;
        bool stayedOpen = false;
        testsupport::ModalCloser closer([&](QWidget* modal) {
            auto* dlg = qobject_cast<CCreditReportDlg*>(modal);
            if (!dlg) return;
            ReportDialogsClick(modal, CCreditReportDlg::IDC_PRINT);
            {
                testsupport::RecordedBoxes boxes;
                ReportDialogsClick(modal, CCreditReportDlg::IDC_OK);
                texts = boxes.Texts();
            }
            stayedOpen = dlg->isVisible();
            ReportDialogsClick(modal, CCreditReportDlg::IDC_CANCELREPORT);
        });
        QVERIFY(program.frame->OnCommand(31810, 0));
        QCOMPARE(texts, QStringList{ResString(12025)});
        QVERIFY(stayedOpen);
        QCOMPARE(ReportRequests(testsupport::EngineRequests(program.Log()).mid(before)),
                 QStringList{});
    }

    // Settlement > Report opens the report of the batch to settle: the
    // settlement dialog's report button brings the settlement report
    // dialog, titled for the credit batch; cancelling both sends nothing.
    void settlementReportOpens() {
        const int before = static_cast<int>(testsupport::EngineRequests(program.Log()).size());
        QString reportTitle;
        {
            testsupport::ModalCloser closer([&reportTitle](QWidget* modal) {
                if (qobject_cast<CSettlementDlg*>(modal)) {
                    auto* report = qobject_cast<QAbstractButton*>(
                        qobject_cast<NXDialog*>(modal)->GetDlgItem(5912));
                    if (report && report->isEnabled()) report->click();
                    ReportDialogsClick(modal, 10204);
                } else if (auto* r = qobject_cast<CSettlementReportDlg*>(modal)) {
                    reportTitle = r->windowTitle();
                    ReportDialogsClick(modal, 10222);
                } else if (auto* d = qobject_cast<QDialog*>(modal)) {
                    d->reject();
                }
            });
            QVERIFY(program.frame->OnCommand(31860, 0));
            QCOMPARE(reportTitle, ResString(11395));
            QCOMPARE(ReportRequests(testsupport::EngineRequests(program.Log()).mid(before)),
                     QStringList{});
        }

        // OK in the settlement report sends the credit report for today:
        // the file, today twice, "Y" and "D".
        testsupport::ModalCloser okCloser([](QWidget* modal) {
            if (qobject_cast<CSettlementDlg*>(modal)) {
                qobject_cast<QAbstractButton*>(qobject_cast<NXDialog*>(modal)->GetDlgItem(5912))
                    ->click();
                ReportDialogsClick(modal, 10204);
            } else if (qobject_cast<CSettlementReportDlg*>(modal)) {
                ReportDialogsClick(modal, 10023);
            } else if (auto* d = qobject_cast<QDialog*>(modal)) {
                d->accept();
            }
        });
        QVERIFY(program.frame->OnCommand(31860, 0));
        const QString todayText = today.toString(QStringLiteral("MM-dd-yyyy"));
        QCOMPARE(ReportRequests(testsupport::EngineRequests(program.Log()).mid(before)),
                 QStringList{"\"RC\",\"" + ReportFile() + "\",\"" + todayText + "\",\"" + todayText +
                             "\",\"Y\",\"D\""});
    }

    // Two sales in the open batch, then the credit report with its
    // defaults: the engine writes the report into the station's file and the
    // report printer prints it to PDF. Its text read back holds the store,
    // the open batch's heading and one line a sale with the card's last four
    // digits, and no card number in full nor an expiry.
    void creditReportPrintsToPdf() {
        struct SaleCase {
            const char* account;
            const char* amount;
            const char* shown;  // the card's line in the report
        } sales[] = {
            {"4111111111111111", "25.00", "XXXXXXXXXXXX1111"},
            {"5555555555554444", "7.50", "XXXXXXXXXXXX4444"},
        };
        for (const SaleCase& c : sales) {
            QString answer;
            QCOMPARE(program.app->ProcessRequest(Sale(c.account, c.amount), answer, 255, true,
                                                 false, false),
                     0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        }
        const QString pdf = out.filePath("credit.pdf");
        program.frame->m_strReportPort = pdf;
        const QStringList sent = RunCreditReport(QStringLiteral("credit_report_dialog.png"));
        QVERIFY2(sent.size() == 1, qPrintable(sent.join(" | ") + " / " + StatusText()));
        QVERIFY2(program.app->m_strLastAnswer.trimmed().startsWith('Y'),
                 qPrintable(program.app->m_strLastAnswer));
        QTRY_VERIFY2(StatusText() == ResString(11395) + ResString(11382),
                     qPrintable(StatusText() + "\n" + ReadLogTail()));
        QVERIFY(QFile::exists(pdf));
        const QString text = Run(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        {
            QFile copy(testsupport::OutputFile(QStringLiteral("credit_report.txt")));
            if (copy.open(QIODevice::WriteOnly)) copy.write(text.toUtf8());
        }
        QVERIFY2(text.contains(QLatin1String("DEMO STORE")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("Open Batch")), qPrintable(text));
        for (const SaleCase& c : sales) {
            QVERIFY2(text.contains(QLatin1String(c.shown)), qPrintable(text));
            QVERIFY2(text.contains(QLatin1String(c.amount)), qPrintable(text));
            QVERIFY2(!text.contains(QLatin1String(c.account)), qPrintable(text));
        }
        // Each title stands over its column: the amount ends under the end
        // of "Amount", the date and the time begin under their titles; the
        // summary's figures end under "Total" and "Average". The columns are
        // read in the report file the printer printed, as the text reader
        // of the PDF closes up runs of blanks.
        QFile printedFile(ReportFile());
        QVERIFY(printedFile.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLatin1(printedFile.readAll()).split(QStringLiteral("\r\n"));
        auto lineWith = [&lines](const QString& piece) {
            for (const QString& l : lines)
                if (l.contains(piece)) return l;
            return QString();
        };
        const QString titles = lineWith(QStringLiteral("Expiry"));
        const QString record = lineWith(QLatin1String(sales[0].shown));
        const QString date = today.toString(QStringLiteral("MM-dd"));
        QVERIFY2(!titles.isEmpty() && !record.isEmpty(), qPrintable(text));
        QCOMPARE(titles.indexOf(QLatin1String("Amount")) + 6,
                 record.indexOf(QLatin1String(sales[0].amount)) + int(strlen(sales[0].amount)));
        QCOMPARE(titles.indexOf(QLatin1String("Date")), record.indexOf(date));
        QCOMPARE(titles.indexOf(QLatin1String("Time")), record.indexOf(date) + 6);
        QCOMPARE(titles.indexOf(QLatin1String("Expiry")), record.indexOf(QLatin1String("XXXX*")));
        const QString pieceTitles = lineWith(QStringLiteral("Average"));
        QString grand;
        for (const QString& l : lines)
            if (grand.isEmpty() && l.startsWith(QLatin1String("  Total "))) grand = l;
        const QString firstTotal = QStringLiteral("$") + QLatin1String(sales[0].amount);
        QVERIFY2(grand.contains(firstTotal), qPrintable(text));
        QCOMPARE(pieceTitles.indexOf(QLatin1String("Total")) + 5, grand.indexOf(firstTotal) + firstTotal.size());
        QCOMPARE(pieceTitles.indexOf(QLatin1String("Average")) + 7,
                 grand.indexOf(firstTotal, grand.indexOf(firstTotal) + 1) + firstTotal.size());
        // Each sale's line marks its expiry without printing it.
        QVERIFY2(!text.contains(QLatin1String("3012")), qPrintable(text));
        QVERIFY2(text.count(QLatin1String("XXXX*")) == int(std::size(sales)), qPrintable(text));
        // The printed page as a picture beside the dialog's.
        const QString shot = testsupport::OutputFile(QStringLiteral("credit_report_pdf"));
        QFile::remove(shot + ".png");
        Run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                         QStringLiteral("80"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, shot});
        QVERIFY(QFile::exists(shot + ".png"));
    }
};

NVX_ENGINE_QTEST(ReportDialogsTest);

#include "test_report_dialogs.moc"
