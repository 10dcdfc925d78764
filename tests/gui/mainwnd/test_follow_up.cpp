// Follow-ups from a stored transaction: the entry page takes a record found
// in a batch and opens only the fields the follow-up may change.
#include <QLineEdit>
#include <QTest>

#include "app/control_ids.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/form_model.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

class FollowUpTest : public QObject {
    Q_OBJECT
    testsupport::ProgramWindow w{true};

    CNVXgui32View* View() { return w.view; }
    TransactionDialog* Page(const QString& code) {
        FormInfo* form = View()->m_pForms[CNVXgui32View::kCredit].get();
        if (!form) return nullptr;
        for (auto& t : form->transactions)
            if (t->code == code) {
                View()->CreateEntryPage(t.get());
                return qobject_cast<TransactionDialog*>(t->entryDialog.data());
            }
        return nullptr;
    }
    static QStringList Enabled(TransactionDialog* page) {
        QStringList tags;
        for (auto& f : page->Transaction()->fields)
            if (f && f->displayFlag && f->controlWindow && f->controlWindow->isEnabledTo(page))
                tags.append(f->tag);
        return tags;
    }
    static QString Text(TransactionDialog* page, const QString& tag) {
        for (auto& f : page->Transaction()->fields)
            if (f && f->tag == tag && f->controlWindow)
                return GetControlText(f->controlWindow, 255);
        return QString();
    }
    // A stored sale of a Visa card: its values by label, its status.
    static BatchRecord Record(const QString& status, const QString& track) {
        BatchRecord r;
        r.fieldValues.insert(QStringLiteral("Account Number"), QStringLiteral("4111111111111111"));
        r.fieldValues.insert(QStringLiteral("Expiration Date (mm/yy)"), QStringLiteral("1230"));
        r.fieldValues.insert(QStringLiteral("Amount"), QStringLiteral("12.50"));
        r.fieldValues.insert(QStringLiteral("Memo Line"), QStringLiteral("table 4"));
        r.fieldValues.insert(QStringLiteral("Approval Code"), QStringLiteral("900001"));
        r.card.typeLetters = QStringLiteral("V");
        r.firstText = status;
        r.secondText = QStringLiteral("Pre-Auth 12.50");
        r.fourCharText = track;
        r.storedReply = QStringLiteral("NDO NOT HONOR");
        r.answerField0 = QStringLiteral("12-01-2026");
        r.answerField1 = QStringLiteral("10:11:12");
        return r;
    }

  private slots:
    void initTestCase() {
        QVERIFY2(w.ok, qPrintable(w.error));
        QVERIFY(w.Open());
        QCOMPARE(View()->BuildTransactionForms('R', 'Q', '-', '-'), 1);
        QVERIFY(Page("C1") && Page("CR"));
    }

    // The fields left open by mode, transaction and the card-server option.
    void fieldsOpenByMode() {
        const QString declined = ResString(12011) + "  12-01-2026";
        const QString approved = ResString(12010) + "  12-01-2026";
        const struct {
            const char* code;
            int mode;
            int server;
            const char* track;
            QString status;
            QStringList open;
        } cases[] = {
            // A void keeps only its references, in check-out mode and
            // without the card server.
            {"CR", 3, 0, "", approved, {"APV", "RF0", "RF1"}},
            {"CR", 3, 1, "", approved, {"APV", "RF0", "RF1"}},
            {"CR", 1, 0, "", approved, {"APV", "RF0", "RF1"}},
            // With the card server a void may correct the card.
            {"CR", 1, 1, "", approved, {"ACT", "EXP", "AMT", "APV", "RF0", "RF1", "MEM"}},
            // A stored swipe keeps the card as it was read.
            {"C1", 1, 1, "B4111111111111111^CARD/TEST^3012", approved, {"AMT", "CVV", "MEM"}},
            {"C1", 1, 0, "", approved, {"CVV", "MEM"}},
            {"C1", 3, 0, "", approved, {"AMT", "CVV", "MEM"}},
            // A re-send: only the verification value, and only after a
            // decline.
            {"C1", 2, 1, "", declined, {"CVV"}},
            {"C1", 2, 1, "", approved, {}},
        };
        for (const auto& c : cases) {
            const QString name = QStringLiteral("%1 mode %2 server %3 track %4")
                                     .arg(c.code)
                                     .arg(c.mode)
                                     .arg(c.server)
                                     .arg(*c.track ? "yes" : "no");
            TransactionDialog* page = Page(c.code);
            QVERIFY(page);
            page->EnableFields(0);
            w.frame->m_bOfflineMode = c.server;
            BatchRecord record = Record(c.status, c.track);
            page->LoadFoundTransaction(c.mode, &record);
            QVERIFY2(Enabled(page) == c.open, qPrintable(name + ": " + Enabled(page).join(' ')));
            // The stored values are shown, open or not.
            QCOMPARE(Text(page, "AMT"), QStringLiteral("12.50"));
            QCOMPARE(Text(page, "MEM"), QStringLiteral("table 4"));
            QCOMPARE(page->m_strSwipe1, *c.track ? "%" + QString(c.track) : QString());
            QCOMPARE(page->m_bCheckOut, c.mode == 3 ? 1 : 0);
        }
        w.frame->m_bOfflineMode = 0;
    }

    // The stored outcome goes to the response panel; a check-out names the
    // pre-authorization first.
    void storedOutcomeInThePanel() {
        const struct {
            int mode;
            QString status;
            QString panel;
        } cases[] = {
            {1, ResString(12011), ResString(11259) + "DO NOT HONOR"},
            {1, ResString(12012), ResString(12012).toUpper()},
            {1, ResString(12013), ResString(12013).toUpper()},
            {3, ResString(12011),
             ResString(11457) + "PRE-AUTH 12.50\n" + ResString(11259) + "DO NOT HONOR"},
        };
        for (const auto& c : cases) {
            TransactionDialog* page = Page("C1");
            page->EnableFields(0);
            View()->m_pResponse->ClearText();
            BatchRecord record = Record(c.status, QString());
            page->LoadFoundTransaction(c.mode, &record);
            QCOMPARE(View()->m_pResponse->Text(), c.panel);
        }
        // The reset ends the check-out.
        Page("C1")->EnableFields(0);
        QCOMPARE(Page("C1")->m_bCheckOut, 0);
    }
};

NVX_ENGINE_QTEST(FollowUpTest);
#include "test_follow_up.moc"
