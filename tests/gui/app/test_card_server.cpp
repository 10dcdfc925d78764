// The remote card-server exchange against the spool-file stand-in of
// tests/peers, run as a program of its own on a real spool directory.
#include <sys/inotify.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "app/card_server.h"
#include "app/resources.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// A set clock that stands still while the stand-in has yet to do its part,
// and moves at once otherwise: a wait's time-out comes without waiting it
// out, and never before the step the test expects the stand-in to make.
class GatedClock : public platform::ManualClock {
  public:
    explicit GatedClock(std::function<bool()> gate) : ManualClock(1'000'000), gate_(std::move(gate)) {}
    void SleepMs(int64_t ms) override {
        if (gate_ && !gate_()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        Advance(ms);
    }

  private:
    std::function<bool()> gate_;
};

struct ClockInstalled {
    explicit ClockInstalled(platform::Clock* c) { platform::SetClock(c); }
    ~ClockInstalled() { platform::SetClock(nullptr); }
};

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

}  // namespace

class CardServerTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    QTemporaryDir spool;
    static constexpr int kStation = 7;

    // The stand-in on the spool directory for one exchange.
    bool StartPeer(QProcess& peer, const QStringList& extra) {
        QStringList args = {QStringLiteral("--spool"), spool.path(),
                            QStringLiteral("--request"), QFileInfo(SpoolRequestFile(spool.path() + "/", kStation)).fileName(),
                            QStringLiteral("--answer"), QFileInfo(SpoolAnswerFile(spool.path() + "/", kStation)).fileName(),
                            QStringLiteral("--end"), ResString(12129),
                            QStringLiteral("--record"), spool.filePath(QStringLiteral("record.txt")),
                            QStringLiteral("--once")};
        peer.start(QStringLiteral(NVX_SPOOL_PEER), args + extra);
        return peer.waitForStarted();
    }
    SpoolExchange Exchange(bool multi) {
        SpoolExchange e;
        e.spoolDir = spool.path();
        e.station = kStation;
        e.debug = 1;
        e.training = 0;
        e.offline = 1;
        e.multiMerchant = multi;
        e.merchant = QStringLiteral("0001");
        return e;
    }

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        QVERIFY(spool.isValid());
    }
    void init() { QFile::remove(spool.filePath(QStringLiteral("record.txt"))); }

    // One request and a batch, with the stand-in repeating what it was
    // sent before each answer.
    void exchanges() {
        struct Case {
            const char* name;
            bool multi;
            bool batch;
            QString request;
            QString file;    // the request file as the stand-in found it
            QString answer;
        };
        const QString end = ResString(12129);
        const Case cases[] = {
            {"one line", false, false, QStringLiteral(R"("UI","0")"),
             "\"UX\",\"2\"\n\"UD\",\"N\"\n\"BB\",\"Y\"\n\"UI\",\"0\"" + end, QStringLiteral("YUI 4")},
            {"batch, multi-merchant", true, true,
             QStringLiteral("\"UI\",\"11\"\n\"UI\",\"26\"\n\"UI\",\"32\"\n"),
             "\"UX\",\"2\"\n\"UD\",\"N\"\n\"BB\",\"Y\"\n\"US\",\"0001\"\n\"UI\",\"11\"\n\"UI\",\"26\"\n\"UI\",\"32\"\n" + end,
             QStringLiteral("YUI 5\nYUI 6\nYUI 7\n")},
        };
        for (const Case& c : cases) {
            init();
            QProcess peer;
            QVERIFY(StartPeer(peer, {QStringLiteral("--repeat")}));
            SpoolExchange e = Exchange(c.multi);
            QString answer;
            testsupport::RecordedBoxes boxes;
            QCOMPARE(ExchangeSpoolFiles(e, c.request, answer, c.batch), 0);
            QVERIFY(peer.waitForFinished(60000));
            QCOMPARE(answer, c.answer);
            QVERIFY2(boxes.Texts().isEmpty(), c.name);
            // The setting keeps the separator it was given.
            QCOMPARE(e.spoolDir, spool.path() + "/");
            const QString record = ReadAll(spool.filePath(QStringLiteral("record.txt")));
            QVERIFY2(record.startsWith(QStringLiteral("mode 600\n")), qPrintable(record));
            QCOMPARE(record.mid(record.indexOf('\n') + 1), "request " + c.file + "\n");
            QVERIFY(!QFile::exists(SpoolAnswerFile(e.spoolDir, kStation)));
        }
    }

    // A server that never takes the request, and one that takes it and never
    // answers: each wait ends by the set clock, with its message and text.
    void timeOuts() {
        struct Case {
            const char* name;
            bool peer;
            int message;
            int answer;
        };
        const Case cases[] = {
            {"never taken", false, 11440, 11447},
            {"never answered", true, 11441, 11448},
        };
        for (const Case& c : cases) {
            init();
            const QString requestFile = SpoolRequestFile(spool.path() + "/", kStation);
            QProcess peer;
            if (c.peer) QVERIFY(StartPeer(peer, {QStringLiteral("--take-only")}));
            // Time stands still until the stand-in took the file, when one runs.
            GatedClock clock([&] { return !c.peer || !QFile::exists(requestFile); });
            ClockInstalled installed(&clock);
            SpoolExchange e = Exchange(false);
            QString answer = QStringLiteral("old");
            testsupport::RecordedBoxes boxes;
            QCOMPARE(ExchangeSpoolFiles(e, QStringLiteral(R"("C1","x")"), answer, false),
                     kSpoolExchangeFailed);
            QCOMPARE(boxes.Texts(), QStringList{ResString(c.message)});
            QCOMPARE(answer, ResString(c.answer));
            QVERIFY(!QFile::exists(requestFile));
            if (c.peer) {
                QVERIFY(peer.waitForFinished(60000));
                QVERIFY(ReadAll(spool.filePath(QStringLiteral("record.txt"))).startsWith("mode 600\n"));
            }
        }
    }

    // An answer left in the spool from before is gone before the request
    // is put where the server takes it (the spool's own record of what
    // happened to its files, in order): a server that answers at once finds
    // its answer read, never removed as the old one, and the window never
    // waits out its time for an answer the server gave. The old answer is
    // never taken for the new one either.
    void aStaleAnswerGoesBeforeTheRequest() {
        init();
        const QString requestFile = SpoolRequestFile(spool.path() + "/", kStation);
        const QString answerFile = SpoolAnswerFile(spool.path() + "/", kStation);
        {
            QFile stale(answerFile);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("\"YSTALE 9\"\n");
        }
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(spool.path()).constData(),
                                    IN_DELETE | IN_MOVED_TO) >= 0);
        QProcess peer;
        QVERIFY(StartPeer(peer, {}));
        SpoolExchange e = Exchange(false);
        QString answer;
        testsupport::RecordedBoxes boxes;
        QCOMPARE(ExchangeSpoolFiles(e, QStringLiteral(R"("UI","0")"), answer, false), 0);
        QVERIFY(peer.waitForFinished(60000));
        QCOMPARE(answer, QStringLiteral("YUI 4"));
        QVERIFY(boxes.Texts().isEmpty());
        // The events of the answer's and the request's names, in order.
        const QString answerName = QFileInfo(answerFile).fileName();
        const QString requestName = QFileInfo(requestFile).fileName();
        QStringList events;
        alignas(inotify_event) char buffer[16 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = ev->len ? QString::fromLatin1(ev->name) : QString();
                if (name == answerName || name == requestName)
                    events.append(((ev->mask & IN_DELETE) ? "removed " : "put ") + name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
        ::close(watch);
        QVERIFY2(events.size() >= 2, qPrintable(events.join('|')));
        QCOMPARE(events.mid(0, 2),
                 (QStringList{"removed " + answerName, "put " + requestName}));
    }

    void unwritableSpool() {
        SpoolExchange e = Exchange(false);
        e.spoolDir = spool.filePath(QStringLiteral("missing/dir"));
        QString answer = QStringLiteral("old");
        testsupport::RecordedBoxes boxes;
        QCOMPARE(ExchangeSpoolFiles(e, QStringLiteral(R"("UI","0")"), answer, false),
                 kSpoolExchangeFailed);
        QCOMPARE(boxes.Texts(), QStringList{ResString(11924)});
        QCOMPARE(answer, QStringLiteral("old"));
    }

    void answerValues() {
        const struct {
            const char* line;
            const char* value;
        } cases[] = {
            {R"("YAPPROVED 123")", "YAPPROVED 123"},
            {R"("12","C1","YOK")", "YOK"},
            {R"("0","UI")", ""},
            {R"("NDECLINED","x","y")", "NDECLINED"},
            {"", ""},
        };
        for (const auto& c : cases)
            QCOMPARE(SpoolAnswerValue(QString::fromLatin1(c.line)), QString::fromLatin1(c.value));
    }

    // The server program gets its word as an argument: a working directory
    // whose name a command interpreter would act on is passed as it stands.
    void startAndStop() {
        QTemporaryDir base;
        const QString work = base.filePath(QStringLiteral("shop $(touch pwned); x"));
        QVERIFY(QDir().mkpath(work + "/Vasko"));
        QVERIFY(QFile::link(QStringLiteral(NVX_SPOOL_PEER), work + "/Vasko/vasko"));
        const struct {
            const char* address;
            bool started;
        } cases[] = {{"10.0.0.5", false}, {"127.0.0.1 ", true}, {"LocalHost", true}};
        for (const auto& c : cases) {
            QFile::remove(work + "/vasko.record");
            QFile props(work + "/Vasko/vasko.properties");
            QVERIFY(props.open(QIODevice::WriteOnly | QIODevice::Truncate));
            props.write(QByteArray("[Engine]\nVaskoIP=") + c.address + "\n");
            props.close();
            QCOMPARE(StartCardServer(work), c.started);
            if (c.started) QTRY_COMPARE(ReadAll(work + "/vasko.record"), QStringLiteral("start\n"));
        }
        QVERIFY(StopCardServer(work));
        QCOMPARE(ReadAll(work + "/vasko.record"), QStringLiteral("start\nstop\n"));
        QVERIFY(!QFile::exists(base.filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(work + "/pwned"));
    }
};

NVX_QTEST(CardServerTest);
#include "test_card_server.moc"
