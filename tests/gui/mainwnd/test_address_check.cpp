// The ZIP code of the credit pages follows the merchant's address check, read
// by the started program from the engine (the demonstration's sale asks the
// ZIP code and no street address): the demonstration's merchant, who checks
// no addresses, gets it closed with its label, on the first page and after
// Clear, and a click and keys leave it empty; the same merchant with the
// check on keys it and the sale's request carries what was typed. Each way
// leaves a picture of the sale page.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/line_fields.h"
#include "app/message_box.h"
#include "forms/form_model.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/local_time.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The request's value of a field: its place among the transaction's fields
// that are sent (0 is the code).
QString AddressCheckRequestValue(TransactionDialog* page, const QString& request,
                                 const QString& tag) {
    int position = 0;
    for (auto& f : page->Transaction()->fields) {
        if (!f || f->tag.startsWith("00")) continue;
        ++position;
        if (f->tag == tag) return GetQuotedField(request, position, false);
    }
    return QStringLiteral("<no field %1>").arg(tag);
}

QWidget* AddressCheckLabel(TransactionDialog* page, const QString& tag) {
    for (auto& f : page->Transaction()->fields)
        if (f && f->tag == tag && f->labelWindow) return f->labelWindow;
    return nullptr;
}

// One started program on the demonstration's merchant with the address check
// as given; the sale page's address fields keyed and sent.
class AddressCheckRun {
  public:
    explicit AddressCheckRun(bool on) : on_(on) {}

    void Start() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QVERIFY(testsupport::SetAddressCheck(program.demo.file("NORVALEX.SET"), on_));
        platform::SetClock(&clock_);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        program.view->m_nReceiptCopies = 0;
        old_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QCOMPARE(program.app->m_bAddressCheck, on_ ? 1 : 0);
        QTRY_VERIFY(Page() && Page()->isVisible());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
    }
    void Stop() {
        SetMessageBoxHandler(old_);
        platform::SetClock(nullptr);
    }

    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(program.view->GetCurrentTransactionDialog());
    }

    // The field and its label open exactly when the merchant checks
    // addresses; the same after Clear.
    void FieldsFollowTheCheck(const char* picture) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const char* tag : {"ZIP"}) {
                QWidget* control = testsupport::FieldControl(Page(), tag);
                QWidget* label = AddressCheckLabel(Page(), tag);
                QVERIFY2(control && label, tag);
                QVERIFY2(control->isEnabled() == on_, tag);
                QVERIFY2(label->isEnabled() == on_, tag);
            }
            if (pass == 0) {
                Page()->grab().save(testsupport::OutputFile(QLatin1String(picture)));
                QTest::mouseClick(program.view->m_btnClear, Qt::LeftButton);
                QTRY_VERIFY(program.view->m_btnSend->isEnabled());
            }
        }
    }

    // A sale keyed with a ZIP code: with the check on it goes out as typed,
    // with it off the closed field takes no keys and goes empty.
    void SaleCarriesWhatWasKeyed() {
        QTest::mouseClick(program.view->m_btnClear, Qt::LeftButton);
        QTRY_VERIFY(program.view->m_btnSend->isEnabled());
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "ACT"), "ACT",
                                   "4111111111111111");
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "EXP"), "EXP", "12/30");
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "AMT"), "AMT", "10.00");
        {
            const QString tag = QStringLiteral("ZIP");
            const QString text = QStringLiteral("62701");
            QWidget* w = testsupport::FieldControl(Page(), tag);
            QVERIFY(w);
            if (on_) {
                testsupport::TypeIntoField(w, tag, text);
            } else {
                QTest::mouseClick(w, Qt::LeftButton);
                QTest::keyClicks(w, text);
                QVERIFY(!w->hasFocus());
                QCOMPARE(qobject_cast<QLineEdit*>(w)->text(), QString());
            }
        }
        program.view->m_strRequest.clear();
        shown.clear();
        QTest::mouseClick(program.view->m_btnSend, Qt::LeftButton);
        const QString request = program.view->m_strRequest;
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        QVERIFY2(request.startsWith("\"C1\","), qPrintable(request));
        QCOMPARE(AddressCheckRequestValue(Page(), request, "ZIP"),
                 on_ ? QStringLiteral("62701") : QString());
    }

    testsupport::StartedProgram program;
    QStringList shown;

  private:
    bool on_;
    platform::ManualClock clock_{test::LocalSeconds(2026, 3, 14, 12, 30)};
    MessageBoxHandler old_;
};

}  // namespace

// The demonstration's merchant as shipped: no address check.
class AddressCheckOffTest : public QObject {
    Q_OBJECT
    AddressCheckRun run{false};

  private slots:
    void initTestCase() { run.Start(); }
    void cleanupTestCase() { run.Stop(); }
    void fieldsClosed() { run.FieldsFollowTheCheck("address-check-off.png"); }
    void saleSendsNoAddress() { run.SaleCarriesWhatWasKeyed(); }
};

// The same merchant checking addresses.
class AddressCheckOnTest : public QObject {
    Q_OBJECT
    AddressCheckRun run{true};

  private slots:
    void initTestCase() { run.Start(); }
    void cleanupTestCase() { run.Stop(); }
    void fieldsOpen() { run.FieldsFollowTheCheck("address-check-on.png"); }
    void saleSendsTheAddress() { run.SaleCarriesWhatWasKeyed(); }
};

NVX_ENGINE_QTEST(AddressCheckOffTest);
NVX_ENGINE_QTEST(AddressCheckOnTest);
#include "test_address_check.moc"
