// The command line: switches read into the application object and the
// normalised switch string the engine's initialisation request carries.
#include <QTest>

#include "app/nvxgui32_app.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

// Feeds whole command lines to CNVXgui32App::ParseCommandLine and compares what it leaves in the
// application object. Each test slot is paired with a _data function whose rows it fetches by
// column name, so the names and types must agree on both sides. One pair covers the log name and
// the switches carried on in m_strSwitches; the other two cover switches that set their own
// members and must leave that string empty. The rows also fix which occurrence of a repeated
// switch counts, and this differs from letter to letter.
class CommandLineTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

  private slots:
    // Qt Test runs this before the data functions, and a failure here skips the other tests. The
    // rows of switches_data call ResString, so the bundle has to be registered by then.
    void initTestCase() { QVERIFY(bundle.ok); }

    void switches_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("setFile");
        QTest::addColumn<QString>("switches");
        QTest::addColumn<QString>("commandLog");
        QTest::addColumn<QString>("workDir");
        // The text before the first switch becomes the log name with its trailing blank, "shop"
        // gains ".SET", the path loses its last slash and D comes out doubled.
        QTest::newRow("log, P, E and D") << "MYLOG -P shop -E /nvx/data/ -D"
                                         << "shop.SET"
                                         << "-P shop.SET -E /nvx/data -DD"
                                         << "MYLOG "
                                         << "/nvx/data";
        // The value may follow its letter directly, and a name that has an extension gets no
        // ".SET". With no text before the first switch, the log name is resource text 15311.
        QTest::newRow("name with its extension") << "-Pmy.cfg"
                                                 << "my.cfg"
                                                 << "-P my.cfg" << ResString(15311) << "";
        QTest::newRow("letters as typed") << "-d -x"
                                          << ""
                                          << "-dd -xx" << ResString(15311) << "";
        QTest::newRow("D and X for every occurrence") << "-D -D"
                                                      << ""
                                                      << "-DD -DD" << ResString(15311) << "";
        QTest::newRow("only the first E counts") << "-E /a -E /b"
                                                 << ""
                                                 << "-E /a" << ResString(15311) << "/a";
        // An E without a value does not use up the single place, so /b is still taken.
        QTest::newRow("empty E does not count") << "-E -E /b"
                                                << ""
                                                << "-E /b" << ResString(15311) << "/b";
        // The dash in "shop-data" has no blank before it and stays in the path; the one before D
        // starts a new switch.
        QTest::newRow("dash inside a path")
            << "-E/srv/shop-data -D"
            << ""
            << "-E /srv/shop-data -DD" << ResString(15311) << "/srv/shop-data";
        // Without a switch only the first word is the log name, here with no trailing blank.
        QTest::newRow("no switches") << "LOGNAME extra words"
                                     << ""
                                     << ""
                                     << "LOGNAME"
                                     << "";
        QTest::newRow("other letters ignored") << "-Q 12 -Z"
                                               << ""
                                               << "" << ResString(15311) << "";
        // A blank line leaves the log name empty; resource text 15311 is not put in.
        QTest::newRow("blank line") << "   "
                                    << ""
                                    << ""
                                    << ""
                                    << "";
    }
    void switches() {
        QFETCH(QString, line);
        QFETCH(QString, setFile);
        QFETCH(QString, switches);
        QFETCH(QString, commandLog);
        QFETCH(QString, workDir);
        // A new object for each row, so no value set by an earlier line can satisfy a later
        // comparison.
        CNVXgui32App app;
        QCOMPARE(app.ParseCommandLine(line), setFile);
        QCOMPARE(app.m_strSwitches, switches);
        QCOMPARE(app.m_strCommandLog, commandLog);
        QCOMPARE(app.m_strWorkDir, workDir);
    }

    void debugSwitch_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("guiDebug");
        QTest::addColumn<int>("demoSwipes");
        QTest::newRow("GX") << "-GX" << 1 << 0;
        QTest::newRow("gx lower case") << "-gx" << 1 << 0;
        QTest::newRow("G X with a blank") << "-G X" << 0 << 0;
        QTest::newRow("GT") << "-GT" << 0 << 1;
        // The last G replaces the earlier one: -GT also puts m_bGuiDebug back to 0. E and K go the
        // other way and keep the first usable value.
        QTest::newRow("later G decides") << "-GX -GT" << 0 << 1;
        QTest::newRow("bare G") << "-G" << 0 << 0;
    }
    void debugSwitch() {
        QFETCH(QString, line);
        QFETCH(int, guiDebug);
        QFETCH(int, demoSwipes);
        CNVXgui32App app;
        app.ParseCommandLine(line);
        QCOMPARE(app.m_bGuiDebug, guiDebug);
        QCOMPARE(app.m_bDemoSwipes, demoSwipes);
        QCOMPARE(app.m_strSwitches, QString());
    }

    void merchantAndStation_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("merchant");
        QTest::addColumn<int>("station");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("path");
        // Three characters are refused without using up the switch, so 1234 is still read.
        QTest::newRow("short K ignored, later K counts") << "-K 123 -K 1234"
                                                         << "1234" << 0 << ""
                                                         << "";
        QTest::newRow("only the first K counts") << "-K 1234 -K 5678"
                                                 << "1234" << 0 << ""
                                                 << "";
        // The letter is stored in upper case and the blank inside the path is dropped: "/st 1"
        // becomes "/st1".
        QTest::newRow("station, letter and path") << "-S 5 a /st 1"
                                                  << "" << 5 << "A"
                                                  << "/st1";
        // Unlike a short K, a refused station uses up the switch: 1000 leaves 0 and the later 7 is
        // not read. The next row shows 999 still accepted.
        QTest::newRow("station out of range counts") << "-S 1000 -S 7"
                                                     << "" << 0 << ""
                                                     << "";
        QTest::newRow("station number only") << "-S 999"
                                             << "" << 999 << ""
                                             << "";
        // Two characters are no station letter, yet the path after them is still read.
        QTest::newRow("letter not usable, path kept") << "-S 3 ab /p"
                                                      << "" << 3 << ""
                                                      << "/p";
        QTest::newRow("letter without path") << "-S 12 z"
                                             << "" << 12 << "Z"
                                             << "";
    }
    void merchantAndStation() {
        QFETCH(QString, line);
        QFETCH(QString, merchant);
        QFETCH(int, station);
        QFETCH(QString, letter);
        QFETCH(QString, path);
        CNVXgui32App app;
        app.ParseCommandLine(line);
        QCOMPARE(app.m_strMerchantSwitch, merchant);
        QCOMPARE(app.m_nStation, station);
        QCOMPARE(app.m_strStationLetter, letter);
        QCOMPARE(app.m_strStationPath, path);
        QCOMPARE(app.m_strSwitches, QString());
    }
};
NVX_QTEST(CommandLineTest);

#include "test_command_line.moc"
