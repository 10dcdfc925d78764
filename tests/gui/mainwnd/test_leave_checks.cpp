// The entry pages' checks when the clerk leaves a field, and their choice
// lists, on norvalex started in-process on a fresh demonstration copy with
// the real engine (a real "I1"). The copy's form database holds a sale form
// for each processor whose fields have rules of their own; the forms of the
// processor of a row are built as the merchant's settings would build them.
// Each row types a text into one field and clicks another field of the page:
// a text the rule refuses gives its notice and takes the focus back, a text
// it takes gives nothing. The clerk and VAT rate lists come from the
// profile, the country list from the shipped country file.
#include <QAbstractItemView>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/profile.h"
#include "app/resources.h"
#include "forms/form_sources.h"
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
constexpr int64_t kLeaveChecksTestWallSeconds = 1781524800;
constexpr const char* kCard = "4111111111111111";

// The copy's form database: the shipped sources, the fixture's fields added
// to the field list (with six-character approval codes), the fixture's
// sale forms beside the shipped ones.
bool WriteLeaveCheckForms(const QString& databasePath, QString* error) {
    QTemporaryDir sources(QDir::tempPath() + "/nvxforms_XXXXXX");
    QDir shipped(QStringLiteral(NVX_FORM_SOURCES));
    for (const QString& name : shipped.entryList({"*.txt"}, QDir::Files))
        QFile::copy(shipped.filePath(name), sources.filePath(name));
    const QString fixtures = QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/forms-leave";
    QFile fields(sources.filePath("fields.txt"));
    QFile extra(fixtures + "/fields-leave.txt");
    if (!fields.open(QIODevice::ReadOnly) || !extra.open(QIODevice::ReadOnly)) return false;
    QByteArray all = fields.readAll();
    fields.close();
    const QByteArray apv = "\"APV\",\"Approval Code\",\"1\",\"1\",\"6\"";
    if (!all.contains(apv)) return false;
    all.replace(apv, "\"APV\",\"Approval Code\",\"1\",\"6\",\"6\"");
    all += "\n" + extra.readAll();
    if (!fields.open(QIODevice::WriteOnly | QIODevice::Truncate) || fields.write(all) != all.size())
        return false;
    fields.close();
    if (!QFile::copy(fixtures + "/leave-checks.txt", sources.filePath("leave-checks.txt")))
        return false;
    FormSources forms;
    if (!ReadFormSources(sources.path(), forms)) {
        if (error) *error = forms.errors.join('\n');
        return false;
    }
    QFile::remove(databasePath);
    return WriteFormDatabase(forms, databasePath, error);
}

}  // namespace

class LeaveChecksTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kLeaveChecksTestWallSeconds};
    testsupport::StartedProgram program;
    QStringList shown;
    MessageBoxHandler oldHandler;
    char processor = 0;
    // The clerk chosen on the page, which a Clear keeps (-1: none, as on
    // pages built anew).
    int keptClerk = -1;

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const { return testsupport::FieldControl(Page(), tag); }
    void Type(const QString& tag, const QString& text) {
        testsupport::TypeIntoField(Control(tag), tag, text);
    }
    // The sale page of the processor, cleared, with a card and an amount.
    void SalePage(char credit) {
        // The entry of the row before is thrown away first (Clear): a
        // refused text left on the page would be checked again when the
        // page is selected.
        if (Page()) View()->OnClear();
        if (processor != credit) {
            QCOMPARE(View()->BuildTransactionForms('R', credit, '-', '-'), 1);
            processor = credit;
            keptClerk = -1;
        }
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        View()->SelectTab(0);
        QVERIFY(Page());
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
        View()->OnClear();
        QTRY_VERIFY(View()->m_btnSend->isEnabled());
        Type("ACT", kCard);
        Type("EXP", "12/30");
        Type("AMT", "100.00");
        QTest::mouseClick(Control("EXP"), Qt::LeftButton);
        QTRY_VERIFY(Control("EXP")->hasFocus());
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString error;
        QVERIFY2(WriteLeaveCheckForms(program.demo.file("guidbase.db"), &error), qPrintable(error));
        // The clerks and VAT rates of the counter, kept in the profile.
        QVERIFY(
            RegisterResourceModule(GetResourceModuleName(), QStringLiteral(NVX_RESOURCE_BUNDLE)));
        SetRegistryKey(OwnString(14508));
        WriteProfileList(StringId(11650), StringId(11651), StringId(11652),
                         {"ANNE", "SMITH, JOHN", "BOB"});
        WriteProfileList(StringId(11653), StringId(11654), StringId(11655), {"19", "7.5"});
        // The page keys the address and ZIP code: the merchant checks addresses.
        QVERIFY(testsupport::SetAddressCheck(program.demo.file("NORVALEX.SET"), true));
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        View()->m_nReceiptCopies = 0;
        oldHandler = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == BoxButtons::YesNo ? int(BoxNo) : int(BoxOk);
        });
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }
    // A notice of a row that failed is not counted against the next.
    void init() { shown.clear(); }
    void cleanupTestCase() {
        SetMessageBoxHandler(oldHandler);
        platform::SetClock(nullptr);
    }

    // One row per rule and notice; a row with notice 0 is a text the rule
    // takes.
    void leaveCheck_data() {
        QTest::addColumn<char>("credit");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("notice");
        // Not a semicolon: typed from the keyboard it is the card reader's
        // start of a track, and the keys after it go to the swipe.
        QTest::newRow("street address, processor t") << 't' << "ADD"
                                                     << "1 MAIN ST, APT 2" << 14324;
        QTest::newRow("street address marks, processor t") << 't' << "ADD" << "1/2 MAIN & 3RD #4." << 0;
        QTest::newRow("approval code letters, processor C") << 'C' << "APV"
                                                            << "AB-123" << 14320;
        QTest::newRow("approval code short, processor C") << 'C' << "APV"
                                                          << "AB12" << 14321;
        QTest::newRow("approval code, processor C") << 'C' << "APV"
                                                    << "AB1234" << 0;
        QTest::newRow("job number, processor C") << 'C' << "CMJ"
                                                 << "JOB 7" << 14320;
        QTest::newRow("driver license") << 'C' << "DL1"
                                        << "D-1234" << 14320;
        QTest::newRow("card verification letters") << 'C' << "CVV"
                                                   << "1*3" << 14320;
        QTest::newRow("card verification short") << 'C' << "CVV"
                                                 << "12" << 14322;
        QTest::newRow("card verification") << 'C' << "CVV"
                                           << "123" << 0;
        QTest::newRow("room rate digits, processor r") << 'r' << "CMR"
                                                       << "12.50" << 11507;
        QTest::newRow("room rate, processor r") << 'r' << "CMR"
                                                << "1250" << 0;
        QTest::newRow("merchant reference, processor r") << 'r' << "CMM"
                                                         << "REF-1" << 14320;
        // This host's tax field takes six characters: the seventh is not
        // typed, and the six left are a good amount.
        QTest::newRow("tax of seven characters, processor r") << 'r' << "CMX"
                                                              << "1000.00" << 0;
        QTest::newRow("tax, processor r") << 'r' << "CMX"
                                          << "10.00" << 0;
        QTest::newRow("postal code, processor r") << 'r' << "ZIP"
                                                  << "6270A" << 11463;
        QTest::newRow("merchant reference comma, processor g") << 'g' << "CMM"
                                                               << "A,B" << 14304;
        QTest::newRow("merchant reference, processor g") << 'g' << "CMM"
                                                         << "A-B" << 0;
        QTest::newRow("tax identifier, processor 4") << '4' << "cmt"
                                                     << "TX 1" << 14320;
        QTest::newRow("date of birth in the future") << '4' << "DOB"
                                                     << "12-31-2099" << 11975;
        QTest::newRow("date of birth") << '4' << "DOB"
                                       << "05-17-1970" << 0;
        QTest::newRow("date") << '4' << "SHD"
                              << "13-45-2026" << 14310;
    }
    void leaveCheck() {
        QFETCH(char, credit);
        QFETCH(QString, tag);
        QFETCH(QString, text);
        QFETCH(int, notice);
        SalePage(credit);
        QVERIFY2(Control(tag) && Control(tag)->isEnabled(), qPrintable(tag));
        Type(tag, text);
        QTest::mouseClick(Control("AMT"), Qt::LeftButton);
        if (notice) {
            QTRY_COMPARE(shown, QStringList{ResString(notice)});
            QTRY_VERIFY(Control(tag)->hasFocus());
        } else {
            QTRY_VERIFY(Control("AMT")->hasFocus());
            // A notice is posted behind the focus change: let it come.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        }
        shown.clear();
    }

    // This host's tax field holds six characters: a seventh typed is not
    // taken, so the tax never reaches the seven-character notice.
    void taxFieldOfSixCharacters() {
        SalePage('r');
        Type("CMX", "1000.00");
        QCOMPARE(GetControlText(Control("CMX"), 255), QStringLiteral("1000.0"));
        QTest::mouseClick(Control("AMT"), Qt::LeftButton);
        QTRY_VERIFY(Control("AMT")->hasFocus());
        QCoreApplication::processEvents();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
    }

    // The clerk list holds the profile's clerks, in order, none chosen on a
    // page built anew; the clerk chosen stays chosen through the Clear that
    // starts the next sale. A clerk whose name holds a comma is refused
    // where the host separates its values with commas.
    void clerkList_data() {
        QTest::addColumn<char>("credit");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("notice");
        QTest::newRow("comma, processor g") << 'g' << 1 << 14304;
        QTest::newRow("no comma, processor g") << 'g' << 0 << 0;
        QTest::newRow("comma, processor 4") << '4' << 1 << 0;
    }
    void clerkList() {
        QFETCH(char, credit);
        QFETCH(int, choice);
        QFETCH(int, notice);
        SalePage(credit);
        auto* clerk = qobject_cast<QComboBox*>(Control("CMc"));
        QVERIFY(clerk);
        QStringList items;
        for (int i = 0; i < clerk->count(); ++i) items.append(clerk->itemText(i));
        QCOMPARE(items, (QStringList{"ANNE", "SMITH, JOHN", "BOB"}));
        QCOMPARE(clerk->currentIndex(), keptClerk);
        clerk->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(clerk->hasFocus() || clerk->isAncestorOf(QApplication::focusWidget()));
        clerk->setCurrentIndex(choice);
        emit clerk->activated(choice);
        keptClerk = choice;
        QTest::mouseClick(Control("AMT"), Qt::LeftButton);
        if (notice) {
            QTRY_COMPARE(shown, QStringList{ResString(notice)});
        } else {
            QTRY_VERIFY(Control("AMT")->hasFocus());
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY2(shown.isEmpty(), qPrintable(shown.join(" | ")));
        }
        shown.clear();
    }

    // The VAT rates of the profile, with two decimals and 0.00 first, the
    // first one chosen; the country list from the country file, and a
    // country chosen leaves its code on the page.
    void vatAndCountryLists() {
        SalePage('4');
        auto* vat = qobject_cast<QComboBox*>(Control("VA2"));
        QVERIFY(vat);
        QStringList rates;
        for (int i = 0; i < vat->count(); ++i) rates.append(vat->itemText(i));
        QCOMPARE(rates, View()->m_arrVatRates);
        QVERIFY(rates.contains("7.50") && rates.contains("19.00"));
        QCOMPARE(vat->currentIndex(), 0);

        auto* country = qobject_cast<QComboBox*>(Control("E07"));
        QVERIFY(country);
        QVERIFY(country->count() > 100);
        int germany = -1;
        for (int i = 0; i < country->count(); ++i)
            if (country->itemText(i).startsWith("Germany")) germany = i;
        QVERIFY(germany >= 0);
        QCOMPARE(country->itemText(germany), QStringLiteral("Germany *DE"));
        QCOMPARE(country->currentIndex(), -1);
        country->setFocus(Qt::TabFocusReason);
        country->setCurrentIndex(germany);
        emit country->activated(germany);
        QTRY_COMPARE(country->currentText(), QStringLiteral("DE"));
        QVERIFY(shown.isEmpty());
        QVERIFY(program.frame->grab().save(testsupport::OutputFile("entry_page_choice_lists.png")));
    }
};

NVX_ENGINE_QTEST(LeaveChecksTest);
#include "test_leave_checks.moc"
