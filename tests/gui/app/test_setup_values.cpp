// The seventeen setup queries of start-up: each answer checked and stored
// as its rule says, the failures with their messages. The answers come from
// a scripted card server (the program's remote mode, where all seventeen
// queries travel in one request): these are the query's own rules, not the
// engine's values, which the start-up tests on the real engine check.
#include <QTest>

#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// The codes in the order the queries go out.
const QStringList kCodes = {"11", "26", "32", "33", "34", "56", "29", "27", "28",
                            "30", "58", "60", "61", "62", "63", "65", "66"};

// What the view would do with the mode letters; records them.
class RecordingHost : public StartupHost {
  public:
    bool CheckStartupPassword() override { return true; }
    bool OpenDocument() override { return true; }
    FrameState* Frame() override { return nullptr; }
    QString StartDirectory() override { return QString(); }
    bool CreateSplash() override { return true; }
    void DestroySplash() override {}
    int ValidateMerchants() override { return 1; }
    int QueryEnginePaths() override {
        ++pathQueries;
        return pathsOk;
    }
    int BuildTransactionForms(char a, char b, char c, char d) override {
        letters = QString(QChar(a)) + QChar(b) + QChar(c) + QChar(d);
        return formsOk;
    }
    void ShowMainWindow() override {}
    void ShowTipOfTheDay(bool) override {}
    void PostSelectFirstTab() override {}

    int pathQueries = 0;
    int pathsOk = 1;
    int formsOk = 1;
    QString letters;
};

}  // namespace

class SetupValuesTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;

    // Runs the queries against answers given by code (the rest "Y0"-like
    // defaults of a plain retail merchant).
    struct Run {
        int result = 0;
        QStringList boxes;
        QString request;
        QString letters;
    };
    Run Query(CNVXgui32App& app, RecordingHost& host, const QHash<QString, QString>& answers,
              bool dropLines = false) {
        const QHash<QString, QString> defaults = {
            {"11", "YR"},   {"26", "Y12345"}, {"32", "Y^"}, {"33", "Y-"}, {"34", "Y-"},
            {"56", "Y0"},   {"29", "Y0"},     {"27", "Y5"}, {"28", "Y1"}, {"30", "Y2"},
            {"58", "Y150"}, {"60", "YY"},     {"61", "YY"}, {"62", "YN"}, {"63", "YX"},
            {"65", "YN"},   {"66", "YN"}};
        Run run;
        app.SetRemoteExchange([&](const QString& request, QString& answer, bool batch) {
            run.request = request;
            if (!batch) return 1;
            for (const QString& code : kCodes)
                answer += answers.value(code, defaults.value(code)) +
                          (dropLines && code == "66" ? "" : "\n");
            return 0;
        });
        testsupport::RecordedBoxes boxes;
        run.result = app.QuerySetupValues();
        run.boxes = boxes.Texts();
        run.letters = host.letters;
        return run;
    }

  private slots:
    void initTestCase() { QVERIFY(bundle.ok); }

    // One request of seventeen query lines, in order; the values stored.
    void valuesTaken() {
        CNVXgui32App app;
        PlainFrameState frame;
        frame.remote = true;
        app.SetFrameState(&frame);
        RecordingHost host;
        app.SetStartupHost(&host);
        Run run = Query(app, host, {});
        QCOMPARE(run.result, 1);
        QStringList lines;
        for (const QString& code : kCodes) lines.append("\"UI\",\"" + code + "\"");
        QCOMPARE(run.request, lines.join('\n') + '\n');
        QCOMPARE(run.letters, QStringLiteral("R^--"));
        QCOMPARE(app.m_dMaxAmount, 123.45);
        QCOMPARE(app.m_bAddressCheck, 0);
        QCOMPARE(app.m_nAmountMode, 0);
        QCOMPARE(app.m_nSetup27, 5);
        QCOMPARE(app.m_bSetup28, 1);
        QCOMPARE(app.m_nDateFormat, 2);
        QCOMPARE(app.m_dDebitFee, 1.5);
        QCOMPARE(app.m_bTaxRange, 1);
        // The recurring field needs industry M, P or D.
        QCOMPARE(app.m_bRecurringField, 0);
        QCOMPARE(app.m_bDeferredField, 0);
        QCOMPARE(app.m_bDebtPaymentField, 1);
        QCOMPARE(app.m_bCashBack, 0);
        QCOMPARE(app.m_bStartCardServer, 0);
        QCOMPARE(host.pathQueries, 1);
        QCOMPARE(frame.statusPane, ResString(11842));
    }

    // The checks, one answer changed at a time.
    void checks() {
        const struct {
            const char* what;
            QHash<QString, QString> answers;
            int result;
            QStringList boxes;
        } cases[] = {
            {"industry 2", {{"11", "Y2"}}, 0, {ResString(14655)}},
            {"industry 3", {{"11", "Y3"}}, 0, {ResString(14655)}},
            {"processor Z with industry E", {{"11", "YE"}, {"32", "YZ"}}, 0, {ResString(14655)}},
            {"processor Z with industry R", {{"32", "YZ"}}, 1, {}},
            {"processor v with industry D", {{"11", "YD"}, {"32", "Yv"}}, 1, {}},
            {"amount mode 7", {{"29", "Y7"}}, 0, {ResString(14656)}},
            {"amount mode -1", {{"29", "Y-1"}}, 0, {ResString(14656)}},
            {"date format 3", {{"30", "Y3"}}, 0, {ResString(14657)}},
            {"no processor at all", {{"32", "Y-"}}, 0, {ResString(14658)}},
            {"debit fee refused", {{"58", "N"}}, 1, {}},
            {"an answer without Y", {{"27", "NNo such value"}}, 0, {ResString(12123)}},
            {"an answer of Y alone", {{"62", "Y"}}, 0, {ResString(12123)}},
        };
        for (const auto& c : cases) {
            CNVXgui32App app;
            PlainFrameState frame;
            frame.remote = true;
            app.SetFrameState(&frame);
            RecordingHost host;
            app.SetStartupHost(&host);
            Run run = Query(app, host, c.answers);
            QVERIFY2(run.result == c.result, c.what);
            QVERIFY2(run.boxes == c.boxes,
                     qPrintable(QString(c.what) + ": " + run.boxes.join('|')));
            if (c.result == 0) QVERIFY2(host.pathQueries == 0, c.what);
        }
    }

    void storedValueRules() {
        const struct {
            QString code;
            QString answer;
            int CNVXgui32App::*member;
            int expected;
        } cases[] = {
            {"60", "YX", &CNVXgui32App::m_bTaxRange, 0},
            {"60", "YN", &CNVXgui32App::m_bTaxRange, 0},
            {"60", "YY", &CNVXgui32App::m_bTaxRange, 1},
            {"56", "Y1", &CNVXgui32App::m_bAddressCheck, 1},
            {"28", "Y0", &CNVXgui32App::m_bSetup28, 0},
            {"62", "YY", &CNVXgui32App::m_bDeferredField, 1},
            {"65", "YY", &CNVXgui32App::m_bCashBack, 1},
            {"66", "YY", &CNVXgui32App::m_bStartCardServer, 1},
            {"27", "Yabc", &CNVXgui32App::m_nSetup27, 0},
            {"29", "Y3 modes", &CNVXgui32App::m_nAmountMode, 3},
        };
        for (const auto& c : cases) {
            CNVXgui32App app;
            PlainFrameState frame;
            frame.remote = true;
            app.SetFrameState(&frame);
            RecordingHost host;
            app.SetStartupHost(&host);
            QCOMPARE(Query(app, host, {{c.code, c.answer}}).result, 1);
            QCOMPARE(app.*c.member, c.expected);
        }
        // The recurring field with an industry that has it.
        CNVXgui32App app;
        PlainFrameState frame;
        frame.remote = true;
        app.SetFrameState(&frame);
        RecordingHost host;
        app.SetStartupHost(&host);
        QCOMPARE(Query(app, host, {{"11", "YM"}, {"61", "YY"}}).result, 1);
        QCOMPARE(app.m_bRecurringField, 1);
    }

    // The largest amount: its digits are hundredths.
    void largestAmount() {
        const struct {
            const char* value;
            double amount;
        } cases[] = {{"12345", 123.45}, {"5", 0.05},  {"45", 0.45},
                     {"1", 0.01},       {"100", 1.0}, {"", 0.0}};
        for (const auto& c : cases) QCOMPARE(SetupAmountFromHundredths(c.value), c.amount);
    }

    // A query without its answer line gets an empty answer; the paths and
    // forms of the view decide the end.
    void missingLinesAndViewFailures() {
        {
            CNVXgui32App app;
            PlainFrameState frame;
            frame.remote = true;
            app.SetFrameState(&frame);
            RecordingHost host;
            app.SetStartupHost(&host);
            Run run = Query(app, host, {}, true);
            QCOMPARE(run.result, 0);
            QCOMPARE(run.boxes, QStringList{ResString(12123)});
        }
        for (int paths : {0, 1}) {
            CNVXgui32App app;
            PlainFrameState frame;
            frame.remote = true;
            app.SetFrameState(&frame);
            RecordingHost host;
            host.pathsOk = paths;
            host.formsOk = 0;
            app.SetStartupHost(&host);
            Run run = Query(app, host, {});
            QCOMPARE(run.result, 0);
            QCOMPARE(run.boxes.size(), paths);
        }
        // The batch request failing gives no message in remote mode.
        CNVXgui32App app;
        PlainFrameState frame;
        frame.remote = true;
        app.SetFrameState(&frame);
        RecordingHost host;
        app.SetStartupHost(&host);
        app.SetRemoteExchange([](const QString&, QString&, bool) { return 5; });
        testsupport::RecordedBoxes boxes;
        QCOMPARE(app.QuerySetupValues(), 0);
        QVERIFY(boxes.boxes.isEmpty());
    }
};

NVX_QTEST(SetupValuesTest);

#include "test_setup_values.moc"
