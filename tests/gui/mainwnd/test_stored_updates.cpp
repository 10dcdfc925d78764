// Updates of a stored transaction on the started program: a fresh
// demonstration copy whose engine a real "I1" started. A sale the engine
// approved and stored is updated: the update goes as "TU", without the card
// verification value, and names the stored record by its stored date and
// time.
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "search/dynamic_list.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;
using testsupport::EngineRequests;

namespace {

// 2026-06-15 12:00:00 UTC: cards expiring 12/30 are good.
constexpr int64_t kTestWallSeconds = 1781524800;

// The answer line stored after the last line of the open training batch
// that begins with the code, as the batch search shows a stored
// transaction.
QString StoredAnswerLine(const QString& dir, const QString& code) {
    QString answer;
    QDirIterator it(dir, {QStringLiteral("*.000")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).fileName().toUpper().contains("TRAI")) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines.at(i).startsWith("\"" + code.toLatin1() + "\""))
                answer = QString::fromLatin1(lines.at(i + 1)).trimmed();
    }
    return answer;
}

}  // namespace

class StoredUpdatesTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kTestWallSeconds};
    testsupport::StartedProgram program;

    CNVXgui32View* View() { return program.view; }
    TransactionDialog* Page() {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QString Sale(const QString& cvv) const {
        return QStringLiteral("\"C1\",\"4111111111111111\",\"3012\",\"10.00\",\"%1\",\"\"\n")
            .arg(cvv);
    }
    // Selects the credit page of the code.
    bool SelectPage(const QString& code) {
        View()->OnClear();
        for (int i = 0; i < View()->m_tabCredit->GetItemCount(); ++i) {
            View()->SelectTab(i);
            if (Page() && Page()->Transaction()->code == code) return true;
        }
        return false;
    }
    QWidget* Control(const QString& tag) {
        return testsupport::FieldControl(Page(), tag);
    }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }
    QStringList SentUpdates(int before) {
        QStringList sent;
        for (const QString& l : EngineRequests(program.Log()).mid(before))
            if (l.startsWith(QLatin1String("\"TU\""))) sent.append(l);
        return sent;
    }

  private slots:
    void initTestCase() {
        // The training pause runs on this clock, so no test waits for it.
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        // Receipts are not what these tests look at.
        View()->m_nReceiptCopies = 0;
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QTRY_COMPARE(View()->m_tabCredit->GetCurSel(), 0);
        QTRY_VERIFY(Page());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
        QCOMPARE(View()->m_nPaymentType, int(CNVXgui32View::kCredit));
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // The approved, stored sale is updated: "TU" in place of the code, the
    // verification value masked (an empty one stays empty), the tag of the
    // stored date and time last; the current request keeps its code.
    void updateOfAStoredSale() {
        const struct {
            const char* cvv;
            const char* sent;
        } cases[] = {{"123", "****"}, {"", ""}};
        for (const auto& c : cases) {
            QString answer;
            QCOMPARE(program.app->ProcessRequest(Sale(c.cvv), answer, 255, true, false, false), 0);
            QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
            const QString stored = StoredAnswerLine(program.demo.path(), "C1");
            const QString date = GetQuotedField(stored, 0, false);
            const QString time = GetQuotedField(stored, 1, false);
            QVERIFY2(date.contains('-') && time.contains(':'), qPrintable(stored));
            // What the batch search leaves when it shows the stored sale.
            View()->m_strStoredAnswer = stored;
            View()->m_strRequest = Sale(c.cvv);
            View()->m_pResponse->ClearText();

            const int before = static_cast<int>(EngineRequests(program.Log()).size());
            const QString changed = SetQuotedField(Sale(c.cvv), 3, QStringLiteral("12.00"));
            View()->SendTransactionUpdate(changed);
            const QStringList sent = SentUpdates(before);
            QCOMPARE(sent.size(), 1);
            const QString update = sent.at(0);
            QCOMPARE(GetQuotedField(update, 3, false), QStringLiteral("12.00"));
            QCOMPARE(GetQuotedField(update, 4, false), QLatin1String(c.sent));
            QCOMPARE(GetQuotedField(update, 6, false), "<TS>" + date + "/" + time);
            QVERIFY(!update.contains("123"));
            QCOMPARE(View()->GetLastRequest(), SetQuotedField(changed, 4, QLatin1String(c.sent)));
            // The panel's last line names the update and the engine's
            // verdict (the engine's own status lines come before it).
            const bool done = program.app->m_strLastAnswer.trimmed().startsWith('Y');
            QCOMPARE(View()->m_pResponse->Text().split('\n').last(),
                     ResString(14659) + ResString(done ? 11382 : 11383));
            // The stamp was used up.
            QVERIFY(View()->m_strTimeStamp.isEmpty());
        }
    }

    // The clerk voids the stored sale from the void page: what the batch
    // search leaves for the chosen sale (its stored date and time) goes
    // with the void as its last field, and is used up.
    void voidOfAStoredSaleCarriesItsStamp() {
        QString answer;
        QCOMPARE(program.app->ProcessRequest(Sale(QString()), answer, 255, true, false, false), 0);
        QVERIFY2(answer.startsWith('Y'), qPrintable(answer));
        const QString stored = StoredAnswerLine(program.demo.path(), "C1");
        const QString stamp =
            GetQuotedField(stored, 0, false) + "/" + GetQuotedField(stored, 1, false);
        QVERIFY2(stamp.size() == 19, qPrintable(stored));

        QVERIFY(SelectPage(QStringLiteral("C2")));
        View()->m_strTimeStamp = stamp;
        testsupport::RecordedBoxes boxes(BoxNo);
        Type("ACT", QStringLiteral("4111111111111111"));
        Type("EXP", QStringLiteral("12/30"));
        Type("AMT", QStringLiteral("10.00"));
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        QTest::mouseClick(View()->m_btnSend, Qt::LeftButton);
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(" | ")));

        QStringList voids;
        for (const QString& l : EngineRequests(program.Log()).mid(before))
            if (l.startsWith(QLatin1String("\"C2\""))) voids.append(l);
        QCOMPARE(voids.size(), 1);
        QCOMPARE(
            View()->m_strRequest,
            QStringLiteral(R"("C2","4111111111111111","3012","10.00","<TS>%1")").arg(stamp) + '\n');
        // The engine found the stored sale the stamp names and voided it.
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        // The engine's log masks the card number.
        QCOMPARE(voids.at(0),
                 QStringLiteral(R"("C2","411111******1111","3012","10.00","<TS>%1")").arg(stamp));
        QVERIFY(View()->m_strTimeStamp.isEmpty());
        QVERIFY(SelectPage(QStringLiteral("C1")));
    }

    // Without a stored answer line of the view and nothing found, the
    // record the credit list read last (the last sale stored) is named;
    // a pending stamp of the batch search goes with other codes; debit
    // requests get no tag.
    void timeStampTags() {
        View()->m_strStoredAnswer.clear();
        View()->m_findStoredTransaction = nullptr;
        View()->RefreshTransactionList();
        const QString last = View()->m_listCredit->LastAnswerLine();
        QVERIFY(!last.isEmpty());
        QString update = QStringLiteral("\"TU\",\"4111111111111111\"\n");
        View()->AddTimestampTag(update);
        QCOMPARE(update, QStringLiteral("\"TU\",\"4111111111111111\",\"<TS>%1/%2\"\n")
                             .arg(GetQuotedField(last, 0, false), GetQuotedField(last, 1, false)));

        View()->m_strTimeStamp = QStringLiteral("12-01-2026/10:11:12");
        QString voidRequest = QStringLiteral("\"C2\",\"4111111111111111\"\n");
        View()->AddTimestampTag(voidRequest);
        QCOMPARE(voidRequest,
                 QStringLiteral("\"C2\",\"4111111111111111\",\"<TS>12-01-2026/10:11:12\"\n"));
        QVERIFY(View()->m_strTimeStamp.isEmpty());

        // The batch search's look-up fills the answer line when asked.
        View()->m_findStoredTransaction = [this](const QString&) {
            View()->m_strStoredAnswer = QStringLiteral("\"12-02-2026\",\"08:09:10\",\"x\"");
            return true;
        };
        update = QStringLiteral("\"TU\",\"4111111111111111\"\n");
        View()->AddTimestampTag(update);
        QVERIFY(update.endsWith(QLatin1String(",\"<TS>12-02-2026/08:09:10\"\n")));
        View()->m_findStoredTransaction = nullptr;
        View()->m_strStoredAnswer.clear();

        View()->m_nPaymentType = CNVXgui32View::kDebit;
        QString debit = QStringLiteral("\"TU\",\"4111111111111111\"\n");
        View()->AddTimestampTag(debit);
        View()->m_nPaymentType = CNVXgui32View::kCredit;
        QCOMPARE(debit, QStringLiteral("\"TU\",\"4111111111111111\"\n"));

        // Clear drops a pending stamp.
        View()->m_strTimeStamp = QStringLiteral("12-01-2026/10:11:12");
        View()->OnClear();
        QVERIFY(View()->m_strTimeStamp.isEmpty());
    }

    // The demonstration's sale has no tax field: a tax update sends
    // nothing. A tag the sale does not send gives an empty request and
    // leaves the form alone; one it sends shows in its control.
    void fieldsOfTheCurrentRequest() {
        View()->m_strRequest = Sale(QStringLiteral("123"));
        const int before = static_cast<int>(EngineRequests(program.Log()).size());
        View()->UpdateStoredTax(QStringLiteral("1.50"));
        QVERIFY(SentUpdates(before).isEmpty());

        QVERIFY(View()
                    ->SetRequestField(QString(), QStringLiteral("CMX"), QStringLiteral("1.50"))
                    .isEmpty());
        const QString changed =
            View()->SetRequestField(QString(), QStringLiteral("AMT"), QStringLiteral("11.00"));
        QCOMPARE(GetQuotedField(changed, 3, false), QStringLiteral("11.00"));
        QCOMPARE(View()->GetFieldControlText(QStringLiteral("AMT")), QStringLiteral("11.00"));
        QVERIFY(View()->SetFieldControlText(QStringLiteral("ZIP"), QStringLiteral("12345")));
        QCOMPARE(View()->GetFieldControlText(QStringLiteral("ZIP")), QStringLiteral("12345"));
        QVERIFY(!View()->SetFieldControlText(QStringLiteral("CMX"), QStringLiteral("1")));
        // The current request itself is not changed by a field request.
        QCOMPARE(View()->GetLastRequest(), Sale(QStringLiteral("123")));
    }
};

NVX_ENGINE_QTEST(StoredUpdatesTest);
#include "test_stored_updates.moc"
