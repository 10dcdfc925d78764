// The main frame's settings in the profile (a temporary XDG_CONFIG_HOME):
// what the load makes of stored values, and that the close writes them
// back.
#include <QSettings>
#include <QTest>

#include "app/profile.h"
#include "app/resources.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

namespace {

// The ids go in the order section, count, entry. The merchant calls below therefore pass 11633
// before 11632, and swapping them would mix up the count with the entries.
void PutList(int section, int count, int entry, const QStringList& list) {
    // A shorter list must not leave the old entries behind: the count
    // decides what is read.
    WriteProfileList(section, count, entry, list);
}

void Put(int section, int entry, const QString& value) {
    WriteProfileString(ResString(section), ResString(entry), value);
}

// Reads the stored text itself rather than a frame member, so a check through it proves what was
// written to the profile.
QString Get(int section, int entry) {
    return GetProfileString(ResString(section), ResString(entry));
}

}  // namespace

// The slots share one window and one profile and run in the order they are declared, so a value
// stored or a switch set in one is still there in the next. The slot that closes the window has to
// stay last.
class FrameSettingsTest : public QObject {
    Q_OBJECT
    testsupport::ProgramWindow w;

  private slots:
    void initTestCase() {
        QVERIFY2(w.ok, qPrintable(w.error));
        QVERIFY(w.Open());
    }

    // The profile lives where XDG_CONFIG_HOME says, under ZUVOZO20.
    void profileFiledUnderTheKey() {
        // The write comes first because the check needs a profile file on disk, and it must get
        // there without waiting for the program to end.
        Put(11640, 11641, "ON");
        QVERIFY(QFile::exists(w.dirs.config() + "/" + OwnString(14508) + "/" + OwnString(57344) +
                              ".conf"));
    }

    // Names are trimmed, empty ones dropped, and repeats dropped without regard to case, the first
    // spelling staying: " ann " falls to "Ann", "BOB" to "Bob". Forty z's are cut to 32. The empty
    // row follows a longer list, so it also shows that no old names come back.
    void clerks() {
        const struct {
            QStringList stored;
            QStringList loaded;
        } cases[] = {
            {{"Ann", " ann ", ""}, {"Ann"}},
            {{"  Bob", "Carl", "BOB", QString(40, 'z')}, {"Bob", "Carl", QString(32, 'z')}},
            {{}, {}},
        };
        for (const auto& c : cases) {
            PutList(StringId(11650), StringId(11651), StringId(11652), c.stored);
            w.frame->LoadSettings();
            QCOMPARE(w.frame->m_arrClerks, c.loaded);
        }
    }

    // Rates come back with two decimals, sorted by number, each once: "7,5" gives 7.50, "16" and
    // "16.00" merge, and 7.00 stands before 19.00, which a text sort would reverse. Text that is
    // no number, 200 and -1 are dropped. 0.00 heads each list, even when nothing is stored.
    void vatRates() {
        const struct {
            QStringList stored;
            QStringList loaded;
        } cases[] = {
            {{"7,5", "16", "16.00", "abc", "200", "-1"}, {"0.00", "7.50", "16.00"}},
            {{"0", "19", "0.05", "7"}, {"0.00", "0.05", "7.00", "19.00"}},
            {{"1.2.3", " "}, {"0.00"}},
            {{}, {"0.00"}},
        };
        for (const auto& c : cases) {
            PutList(StringId(11653), StringId(11654), StringId(11655), c.stored);
            w.frame->LoadSettings();
            QCOMPARE(w.view->m_arrVatRates, c.loaded);
        }
    }

    // The copies are held between 0 and 10, so 25 gives 10 and -3 gives 0, while an entry without
    // a value gives 1.
    void receiptValues() {
        const struct {
            QString copies;
            int loaded;
        } cases[] = {{"25", 10}, {"-3", 0}, {"4", 4}, {QString(), 1}};
        for (const auto& c : cases) {
            Put(11640, 11635, c.copies);
            w.frame->LoadSettings();
            QCOMPARE(w.view->m_nReceiptCopies, c.loaded);
        }
        // The text is trimmed before it is cut to 30 characters. Cut first, the two leading spaces
        // would cost it the final "US".
        Put(11640, 11634, "  thank you for shopping with us today!  ");
        w.frame->LoadSettings();
        QCOMPARE(w.view->m_strReceiptText, QStringLiteral("THANK YOU FOR SHOPPING WITH US"));
    }

    // Remote mode comes back only with a station, a spool directory and a
    // drive; the training and debug options also come from the switches.
    void modes() {
        // The second row is the complete one; each other row spoils a single value of it, so a
        // failure points at the condition that was missed.
        const struct {
            QString remote, station, spool, drive;
            int remoteOn;
        } cases[] = {
            {"ON", "0", "/spool", "k", 0}, {"ON", "5", "/spool", "k", 1},  {"ON", "5", "", "k", 0},
            {"ON", "5", "/spool", "7", 0}, {"OFF", "5", "/spool", "k", 0},
        };
        for (const auto& c : cases) {
            Put(11640, 11644, c.remote);
            Put(11640, 11645, c.station);
            Put(11640, 11646, c.spool);
            Put(11640, 11648, c.drive);
            // Emptied so that the values compared below can only come from this load, not from the
            // row before.
            w.frame->m_strSpoolDir.clear();
            w.frame->m_strRemoteDrive.clear();
            w.frame->LoadSettings();
            QCOMPARE(w.frame->m_bRemoteMode, c.remoteOn);
            if (c.remoteOn) {
                // The load adds the closing slash to the directory and turns the drive letter into
                // a capital.
                QCOMPARE(w.frame->m_strSpoolDir, QStringLiteral("/spool/"));
                QCOMPARE(w.frame->m_strRemoteDrive, QStringLiteral("K"));
            }
        }
        Put(11640, 11644, "OFF");
        const struct {
            QString entry;
            int switchD;
            int on;
        } training[] = {{"ON", 0, 1}, {"OFF", 1, 1}, {"OFF", 0, 0}, {QString(), 0, 0}};
        // Either source is enough: the switch turns training on even over a stored "OFF".
        for (const auto& c : training) {
            Put(11640, 11642, c.entry);
            w.app->m_bSwitchD = c.switchD;
            w.frame->LoadSettings();
            QCOMPARE(w.frame->m_bTrainingMode, c.on);
        }
        w.app->m_bSwitchD = 0;
    }

    // A merchant named on the command line becomes the current one.
    void merchantSwitch() {
        // The expected lists are built from the names put in the profile, so a merchant table file
        // left on disk must not supply others.
        QFile::remove(w.frame->MerchantTablePath());
        PutList(StringId(11630), StringId(11633), StringId(11632), {"1234Shop", "5678Other"});
        // A known number moves its entry to the front; an unknown one gets a new entry made of the
        // number and "MERCHANT NAME". The placeholder follows in both cases. The second list shows
        // no trace of the first, as each load starts again from the stored names.
        const struct {
            QString named;
            QStringList list;
        } cases[] = {
            {"5678", {"5678Other", PlaceholderMerchant(), "1234Shop"}},
            {"4321", {"4321MERCHANT NAME", PlaceholderMerchant(), "1234Shop", "5678Other"}},
        };
        for (const auto& c : cases) {
            w.app->m_strMerchantSwitch = c.named;
            w.frame->LoadSettings();
            QCOMPARE(w.frame->m_arrMerchants, c.list);
            QCOMPARE(w.frame->m_bMultiMerchant, 1);
            QCOMPARE(w.frame->m_strMerchantNumber, c.named);
        }
        // Left set, the switch would put 4321 ahead of "1111First" in the last load of the next
        // slot.
        w.app->m_strMerchantSwitch.clear();
        PutList(StringId(11630), StringId(11633), StringId(11632), {});
    }

    // Closing the main window writes the frame's values back.
    void writtenBackOnClose() {
        w.frame->m_bOfflineMode = 1;
        w.frame->m_bDebugMode = 0;
        w.frame->m_nRemoteStation = 42;
        w.frame->m_strDateFormat = QStringLiteral("dd.MM.yyyy");
        w.frame->m_arrClerks = {"Dora", "Ed"};
        w.frame->m_strPinPadPort = QStringLiteral("COM3");
        w.frame->m_bMultiMerchant = 0;
        w.frame->m_arrMerchants = {"1111First"};
        w.frame->show();
        // The frame is still used after this, so closing must not delete it.
        QVERIFY(w.frame->close());
        QCOMPARE(Get(11640, 11643), QStringLiteral("ON"));
        QCOMPARE(Get(11640, 11641), QStringLiteral("OFF"));
        QCOMPARE(Get(11640, 11645), QStringLiteral("42"));
        QCOMPARE(Get(11640, 16420), QStringLiteral("dd.MM.yyyy"));
        QCOMPARE(Get(11630, 11631), QStringLiteral("OFF"));
        QCOMPARE(Get(12031, 12033), QStringLiteral("COM3"));
        QStringList clerks;
        QCOMPARE(ReadProfileList(StringId(11650), StringId(11651), StringId(11652), clerks), 2);
        QCOMPARE(clerks, (QStringList{"Dora", "Ed"}));
        QVERIFY(QFile::exists(w.frame->MerchantTablePath()));
        // What was written is what the next start reads.
        w.frame->m_bOfflineMode = 0;
        w.frame->LoadSettings();
        QCOMPARE(w.frame->m_bOfflineMode, 1);
        QCOMPARE(w.frame->m_arrMerchants, QStringList{"1111First"});
    }
};

NVX_ENGINE_QTEST(FrameSettingsTest);

#include "test_frame_settings.moc"
