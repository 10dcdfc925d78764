// The commercial-card data of a Visa purchase card, on norvalex started
// in-process on a fresh demonstration copy (training, the real engine, a
// real "I1"), for each processor whose purchase cards carry it. A sale of
// 100.00 without its tax is approved at the card's level ("Q"), and the
// program asks for the card's commercial data: the dialog shows the fields
// that processor takes, in its order and with its lengths. A tax below 0.1 %
// or above 22 % of the amount is refused (15166) when the clerk leaves it;
// OK with a tax in range sends the update of the stored sale, also when
// the OK comes while the hourly check's request is with the engine.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/form_sources.h"
#include "forms/response_window.h"
#include "mainwnd/commercial_card.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kCommercialCardTestWallSeconds = 1781524800;
// A Visa purchase card of the shipped card ranges.
constexpr const char* kPurchaseCard = "4485000000000006";
constexpr int kTaxOutOfRange = 15166;

// What the dialog showed: its caption, its fields' labels top to bottom
// and their edits' limits, and the notices the tax checks gave.
struct SeenDialog {
    bool shown = false;
    QString caption;
    QStringList labels;
    QList<int> limits;
    QList<bool> taxRefused;
    // Each label stands on the row of its edit.
    bool rowsAligned = false;
    // The dialog had the focus when the clerk typed.
    bool active = false;
};

}  // namespace

class CommercialCardTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kCommercialCardTestWallSeconds};
    testsupport::StartedProgram program;
    QStringList shown;
    MessageBoxHandler oldHandler;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const { return testsupport::FieldControl(Page(), tag); }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }
    // A sale of 100.00 on the purchase card, on the credit page of the
    // processor's forms, ready to send.
    void EnterSale(char processor) {
        QCOMPARE(View()->BuildTransactionForms('P', processor, '-', '-'), 1);
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        QVERIFY(Page());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
        View()->OnClear();
        QTRY_VERIFY_WITH_TIMEOUT(View()->m_btnSend->isEnabled(), 30000);
        Type("ACT", kPurchaseCard);
        Type("EXP", "12/30");
        Type("AMT", "100.00");
        shown.clear();
    }
    // The request lines the engine logged since the first given ones.
    QStringList RequestsSince(qsizetype first) const {
        return testsupport::EngineRequests(program.Log()).mid(first);
    }
    // The index of the update carrying the tax among the lines, or -1.
    static qsizetype TaxUpdate(const QStringList& lines, const QString& tax) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith("\"TU\"") &&
                lines[i].contains(QStringLiteral("\"%1\"").arg(tax)))
                return i;
        return -1;
    }

    // The handler of a closer that gives the first commercial-card dialog
    // to answer (and notes it in answered); any other dialog is refused.
    static testsupport::ModalCloser::Handler AnswerDialogOnce(
        bool& answered, std::function<void(CCommercialCardDlg*)> answer) {
        return [&answered, answer](QWidget* modal) {
            auto* dlg = qobject_cast<CCommercialCardDlg*>(modal);
            if (!dlg) {
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
                return;
            }
            if (answered) return;
            answered = true;
            answer(dlg);
        };
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString error;
        QVERIFY2(
            testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"),
                                               "forms-commercial/credit-commercial.txt", &error),
            qPrintable(error));
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        // The engine's tax-range option, as the program read it at start.
        program.app->m_bTaxRange = 1;
        View()->m_nReceiptCopies = 0;
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));
    }
    // The offscreen screen has no window manager to give the activation
    // back to the frame once the dialog of the row before has closed.
    void init() {
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame, 30000));
    }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    void purchaseCardData_data() {
        QTest::addColumn<char>("processor");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("limits");
        const QString tax = "TAX Amount", customer = "Customer Code",
                      order = "Merchant Order#/Purchase ID", duty = "Duty Amount",
                      freight = "Freight Amount", discount = "Discount Amount",
                      origin = "Orig Zip Code", destination = "Dest Zip Code";
        QTest::newRow("4") << '4' << QStringList{tax,     customer, order,  duty,
                                                 freight, discount, origin, destination}
                           << QList<int>{13, 17, 25, 12, 12, 12, 10, 10};
        QTest::newRow("Y") << 'Y' << QStringList{tax, order, duty, freight, origin, destination}
                           << QList<int>{7, 25, 7, 7, 9, 9};
        QTest::newRow("t") << 't' << QStringList{tax, customer} << QList<int>{8, 25};
        QTest::newRow("v") << 'v' << QStringList{tax, order} << QList<int>{10, 25};
    }
    void purchaseCardData() {
        QFETCH(char, processor);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, limits);
        EnterSale(processor);
        if (QTest::currentTestFailed()) return;

        SeenDialog seen;
        bool answered = false;
        testsupport::ModalCloser closer(AnswerDialogOnce(answered, [&](CCommercialCardDlg* dlg) {
            seen.shown = true;
            seen.caption = dlg->windowTitle();
            // The fields shown, top to bottom.
            QList<QPair<int, QLabel*>> rows;
            for (QLabel* l : dlg->findChildren<QLabel*>())
                if (l->isVisible()) rows.append({l->y(), l});
            std::sort(rows.begin(), rows.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& r : rows) {
                QString text = r.second->text();
                seen.labels.append(text.left(text.size() - 2));
            }
            QList<QPair<int, QLineEdit*>> edits;
            for (QLineEdit* e : dlg->findChildren<QLineEdit*>())
                if (e->isVisible()) edits.append({e->y(), e});
            std::sort(edits.begin(), edits.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& e : edits) seen.limits.append(e.second->maxLength());
            seen.rowsAligned = rows.size() == edits.size();
            for (qsizetype i = 0; seen.rowsAligned && i < rows.size(); ++i) {
                const QRect label = rows[i].second->geometry(), edit = edits[i].second->geometry();
                seen.rowsAligned =
                    label.top() >= edit.top() - 1 && label.bottom() <= edit.bottom() + 1;
            }
            dlg->grab().save(testsupport::OutputFile(
                QStringLiteral("commercial_card_%1.png").arg(QChar(processor))));
            if (edits.size() < 2) {
                static_cast<QDialog*>(dlg)->reject();
                return;
            }
            // Focus moves (and the leave checks they run) only reach a
            // window that is active; a loaded machine activates the dialog
            // a while after it shows.
            dlg->activateWindow();
            seen.active = QTest::qWaitForWindowActive(dlg, 30000);
            // The tax (the first field) left for the next one.
            QLineEdit* taxEdit = edits[0].second;
            QLineEdit* next = edits[1].second;
            for (const char* tax : {"0.05", "0.11", "21.99", "22.01"}) {
                shown.clear();
                next->setText(QString());
                taxEdit->setFocus(Qt::TabFocusReason);
                // The check of the field just left runs before the clerk
                // types again.
                QCoreApplication::processEvents();
                taxEdit->setText(QString::fromLatin1(tax));
                next->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                seen.taxRefused.append(shown.contains(ResString(kTaxOutOfRange)));
            }
            shown.clear();
            taxEdit->setText(QStringLiteral("8.25"));
            next->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            // OK; the clerk goes on without the other fields (No).
            qobject_cast<QPushButton*>(dlg->GetDlgItem(NXDialog::IDOK))->click();
        }));
        const qsizetype requests = testsupport::EngineRequests(program.Log()).size();
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(seen.shown, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!View()->m_bSending, 30000);
        QVERIFY2(View()->m_strLastAnswer.startsWith('Q'), qPrintable(View()->m_strLastAnswer));

        QCOMPARE(seen.caption, QStringLiteral("Visa Purchase Card Information"));
        QCOMPARE(seen.labels, labels);
        QCOMPARE(seen.limits, limits);
        QVERIFY(seen.rowsAligned);
        QVERIFY(seen.active);
        QCOMPARE(seen.taxRefused, (QList<bool>{true, false, false, true}));
        // The tax went into the stored sale as an update before the send
        // was done.
        const QStringList sent = RequestsSince(requests);
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY2(TaxUpdate(sent, "8.25") >= 0,
                 qPrintable(sent.join(" | ") +
                            " || modal: " + (modal ? modal->windowTitle() : QString("none")) +
                            " || boxes: " + shown.join(" | ") +
                            " || answer: " + View()->m_strLastAnswer));
    }

    // The program lets the windows live while a request waits for the
    // engine, so the clerk's OK may come while the hourly check's request is
    // under way: the engine takes one request at a time, and the update
    // goes once the check is done instead of being refused and lost.
    void okWhileHourlyCheckRuns() {
        EnterSale('v');
        if (QTest::currentTestFailed()) return;
        bool answered = false;
        bool checkRunningAtOk = false;
        testsupport::ModalCloser closer(AnswerDialogOnce(answered, [&](CCommercialCardDlg* dlg) {
            QLineEdit* taxEdit = nullptr;
            for (QLineEdit* e : dlg->findChildren<QLineEdit*>())
                if (e->isVisible() && (!taxEdit || e->y() < taxEdit->y())) taxEdit = e;
            if (!taxEdit) {
                static_cast<QDialog*>(dlg)->reject();
                return;
            }
            taxEdit->setText(QStringLiteral("7.50"));
            // The click is the first thing the check's wait for the
            // windows delivers.
            QMetaObject::invokeMethod(
                dlg,
                [&, dlg] {
                    checkRunningAtOk = program.app->IsRequestRunning();
                    qobject_cast<QPushButton*>(dlg->GetDlgItem(NXDialog::IDOK))->click();
                },
                Qt::QueuedConnection);
            program.frame->m_nLastHour = -1;
            program.frame->OnHourlyCheck();
        }));
        const qsizetype requests = testsupport::EngineRequests(program.Log()).size();
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!View()->m_bSending, 30000);
        QVERIFY2(View()->m_strLastAnswer.startsWith('Q'), qPrintable(View()->m_strLastAnswer));
        QVERIFY(checkRunningAtOk);

        const QStringList sent = RequestsSince(requests);
        qsizetype check = -1;
        for (qsizetype i = 0; i < sent.size() && check < 0; ++i)
            if (sent[i].startsWith("\"M0\"")) check = i;
        const qsizetype update = TaxUpdate(sent, "7.50");
        QVERIFY2(check >= 0 && update > check, qPrintable(sent.join(" | ")));
        QVERIFY2(View()->m_pResponse->Text().contains(ResString(14659) + ResString(11382)),
                 qPrintable(View()->m_pResponse->Text()));
    }
};

NVX_ENGINE_QTEST(CommercialCardTest);
#include "test_commercial_card.moc"
