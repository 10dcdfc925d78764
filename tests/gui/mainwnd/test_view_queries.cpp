// How the view reads the answers of its "UI" queries: paths, card letters,
// card ranges and receipt lines. The answers come from a scripted card
// server (the program's remote mode): these are the view's own rules for
// reading answers; the start-up tests read the real engine's.
#include <QTest>

#include "app/resources.h"
#include "mainwnd/bars.h"
#include "support/qtest_main.h"
#include "window_fixture.h"

using namespace nvx;

class ViewQueriesTest : public QObject {
    Q_OBJECT
    testsupport::ProgramWindow w;
    QHash<QString, QString> answers;
    QStringList asked;

    // Query lines answered from the table; a line it lacks is a failed
    // request.
    void Script(const QHash<QString, QString>& table) {
        answers = table;
        asked.clear();
        w.app->SetRemoteExchange([this](const QString& request, QString& answer, bool) {
            asked.append(request);
            if (!answers.contains(request)) return 1;
            answer = answers.value(request);
            return 0;
        });
    }
    static QString Q(const QString& code, const QString& argument = QString()) {
        return argument.isNull() ? QStringLiteral("\"UI\",\"%1\"").arg(code)
                                 : QStringLiteral("\"UI\",\"%1\",\"%2\"").arg(code, argument);
    }
    // A merchant with credit cards C, V, M, A and debit refused, card kinds
    // V, M and A set up, and two ranges 1 and 3.
    QHash<QString, QString> Merchant() {
        QHash<QString, QString> t = {
            {Q("20"), "Y/srv/data//"},
            {Q("13"), "Y/srv/data/NORVALE.INB"},
            {Q("19"), "Y/srv/prog"},
            {Q("99", "271"), "Y4"},
            {Q("54", "V"), "YVISA"},
            {Q("54", "M"), "YMASTERCARD"},
            {Q("54", "S"), "YNOTSETUP"},
            {Q("54", "A"), "YAMEX"},
            {Q("54", "C"), "N"},
            {Q("51", "1"), "YHOUSE CARD"},
            {Q("51", "3"), "YFLEET"},
            {Q("53", "1"), "Y6035000060359999"},
            {Q("53", "3"), "Y70880000708899991619FY1"},
        };
        for (QChar c : QStringLiteral("CVMAS12345D")) t.insert(Q("24", c), "N");
        for (QChar c : QStringLiteral("CVMA13")) t.insert(Q("24", c), "YBATCH 0042");
        return t;
    }

  private slots:
    void initTestCase() {
        QVERIFY2(w.ok, qPrintable(w.error));
        QVERIFY(w.Open());
        QCOMPARE(w.view->BuildTransactionForms('R', '^', 'E', '-'), 1);
        w.frame->m_bRemoteMode = 1;
    }

    void pathsLettersAndRanges() {
        Script(Merchant());
        testsupport::RecordedBoxes boxes;
        w.frame->m_bTrainingMode = 1;
        QCOMPARE(w.view->QueryEnginePaths(), 1);
        QVERIFY(boxes.boxes.isEmpty());
        const CardTypeTable& c = w.view->m_cardTypes;
        QCOMPARE(c.dataDirectory, QStringLiteral("/srv/data/"));
        QCOMPARE(c.fileName, QStringLiteral("/srv/data/NORVALE.INB"));
        QCOMPARE(c.batchDirectory, QStringLiteral("/srv/prog/"));
        QCOMPARE(w.view->m_bPinPadSetting4, 1);
        QCOMPARE(c.creditLetters, QStringLiteral("CVMA13"));
        // Debit is refused, and credit cards take its place.
        QCOMPARE(c.debitLetters, QStringLiteral("C"));
        QCOMPARE(c.typeCodes, QStringLiteral("_00_01_03_05_07_09"));
        QCOMPARE(c.letterByCode.value("03"), QStringLiteral("A"));
        QCOMPARE(c.letterByCode.value("07"), QStringLiteral("1"));
        QCOMPARE(c.letterByCode.value("09"), QStringLiteral("3"));
        QCOMPARE(c.ranges[0].typeLetter, '1');
        QCOMPARE(c.ranges[0].name, QStringLiteral("HOUSE CARD"));
        QCOMPARE(c.ranges[0].lowPrefix, QStringLiteral("60350000"));
        QCOMPARE(c.ranges[0].highPrefix, QStringLiteral("60359999"));
        // A short range answer gives short fields, not an error.
        QCOMPARE(c.ranges[0].minLength, 0);
        QCOMPARE(c.ranges[1].lowPrefix, QStringLiteral("70880000"));
        QCOMPARE(c.ranges[1].minLength, 16);
        QCOMPARE(c.ranges[1].maxLength, 19);
        QCOMPARE(c.ranges[1].flagLetter, 'F');
        QCOMPARE(c.ranges[1].typeLetters, QStringLiteral("1"));
        // The queries run with the training option off, and it comes back.
        QCOMPARE(w.frame->m_bTrainingMode, 1);
        QCOMPARE(asked.mid(0, 4), (QStringList{Q("20"), Q("13"), Q("19"), Q("99", "271")}));
    }

    void refusalsAndFailures() {
        const struct {
            const char* what;
            QString request;
            QString answer;  // null: the request fails
            int boxes;
        } cases[] = {
            {"empty data directory", Q("20"), "Y", 1},
            {"refused file name", Q("13"), "N", 1},
            {"empty answer for a card letter", Q("24", "V"), "  ", 1},
            {"failed card letter request", Q("24", "M"), QString(), 0},
            {"empty range answer", Q("54", "A"), "", 1},
        };
        for (const auto& c : cases) {
            QHash<QString, QString> t = Merchant();
            if (c.answer.isNull())
                t.remove(c.request);
            else
                t.insert(c.request, c.answer);
            Script(t);
            testsupport::RecordedBoxes boxes;
            QVERIFY2(w.view->QueryEnginePaths() == 0, c.what);
            // In remote mode a failed request is not shown; an empty or
            // refused answer is.
            QVERIFY2(boxes.boxes.size() == c.boxes, c.what);
            if (c.boxes) QCOMPARE(boxes.boxes[0].text, ResString(12121));
            QCOMPARE(w.frame->m_wndStatusBar->PaneText(0), ResString(11842));
        }
    }

    // Header lines are asked once; with all four the engine is not asked.
    void receiptHeader() {
        QHash<QString, QString> t;
        for (int i = 1; i <= 4; ++i)
            t.insert(Q(QStringLiteral("%1").arg(i, 2, 10, QChar('0'))),
                     "YLINE " + QString::number(i));
        Script(t);
        for (int i = 1; i <= 4; ++i) w.view->m_lastTransaction.texts[i].clear();
        FoundTransaction* last = w.view->GetLastTransaction();
        QVERIFY(last);
        QCOMPARE(last->texts[1], QStringLiteral("LINE 1"));
        QCOMPARE(last->texts[4], QStringLiteral("LINE 4"));
        QCOMPARE(asked.size(), 4);
        QVERIFY(w.view->GetLastTransaction());
        QCOMPARE(asked.size(), 4);
        // A refused line: the data are not available.
        t.insert(Q("03"), "N");
        Script(t);
        w.view->ClearEnginePaths();
        testsupport::RecordedBoxes boxes;
        QVERIFY(w.view->GetLastTransaction() == nullptr);
        QCOMPARE(boxes.Texts(), (QStringList{ResString(12121), ResString(11932)}));
    }

    // The batch-file context asks only when it lacks the paths, and takes
    // the view's mode with it.
    void batchFileContext() {
        Script(Merchant());
        w.view->ClearEnginePaths();
        CardTypeTable* c = w.view->GetBatchFileContext();
        QVERIFY(c);
        const int first = asked.size();
        QVERIFY(first > 0);
        w.frame->m_bOfflineMode = 1;
        c = w.view->GetBatchFileContext();
        QCOMPARE(asked.size(), first);
        QCOMPARE(c->offline, 1);
        QCOMPARE(c->paymentType, 0);
        QCOMPARE(c->creditProcessor, '^');
        QCOMPARE(c->debitProcessor, 'E');
        w.frame->m_bOfflineMode = 0;
    }
};

NVX_ENGINE_QTEST(ViewQueriesTest);

#include "test_view_queries.moc"
