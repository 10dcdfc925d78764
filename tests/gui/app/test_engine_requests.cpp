// The request wrapper on the real engine, loaded in this process, on a fresh
// working directory made of data/ and demo/. The engine keeps its state for
// the life of the library, so each class runs in a process of its own and
// its test functions follow each other in order.
#include <QRegularExpression>
#include <QTest>

#include "app/nvxgui32_app.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The request lines of the engine log, in order ("HH:MM:SS " cut off).
QStringList LoggedRequests(const QString& logPath, QString* heading = nullptr) {
    QStringList lines;
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    bool first = true;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        QString line = QString::fromLatin1(raw).trimmed();
        if (!stamp.match(line).hasMatch()) continue;
        line = line.mid(9);
        if (first && heading) *heading = line;
        first = false;
        if (line.startsWith('"')) lines.append(line);
    }
    return lines;
}

QString Quoted(const QString& a, const QString& b) { return "\"" + a + "\",\"" + b + "\""; }

const QString kVersionQuery = Quoted("UI", "0");

// The application object on a fresh working directory, with the main
// frame's state in plain values.
class EngineTestBase : public QObject {
  protected:
    void Start(const QString& commandLine) {
        QVERIFY(bundle.ok);
        QVERIFY(dir.ok);
        app = std::make_unique<CNVXgui32App>();
        app->ParseCommandLine(commandLine);
        app->SetFrameState(&frame);
    }
    testsupport::BundleRegistered bundle;
    testsupport::EngineWorkDir dir;
    std::unique_ptr<CNVXgui32App> app;
    PlainFrameState frame;
};

}  // namespace

// Started with -X: the engine logs from its first request on, so the log
// shows every request the wrapper sent.
class EngineDebugSwitchTest : public EngineTestBase {
    Q_OBJECT

    QString Log() const { return dir.file("NORVALEX.DBG"); }
    int Send(const QString& request, QString& answer, int length = 255) {
        return app->ProcessRequest(request, answer, length, false, false, false);
    }

  private slots:
    void initTestCase() {
        Start("-D -X -E" + dir.path());
        QVERIFY(app);
        // The main frame turns its debug option on for switch X.
        frame.debug = app->m_bSwitchX;
    }

    void firstRequestStartsTheEngineWithItsOptions() {
        QString answer;
        QCOMPARE(Send(kVersionQuery, answer), 0);
        QCOMPARE(app->m_bEngineReady, 1);
        QCOMPARE(app->m_strSwitches, "-DD -XX -E " + dir.path());
        QString heading;
        QStringList requests = LoggedRequests(Log(), &heading);
        // The engine's heading names the switches its initialisation took;
        // where the engine logs the initialisation request itself, it
        // carries them too.
        QVERIFY2(heading.contains(app->m_strSwitches), qPrintable(heading));
        if (!requests.isEmpty() && requests.first().startsWith(QStringLiteral("\"I1\"")))
            QCOMPARE(requests.takeFirst(), Quoted("I1", app->m_strSwitches));
        const QStringList expected = {Quoted("UX", "2"), Quoted("UD", "N"), Quoted("BB", "N"),
                                      kVersionQuery};
        QCOMPARE(requests, expected);
        QCOMPARE(app->m_strLastAnswer, answer);
    }

    void secondRequestSendsNoOptions() {
        const QStringList before = LoggedRequests(Log());
        QString answer;
        QCOMPARE(Send(kVersionQuery, answer), 0);
        QCOMPARE(LoggedRequests(Log()), before + QStringList{kVersionQuery});
    }

    void switchingTrainingSendsOneOptionRequest() {
        const struct {
            int training;
            const char* sent;
        } steps[] = {{1, "Y"}, {1, nullptr}, {0, "N"}};
        for (const auto& s : steps) {
            frame.training = s.training;
            const QStringList before = LoggedRequests(Log());
            QString answer;
            QCOMPARE(Send(kVersionQuery, answer), 0);
            QStringList added = before + QStringList{kVersionQuery};
            if (s.sent) added.insert(before.size(), Quoted("UD", s.sent));
            QCOMPARE(LoggedRequests(Log()), added);
        }
    }

    void versionQueryIsAskedOnceItAnswers() {
        frame.statusPane.clear();
        const QStringList before = LoggedRequests(Log());
        const QString version = app->GetEngineVersion();
        QCOMPARE(frame.statusPane, ResString(11842));
        QCOMPARE(LoggedRequests(Log()).mid(before.size()).count(kVersionQuery), 1);
        const QString again = app->GetEngineVersion();
        QCOMPARE(again, version);
        // A version the engine gave is kept; without one the engine is asked again.
        const int asked = LoggedRequests(Log()).mid(before.size()).count(kVersionQuery);
        QCOMPARE(asked, version.isEmpty() ? 2 : 1);
    }

    void merchantSelection() {
        QString answer;
        frame.multiMerchant = false;
        const QStringList before = LoggedRequests(Log());
        QCOMPARE(app->SelectEngineMerchant(), 1);
        QCOMPARE(LoggedRequests(Log()), before);
        // A merchant without a settings file of its own is refused.
        frame.multiMerchant = true;
        frame.merchant = QStringLiteral("7777");
        testsupport::RecordedBoxes boxes;
        QCOMPARE(app->SelectEngineMerchant(), 0);
        QCOMPARE(LoggedRequests(Log()).mid(before.size()), QStringList{Quoted("US", "7777")});
        QCOMPARE(boxes.Texts(), QStringList{ResFormat(12122, "7777")});
        QVERIFY(!frame.multiMerchant);
        QCOMPARE(frame.merchantName, QString());
    }

    void answerIsCutToTheBuffer() {
        // A second initialisation request answers with a fixed text.
        const QString again = Quoted("I1", "-E" + dir.path());
        QString full;
        QCOMPARE(Send(again, full, 4096), 0);
        QVERIFY2(full.size() >= 16, qPrintable(full));
        for (int capacity : {1, 2, 8, 16, int(full.size()), int(full.size()) + 1, 32, 255}) {
            QString answer = QStringLiteral("untouched");
            QCOMPARE(Send(again, answer, capacity), 0);
            QCOMPARE(answer, full.left(capacity - 1));
        }
    }

    // Last: with the engine's debug request built, debug off ends its log.
    void offlineAndDebugOptionsGoOutInOrder() {
        frame.offline = 1;
        frame.debug = 0;
        const QStringList before = LoggedRequests(Log());
        QString answer;
        QCOMPARE(Send(kVersionQuery, answer), 0);
        // The debug request turns the engine's log off, so the lines after it
        // may be missing; the debug request itself is logged.
        const QStringList after = LoggedRequests(Log());
        QVERIFY(after.size() > before.size());
        QCOMPARE(after.at(before.size()), Quoted("UX", "0"));
    }
};
NVX_ENGINE_QTEST(EngineDebugSwitchTest);

// Started as the demonstration starts (-D -E), with the main frame's debug
// option on: the engine's log begins when it takes the debug request.
class EngineDemoSwitchTest : public EngineTestBase {
    Q_OBJECT

  private slots:
    void initTestCase() {
        Start("-D -E" + dir.path());
        QVERIFY(app);
        QCOMPARE(app->m_strSwitches, "-DD -E " + dir.path());
        frame.debug = 1;
    }

    // The engine reports its start through the status callback, while the
    // wrapper still runs the first request: a request from that handler is
    // refused by the wrapper and never reaches the engine.
    void requestFromAStatusHandlerIsRefused() {
        QStringList statuses;
        QList<int> nested;
        app->SetStatusHandler([&](const QString& text) {
            statuses.append(text);
            QString inner = QStringLiteral("untouched");
            nested.append(app->ProcessRequest(kVersionQuery, inner, 255, false, false, false));
            QCOMPARE(inner, QStringLiteral("untouched"));
        });
        QString answer;
        QCOMPARE(app->ProcessRequest(kVersionQuery, answer, 255, true, false, false), 0);
        app->SetStatusHandler(nullptr);
        QVERIFY2(!statuses.isEmpty(), "the engine reported no status while it started");
        for (int r : nested) QCOMPARE(r, int(CNVXgui32App::kRequestBusy));
        QCOMPARE(app->m_bEngineReady, 1);
    }

    void debugOptionStartsTheLog() {
        const QString log = dir.file("NORVALEX.DBG");
        QVERIFY2(QFile::exists(log), "the engine took the debug request but wrote no log");
        // The engine's heading goes with its first log line after the start,
        // which was not written while the log was off: a log switched on
        // later begins without it.
        QStringList requests = LoggedRequests(log);
        if (!requests.isEmpty() && requests.first().startsWith(QStringLiteral("\"I1\"")))
            QCOMPARE(requests.takeFirst(), Quoted("I1", app->m_strSwitches));
        // The debug request itself may come before the log was on.
        if (!requests.isEmpty() && requests.first() == Quoted("UX", "2")) requests.removeFirst();
        QCOMPARE(requests, (QStringList{Quoted("UD", "N"), Quoted("BB", "N"), kVersionQuery}));

        QString answer;
        QCOMPARE(app->ProcessRequest(kVersionQuery, answer, 255, false, false, false), 0);
        frame.training = 1;
        QCOMPARE(app->ProcessRequest(kVersionQuery, answer, 255, false, false, false), 0);
        QStringList after = LoggedRequests(log);
        QCOMPARE(after.mid(after.size() - 3),
                 (QStringList{kVersionQuery, Quoted("UD", "Y"), kVersionQuery}));
    }
};
NVX_ENGINE_QTEST(EngineDemoSwitchTest);

// A working directory without its settings file: the engine refuses to
// start, and every request says so again.
class EngineRefusedStartTest : public EngineTestBase {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(QFile::remove(dir.file("NORVALEX.SET")));
        Start("-D -E" + dir.path());
        QVERIFY(app);
    }

    void everyRequestReportsTheRefusal() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            testsupport::RecordedBoxes boxes;
            QString answer = QStringLiteral("untouched");
            QVERIFY(app->ProcessRequest(kVersionQuery, answer, 255, false, false, false) != 0);
            QCOMPARE(answer, QStringLiteral("untouched"));
            QCOMPARE(app->m_bEngineReady, 0);
            QCOMPARE(boxes.Texts(), QStringList{ResString(14402)});
            QCOMPARE(boxes.boxes.first().icon, BoxIcon::Exclamation);
        }
    }

    void engineReadyCheckOffersRemoteMode() {
        app->m_strSetFile = dir.file("NORVALEX.SET");
        struct Case {
            int answer;
            int result;
            bool remote;
        } cases[] = {{BoxOk, 0, false}, {BoxCancel, 1, true}};
        for (const Case& c : cases) {
            frame.remote = false;
            testsupport::RecordedBoxes boxes(c.answer);
            QCOMPARE(app->EnsureEngineReady(), c.result);
            QCOMPARE(boxes.Texts(), QStringList{ResFormat(14706, app->m_strSetFile)});
            QCOMPARE(boxes.boxes.first().buttons, BoxButtons::OkCancel);
            QCOMPARE(frame.remote, c.remote);
        }
        // In remote mode nothing goes to the engine: without a card-server
        // exchange the request fails, never with an empty success.
        QString answer = QStringLiteral("untouched");
        QCOMPARE(app->ProcessRequest(kVersionQuery, answer, 255, false, false, false),
                 int(CNVXgui32App::kRemoteExchangeFailed));
        QCOMPARE(answer, QStringLiteral("untouched"));
    }
};
NVX_ENGINE_QTEST(EngineRefusedStartTest);

#include "test_engine_requests.moc"
