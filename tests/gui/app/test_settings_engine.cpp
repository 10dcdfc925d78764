// The settings model on the shipped definitions and the demonstration's
// settings file, beside the real engine started on a fresh copy: the model
// reads the file the engine names, finds the values the engine answers for
// the same positions, and a file it saved is one the engine starts from.
#include <QProcess>
#include <QTest>

#include "app/file_utils.h"
#include "app/nvxgui32_app.h"
#include "app/settings_model.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

class SettingsModelEngineTest : public QObject {
    Q_OBJECT
    testsupport::BundleRegistered bundle;
    testsupport::EngineWorkDir dir;
    std::unique_ptr<CNVXgui32App> app;
    PlainFrameState frame;

    // The engine's answer to a "UI" query, without its "Y"; "<refused>" when
    // it is not approved.
    QString Ask(const QString& sub) {
        QString answer;
        if (app->ProcessRequest("\"UI\",\"" + sub + "\"", answer, 255, false, false, false) != 0)
            return QStringLiteral("<failed>");
        answer = answer.trimmed();
        return answer.startsWith('Y') ? answer.mid(1) : QStringLiteral("<refused>");
    }

    QString Value(const CNorvalexSET& m, int section, const char* name) {
        const QString* v = m.GetFieldValue(section, QString::fromLatin1(name));
        return v ? *v : QStringLiteral("<none>");
    }

  private slots:
    void initTestCase() {
        QVERIFY(bundle.ok);
        QVERIFY(dir.ok);
        app = std::make_unique<CNVXgui32App>();
        app->ParseCommandLine("-D -E" + dir.path());
        app->SetFrameState(&frame);
    }

    void modelReadsTheFileTheEngineNames() {
        const QString path = GetEngineSettingsPath();
        QCOMPARE(QFileInfo(path).canonicalFilePath(),
                 QFileInfo(dir.file("NORVALEX.SET")).canonicalFilePath());
        CNorvalexSET model;
        QCOMPARE(LoadSettingsModel(&model, 1), 1);
        QCOMPARE(LoadSettingsModel(&model, 0), 1);
        QCOMPARE(model.Path(), path);
        struct Row {
            const char* query;
            int section;
            const char* name;
        } rows[] = {
            {"1", 2, "NAM"},   {"2", 2, "ADD"},   {"3", 2, "AD1"},  {"4", 2, "MPH"},
            {"32", 1, "CBK"},  {"33", 1, "DBK"},  {"34", 1, "GBK"}, {"11", 2, "RES"},
            {"29", 17, "MAT"}, {"30", 17, "DTF"}, {"60", 2, "TXR"},
        };
        for (const Row& r : rows) {
            const QString engine = Ask(r.query);
            QVERIFY2(!engine.startsWith('<'), r.query);
            QVERIFY2(engine == Value(model, r.section, r.name),
                     qPrintable(QString("UI %1: engine %2, model %3")
                                    .arg(r.query, engine, Value(model, r.section, r.name))));
        }
        // Every section line of the demonstration has exactly the values its
        // section has fields: nothing dropped, nothing left to a default.
        QStringList lines;
        QCOMPARE(ReadTextFile(path, lines), 1);
        for (int s = 1; s <= 17; ++s) {
            const QString line = s == 1 ? UnscrambleSettingsLine(lines.at(0)) : lines.at(s - 1);
            QVERIFY2(
                CNorvalexSET::SplitSettingsLine(line).size() == model.GetSection(s)->fields.size(),
                qPrintable(QString::number(s)));
        }
        QCOMPARE(model.GetProcessorName("CBK", 1), "Processor ^");
        QCOMPARE(model.GetProcessorName("DBK", 1), "None");
    }

    void listingMatchesTheReviewedOne() {
        CNorvalexSET model;
        QCOMPARE(LoadSettingsModel(&model, 1), 1);
        QCOMPARE(LoadSettingsModel(&model, 0), 1);
        const QString listing = testsupport::OutputFile("demo_listing.txt");
        QCOMPARE(model.WriteListing(listing), 1);
        QStringList written, golden;
        QCOMPARE(ReadTextFile(listing, written), 1);
        QCOMPARE(ReadTextFile(QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/demo_listing.txt",
                              golden),
                 1);
        QCOMPARE(written, golden);
    }

    // A header line changed and saved: the engine, started again, answers
    // the new text; the card-server line the model does not describe is
    // still there.
    void engineStartsFromASavedFile() {
        const QString path = GetEngineSettingsPath();
        QStringList before;
        QCOMPARE(ReadTextFile(path, before), 1);
        QCOMPARE(before.size(), 18);
        CNorvalexSET model;
        QCOMPARE(LoadSettingsModel(&model, 1), 1);
        QCOMPARE(LoadSettingsModel(&model, 0), 1);
        SetupSection merchant = *model.GetSection(2);
        for (CNXSetupField& f : merchant.fields)
            if (f.name == "ADD") f.value = "27 HARBOUR ROAD, SUITE 4";
        model.SetSection(2, merchant);
        QCOMPARE(model.Save(path), 1);

        QStringList after;
        QCOMPARE(ReadTextFile(path, after), 1);
        QCOMPARE(after.size(), 18);
        QCOMPARE(after.at(17), before.at(17));
        QCOMPARE(UnscrambleSettingsLine(after.at(0)), UnscrambleSettingsLine(before.at(0)));
        for (int i = 2; i < 17; ++i) QCOMPARE(after.at(i), before.at(i));

        // An engine started anew on the saved file (in a process of its own,
        // as this one is started already) answers the new header line.
        QProcess cli;
        cli.start(QStringLiteral(NVX_CLI),
                  {"--dir", dir.path(), "\"I1\",\"-D -E" + dir.path() + "\"", "\"UI\",\"2\"",
                   "\"UI\",\"1\"", "\"UI\",\"32\""});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        QStringList answers;
        for (const QByteArray& line : cli.readAllStandardOutput().split('\n'))
            if (line.startsWith('Y') || line.startsWith('N'))
                answers.append(QString::fromLatin1(line.trimmed()));
        QCOMPARE(answers.mid(answers.size() - 3),
                 (QStringList{"Y27 HARBOUR ROAD, SUITE 4", "Y" + Value(model, 2, "NAM"),
                              "Y" + Value(model, 1, "CBK")}));
    }
};
NVX_ENGINE_QTEST(SettingsModelEngineTest);

#include "test_settings_engine.moc"
