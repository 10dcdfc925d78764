// A debit sale approved end to end: norvalex started in-process on a fresh
// demonstration copy made a retail store whose debit processor is "4" (its
// first merchant and its debit entry on that processor, the engine started
// by a real "I1"), the PIN-pad simulator on a pseudo-terminal, and the
// checking card host of the Visa-format processors on loopback TCP. The
// clerk swipes the card at the pad, types the amount and presses Send; the
// pad takes the PIN under either of its key modes (the working key the
// engine gives, or the pad's own key), the host finds the debit as its
// record table lays it out and approves it. The PIN block, enciphered as the
// pad does it, reaches the host and nothing else: no file of the working
// copy, no log, no text on screen.
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/message_box.h"
#include "forms/form_sources.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "nvxapi.h"
#include "peers/fast_clock.h"
#include "peers/hosts/visa/visa_host.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"
#include "platform/clock.h"
#include "support/fs_host_proc47_setup.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

constexpr const char* kAccount = "4761739001010119";
constexpr const char* kPin = "1234";
// The retail store's header parameters and the first merchant's setup text
// (the Visa-format fixture's, which the host knows too).
constexpr const char* kHeader = "K0.ZBIN400001MERCH01ASTORE0010R";
constexpr const char* kMerchantSetup =
    "MERCHANT0000000001"
    "7788"
    "TERMINAL0000000001A"
    "50000";
// The debit entry's setup text: its first sixteen characters are the working
// key the engine hands the pad, enciphered under master key 3, the
// seventeenth selects that master key; the characters behind add no fee.
constexpr const char* kWorkingKey = "0123456789ABCDEF";
constexpr int kMasterKey = 3;
constexpr const char* kDebitSetup =
    "0123456789ABCDEF"
    "3"
    "000";

QString Track() {
    return QStringLiteral("%B") + kAccount + "^DOE/JOHN^3012101000000?;" + kAccount +
           "=3012101987654321?";
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

class DebitApprovalTest : public QObject {
    Q_OBJECT
    peers::FastClock clock{10};
    testsupport::StartedProgram program;
    peers::PtyPair pty;
    peers::PinPadSim pad{pty.master()};
    std::unique_ptr<peers::VisaHost> host;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }

    static QStringList ScreenTexts() {
        QStringList texts;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (auto* e = qobject_cast<QLineEdit*>(w)) texts.append(e->text());
                if (auto* l = qobject_cast<QLabel*>(w)) texts.append(l->text());
            }
        return texts;
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        // The retail store of the Visa-format fixtures: first merchant and
        // debit entry on "4", the installation's debit processor "4".
        const QString fixture = QStringLiteral(NVX_DATA_DIR) +
                                "/../tests/fixtures/hosts/visa/retail_debit/NORVALEX.SET";
        const std::string setFile = program.demo.file("NORVALEX.SET").toStdString();
        QFile::remove(QString::fromStdString(setFile));
        QVERIFY(QFile::copy(fixture, QString::fromStdString(setFile)));
        QFile::setPermissions(QString::fromStdString(setFile),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        peers::VisaMerchant merchant;
        merchant.header = kHeader;
        merchant.setup4 = "7788";
        merchant.setup = kMerchantSetup;
        merchant.industryClass = 1;
        merchant.family = '4';
        host = std::make_unique<peers::VisaHost>(
            merchant, std::vector<std::string>{"approve:123456", "approve:654321"});
        host->ServeTcp();
        using test::fsy::SetSettingsValue;
        QVERIFY(SetSettingsValue(setFile, 3, 15, "4"));
        QVERIFY(SetSettingsValue(setFile, 3, 16, "4"));
        QVERIFY(SetSettingsValue(setFile, 8, 18, kDebitSetup));
        QVERIFY(SetSettingsValue(setFile, 10, 0, "TCP1~127.0.0.1:" + std::to_string(host->port())));
        QString error;
        QVERIFY2(testsupport::WriteFormsWithFixture(program.demo.file("guidbase.db"), "forms-debit4/debit-pin-pad.txt", &error), qPrintable(error));

        platform::SetClock(&clock);
        // Live, not training: the program started without the training
        // switch, as the merchant's counter starts it.
        QVERIFY2(program.Start(QString(), false), qPrintable(program.boxes.join(" | ")));
        QVERIFY(!program.frame->m_bTrainingMode);
        View()->m_nReceiptCopies = 0;
        program.frame->m_nPinPadType = 1;
        program.frame->m_strPinPadPort = QString::fromStdString(pty.slavePath());
        program.frame->OpenPinPadSession();
        QVERIFY(program.frame->m_hPinPadSession > 0);
        QCOMPARE(View()->m_chDebitProcessor, '4');
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }
    void cleanupTestCase() {
        if (program.frame && program.frame->m_hPinPadSession > 0)
            nvxSerDevEndSession(program.frame->m_hPinPadSession);
        if (host) QCOMPARE(host->DeviationCount(), 0);
        platform::SetClock(nullptr);
    }

    // Credit processor "^" has the pad encipher under the working key of the
    // debit entry ("UI" 22), processor "4" under the pad's own key.
    void debitSaleIsApproved_data() {
        QTest::addColumn<char>("credit");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("code");
        QTest::newRow("working key") << '^' << "75.00"
                                     << "123456";
        QTest::newRow("pad key") << '4' << "82.50"
                                 << "654321";
    }
    void debitSaleIsApproved() {
        QFETCH(char, credit);
        QFETCH(QString, amount);
        QFETCH(QString, code);
        QCOMPARE(View()->BuildTransactionForms('R', credit, '4', '-'), 1);
        View()->SelectPaymentType(CNVXgui32View::kDebit);
        QCOMPARE(View()->m_nPaymentType, int(CNVXgui32View::kDebit));
        View()->SelectTab(0);
        QVERIFY(Page());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("D1"));
        const size_t before = host->Requests().size();

        testsupport::RecordedBoxes boxes(BoxOk);
        pad.Swipe(Track().toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(!Page()->m_strSwipe1.isEmpty(), 15000);
        testsupport::TypeIntoField(testsupport::FieldControl(Page(), "AMT"), "AMT", amount);
        View()->OnSend();
        QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join(" | ")));

        // Approved with the host's code, shown on the response panel.
        QVERIFY2(View()->m_strLastAnswer.startsWith('Y'), qPrintable(View()->m_strLastAnswer));
        QVERIFY2(View()->m_strLastAnswer.contains(code), qPrintable(View()->m_strLastAnswer));
        QVERIFY(View()->m_pResponse->Text().contains(code));
        QVERIFY(program.frame->grab().save(testsupport::OutputFile(
            credit == '4' ? "debit_approved_pad_key.png" : "debit_approved_working_key.png")));

        // The host read one debit of module 4's table, without a deviation.
        const std::vector<peers::VisaRequest> requests = host->Requests();
        QCOMPARE(requests.size(), before + 1);
        const peers::VisaRequest& r = requests.back();
        QCOMPARE(QString::fromStdString(r.kind), QStringLiteral("module 4 debit"));
        QCOMPARE(r.deviations, 0);
        QCOMPARE(host->DeviationCount(), 0);
        QCOMPARE(QString::fromStdString(r.account), QString(kAccount));

        // The PIN block the host received is this card's PIN enciphered as
        // the pad enciphers it under the key mode's key.
        const std::string clear = peers::Format0PinBlock(kPin, kAccount);
        const peers::PinPadKeys keys = peers::PinPadKeys::Test();
        std::string enciphered;
        if (credit == '4') {
            enciphered = peers::TdesEcb(keys.padKey, clear, true);
        } else {
            QCOMPARE(pad.SelectedKey(), kMasterKey);
            const std::string wk = peers::ClearWorkingKey(keys.master[kMasterKey], kWorkingKey);
            enciphered = peers::TdesEcb(peers::SingleAsTriple(wk), clear, true);
        }
        QCOMPARE(enciphered.size(), size_t(16));
        QVERIFY2(Upper(r.frame).find(Upper(enciphered)) != std::string::npos,
                 qPrintable(QString::fromStdString(r.frame)));

        // Nowhere else: not in a file of the working copy, not on screen.
        for (const std::string& secret : {enciphered, Upper(enciphered)}) {
            const QByteArray block = QByteArray::fromStdString(secret);
            QDirIterator it(program.demo.path(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly)) continue;
                QVERIFY2(!f.readAll().contains(block), qPrintable(path));
            }
            for (const QString& text : ScreenTexts())
                QVERIFY2(!text.contains(QLatin1String(block)), qPrintable(text));
            QVERIFY(!View()->m_pResponse->Text().contains(QLatin1String(block)));
        }
        View()->OnClear();
    }
};

NVX_ENGINE_QTEST(DebitApprovalTest);
#include "test_debit_approval.moc"
