// A check-out of a found pre-authorization for more than it authorized:
// the entry page asks before it sends, and a "No" keeps the clerk on the
// amount; up to the authorized amount it goes without a question. On the
// started program (the real engine checks the cards), with the forms of a
// processor whose check-outs are held to the authorization.
#include <QLineEdit>
#include <QTest>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/search_hosting.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/find_transaction.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {
// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kTestWallSeconds = 1781524800;
}  // namespace

class CheckOutLimitTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kTestWallSeconds};
    testsupport::StartedProgram w;

    TransactionInfo* Transaction(const QString& code) {
        FormInfo* form = w.view->m_pForms[CNVXgui32View::kCredit].get();
        if (!form) return nullptr;
        for (auto& t : form->transactions)
            if (t->code == code) return t.get();
        return nullptr;
    }
    TransactionDialog* Page(const QString& code) {
        TransactionInfo* t = Transaction(code);
        if (!t) return nullptr;
        w.view->CreateEntryPage(t);
        return qobject_cast<TransactionDialog*>(t->entryDialog.data());
    }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(w.Start());
        w.view->m_nReceiptCopies = 0;
        QString error;
        QVERIFY2(testsupport::BuildFormDatabase(w.demo.path(), true, &error), qPrintable(error));
        QCOMPARE(w.view->BuildTransactionForms('P', '4', '-', '-'), 1);
        QVERIFY(Page("C4") && Page("CO"));
        // The clerk's search for a pre-authorization to check out.
        w.view->SelectPaymentType(CNVXgui32View::kCredit);
        QVERIFY(w.frame->OnCommand(31891, 0));
        FindTransaction* find = FrameSearchDialog(*w.frame);
        QVERIFY(find);
        QTRY_VERIFY(find->isVisible());
        find->ShowDialog(false, nullptr);
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    void checkOutAboveTheAuthorization() {
        FindTransaction* find = FrameSearchDialog(*w.frame);
        QVERIFY(find);
        TransactionInfo* preAuth = Transaction("C4");
        BatchRecord& record = find->Record();
        record.Reset();
        record.transaction = preAuth;
        record.firstText = ResString(12010);
        record.secondText = preAuth->name;
        for (auto& f : preAuth->fields) {
            if (!f) continue;
            if (f->tag == "ACT") record.fieldValues.insert(f->label, "4111111111111111");
            if (f->tag == "EXP") record.fieldValues.insert(f->label, "1230");
            if (f->tag == "AMT") record.fieldValues.insert(f->label, "100.00");
        }
        const struct {
            const char* amount;
            int server;
            int answer;  // to the question
            bool asked;
            int sent;
        } cases[] = {
            {"100.01", 0, BoxNo, true, 0},   {"100.01", 0, BoxYes, true, 1},
            {"150.00", 0, BoxNo, true, 0},   {"100.00", 0, BoxNo, false, 1},
            {"99.99", 0, BoxNo, false, 1},   {"100.01", 1, BoxNo, false, 1},
        };
        CNVXgui32App* app = NvxApp();
        QVERIFY(app);
        for (const auto& c : cases) {
            const QString label = QStringLiteral("%1 server %2").arg(c.amount).arg(c.server);
            TransactionDialog* page = Page("CO");
            page->EnableFields(0);
            page->LoadFoundTransaction(3, &record);
            QCOMPARE(page->m_bCheckOut, 1);
            QWidget* amount = testsupport::FieldControl(page, "AMT");
            QVERIFY(amount);
            SetControlText(amount, QString::fromLatin1(c.amount));
            app->m_bStartCardServer = c.server;
            testsupport::RecordedBoxes boxes(c.answer);
            QString request;
            QVERIFY2(page->SendTransaction(request) == c.sent, qPrintable(label));
            QVERIFY2(boxes.Texts() == (c.asked ? QStringList{ResString(11454)} : QStringList()),
                     qPrintable(label + ": " + boxes.Texts().join(" | ")));
            if (c.sent) QVERIFY2(request.startsWith("\"CO\""), qPrintable(request));
        }
        app->m_bStartCardServer = 0;
        // The same record used for a check-out outside the check-out search
        // is not held to it.
        TransactionDialog* page = Page("CO");
        page->EnableFields(0);
        page->LoadFoundTransaction(1, &record);
        QCOMPARE(page->m_bCheckOut, 0);
        SetControlText(testsupport::FieldControl(page, "AMT"), "500.00");
        testsupport::RecordedBoxes boxes(BoxNo);
        QString request;
        QCOMPARE(page->SendTransaction(request), 1);
        QCOMPARE(boxes.Texts(), QStringList());
    }
};

NVX_ENGINE_QTEST(CheckOutLimitTest);
#include "test_check_out_limit.moc"
