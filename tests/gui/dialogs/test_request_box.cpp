// The request box of the show-request switch shows no account beyond its
// last four digits, whatever the line its caller hands it: an account glued
// to a name tag, one in any field, one its caller left in clear.
#include <QDialog>
#include <QTest>

#include "app/card_text.h"
#include "app/control_ids.h"
#include "dialogs/request_dlg.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

class RequestBoxTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    void initTestCase() { QVERIFY(bundle.ok); }

    void accountsCovered() {
        const struct {
            const char* what;
            const char* request;
            const char* shown;
        } cases[] = {
            {"account and name tag", R"("C1","4111111111111111<NAM>JOHN SMITH","3012","1.00")",
             R"("C1","************1111<NAM>JOHN SMITH","3012","1.00")"},
            {"name tag first", R"("C1","<CMN>JANE<ACT>5500000000000004")",
             R"("C1","<CMN>JANE<ACT>************0004")"},
            {"nineteen digits", R"("C1","6011000990139424009")", R"("C1","***************4009")"},
            // A longer run is no account, even when its tail would check.
            {"twenty digits stay", R"("UH","12345678901234567894")",
             R"("UH","12345678901234567894")"},
            // A card mistyped by one digit, and a number of the shortest
            // card's length, are somebody's card still.
            {"a mistyped card", R"("C1","4111111111111112","16.00")",
             R"("C1","************1112","16.00")"},
            {"twelve digits", R"("C1","411111111112")", R"("C1","********1112")"},
            {"eleven digits stay", R"("C1","41111111111")", R"("C1","41111111111")"},
            {"covered already", R"("C1","************1111")", R"("C1","************1111")"},
        };
        for (const auto& c : cases) {
            QString shown;
            {
                testsupport::ModalCloser closer([&shown](QWidget* modal) {
                    auto* box = qobject_cast<NVXRequestDlg*>(modal);
                    if (!box) return;
                    shown = GetControlText(FindControl(box, NVXRequestDlg::kRequestText), 1000);
                    box->reject();
                });
                NVXRequestDlg box(QString::fromLatin1(c.request), nullptr, false);
                box.DoModal();
            }
            QVERIFY2(shown == QString::fromLatin1(c.shown), qPrintable(QString::fromLatin1(c.what) + ": " + shown));
        }
        // The same rule everywhere a person reads: a Luhn-valid 19-digit
        // account is covered too.
        QCOMPARE(CoverCardNumbers(QStringLiteral("6011000990139424")), QStringLiteral("************9424"));
        QCOMPARE(CoverCardNumbers(QStringLiteral("x4012888888881881y")), QStringLiteral("x************1881y"));
    }
};

NVX_QTEST(RequestBoxTest);
#include "test_request_box.moc"
