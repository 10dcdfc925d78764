// norvalex started in-process on a fresh demonstration copy and the real
// engine, the way make run starts it: the application object's start-up
// with its document template, the switches "-D -X -E<copy>", the copy as
// the start directory, a fresh profile and runtime directory. Every class
// runs in a process of its own (the engine starts once per process).
#include <sys/file.h>

#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QLineEdit>
#include <QTest>

#include "app/info_box.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

QString Quoted(const QString& a, const QString& b) { return "\"" + a + "\",\"" + b + "\""; }

// The request lines of the engine log, in order.
QStringList LoggedRequests(const QString& logPath) {
    QStringList lines;
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
    for (const QByteArray& raw : f.readAll().split('\n')) {
        QString line = QString::fromLatin1(raw).trimmed();
        if (!stamp.match(line).hasMatch()) continue;
        line = line.mid(9);
        if (line.startsWith('"')) lines.append(line);
    }
    return lines;
}

// A main window that was shown, if any.
bool MainWindowShown(NvxDocTemplate* doc) {
    return doc->MainFrame() && doc->MainFrame()->isVisible();
}

}  // namespace

class StartupBase : public QObject {
  protected:
    testsupport::FreshUserDirs dirs;
    testsupport::DemoCopy demo;
    std::unique_ptr<CNVXgui32App> app;
    std::unique_ptr<NvxDocTemplate> doc;
    QStringList boxes;
    QList<testsupport::ModalCloser::Seen> modals;

    bool Start(const QString& extraSwitches = QString()) {
        QDir::setCurrent(demo.path());
        QFile::copy(QStringLiteral(NVX_DATA_DIR) + "/tips.txt", demo.file("tips.txt"));
        app = std::make_unique<CNVXgui32App>();
        doc = std::make_unique<NvxDocTemplate>(app.get());
        app->SetStartupHost(doc.get());
        app->SetBundlePath(QStringLiteral(NVX_RESOURCE_BUNDLE));
        testsupport::ModalCloser closer;
        const bool started = app->InitInstance("-D -X -E" + demo.path() + extraSwitches);
        boxes = closer.MessageTexts();
        modals = closer.seen;
        return started;
    }
    QString Log() const { return demo.file("NORVALEX.DBG"); }
    // Line numbers of the settings file count from 1, the values of a line
    // from 0, as the engine's reader counts them.
    void SetSettingsValue(int line, int position, const QString& text) {
        QFile f(demo.file("NORVALEX.SET"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\n');
        f.close();
        QByteArray& l = lines[line - 1];
        QList<QByteArray> values = l.trimmed().split(',');
        values[position] = "\"" + text.toLatin1() + "\"";
        l = values.join(',') + (l.endsWith('\r') ? "\r" : "");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join('\n'));
    }
    // Multi-merchant mode on in the profile, with the merchants in the
    // start directory's table. The profile's names come from the bundle,
    // which start-up loads only later.
    void MultiMerchantProfile(const QStringList& merchants) {
        QVERIFY(RegisterResourceModule(GetResourceModuleName(),
                                       QStringLiteral(NVX_RESOURCE_BUNDLE)));
        SetRegistryKey(OwnString(14508));
        WriteProfileString(ResString(11630), ResString(11631), QStringLiteral("ON"));
        QFile table(demo.file("mrctable.gui"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        QVERIFY(table.write(WriteMerchantTable(merchants, XActionsMap())) > 0);
    }
    void cleanupTestCase() {
        if (app) app->ExitInstance();
        doc.reset();
        app.reset();
    }
};

// The demonstration comes up: its window, title, credit tabs, the requests
// the engine saw, the keys and the mode line.
class StartupDemoTest : public StartupBase {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(dirs.ok);
        QVERIFY(demo.ok);
        QVERIFY2(Start(), qPrintable("start-up failed: " + boxes.join(" | ")));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(" | ")));
    }

    void window() {
        CMainFrame* frame = doc->MainFrame();
        QVERIFY(MainWindowShown(doc.get()));
        QVERIFY(frame->size() == QSize(640, 480) || frame->size() == QSize(800, 560));
        // It opens at the least size it can be made.
        QCOMPARE(frame->minimumSize(), frame->size());
        // The retail industry of the demonstration, and the first receipt
        // header line as the settings file gives it to the engine.
        QFile set(demo.file("NORVALEX.SET"));
        QVERIFY(set.open(QIODevice::ReadOnly));
        const QByteArray merchantLine = set.readAll().split('\n').value(1);
        const QString header = QString::fromLatin1(merchantLine.split(',').value(0)).remove('"');
        QVERIFY(!header.isEmpty());
        QCOMPARE(doc->View()->m_chIndustry, 'R');
        QCOMPARE(frame->windowTitle(),
                 OwnString(57344) + " - [ " + ResString(12200) + " ] - " + header);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QVERIFY(frame->grab().save(testsupport::OutputFile("startup-demo.png")));
    }

    void creditTabs() {
        CNVXgui32View* view = doc->View();
        QCOMPARE(view->m_nPaymentType, 0);
        CTabCtrl* tab = view->m_tabCredit;
        QStringList codes;
        for (int i = 0; i < tab->count(); ++i)
            codes.append(static_cast<TransactionInfo*>(tab->GetItemData(i).value<void*>())->code);
        QCOMPARE(codes, (QStringList{"C1", "C2", "C3", "C4", "C5"}));
        QCOMPARE(tab->tabText(0), QStringLiteral("S&ale"));
        for (int i = 0; i < tab->count(); ++i) QCOMPARE(tab->tabText(i).count('&'), 1);
        // Start-up ends with the first tab selected and the keys in its
        // page's first field, not on Send.
        QTRY_COMPARE(tab->GetCurSel(), 0);
        QWidget* page = view->GetCurrentTransactionDialog();
        QVERIFY(page);
        QTRY_VERIFY(doc->MainFrame()->focusWidget() && page->isAncestorOf(doc->MainFrame()->focusWidget()));
        QVERIFY(qobject_cast<QLineEdit*>(doc->MainFrame()->focusWidget()));
    }

    // "I1" started the engine; then the options, the seventeen setup
    // queries in their order, the paths, the card letters and the ranges.
    void engineRequests() {
        // The engine's log opens with its heading, which names the switches
        // "I1" gave it (the engine does not log the "I1" line itself).
        QFile f(Log());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString heading = QString::fromLatin1(f.readLine()).trimmed();
        QVERIFY2(heading.endsWith(app->m_strSwitches), qPrintable(heading));
        QStringList logged = LoggedRequests(Log());
        QStringList expected = {Quoted("UX", "2"), Quoted("UD", "Y"), Quoted("BB", "N")};
        for (const char* code : {"11", "26", "32", "33", "34", "56", "29", "27", "28", "30", "58",
                                 "60", "61", "62", "63", "65", "66"})
            expected.append(Quoted("UI", code));
        // The training option is off while the view asks for its paths.
        expected.append(Quoted("UD", "N"));
        for (const char* code : {"20", "13", "19"}) expected.append(Quoted("UI", code));
        expected.append(R"("UI","99","271")");
        QCOMPARE(logged.mid(0, expected.size()), expected);
        QStringList rest = logged.mid(expected.size());
        QVERIFY(!rest.isEmpty() && rest.first().startsWith(QStringLiteral("\"UI\",\"24\"")));
        QVERIFY(rest.indexOf(QRegularExpression(R"(^"UI","54","V"$)")) > 0);
    }

    void altLetterSelectsTab() {
        CMainFrame* frame = doc->MainFrame();
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        CTabCtrl* tab = doc->View()->m_tabCredit;
        tab->setFocus();
        for (int order : {3, 0, 1}) {
            const QString text = tab->tabText(order);
            const QChar letter = text.at(text.indexOf('&') + 1).toUpper();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(letter.unicode()),
                            Qt::AltModifier);
            QCOMPARE(tab->GetCurSel(), order);
            // The keys go on into the chosen page, not the tab bar.
            QWidget* page = doc->View()->GetCurrentTransactionDialog();
            QTRY_VERIFY(page && page->isAncestorOf(QApplication::focusWidget()));
        }
    }

    // The mode line's texts and colour for each state of the training and
    // offline options (the demonstration runs with debug on, one merchant).
    void modeLine() {
        CMainFrame* frame = doc->MainFrame();
        CNVXgui32View* view = doc->View();
        // Started with -D: training.
        QCOMPARE(frame->m_bTrainingMode, 1);
        const QString training = ResString(11208).toUpper();
        const QString tail = ResString(11209) + ResString(11217);
        const struct {
            int training, offline;
            QString text;
            QColor colour;
            const char* picture;
        } cases[] = {
            {1, 0, training + ResString(11211) + tail, QColor(255, 0, 0), "mode-training"},
            {0, 1, ResString(11210) + tail, QColor(0, 0, 255), "mode-offline"},
            {1, 1, training + ResString(11210) + tail, QColor(255, 0, 0), "mode-training-offline"},
            {0, 0, ResString(11211) + tail, QColor(128, 128, 128), "mode-online"},
        };
        for (const auto& c : cases) {
            frame->m_bTrainingMode = c.training;
            frame->m_bOfflineMode = c.offline;
            view->UpdateModeIndicator();
            QCOMPARE(view->m_infoMode->Text(), c.text);
            QCOMPARE(view->m_infoMode->BackgroundColor(), c.colour);
            QVERIFY(frame->grab().save(
                testsupport::OutputFile(QString::fromLatin1(c.picture) + ".png")));
        }
        frame->m_bTrainingMode = 1;
        frame->m_bOfflineMode = 0;
        view->UpdateModeIndicator();
    }
};

// Without a settings file the program says so and ends.
class StartupSettingsMissingTest : public StartupBase {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dirs.ok && demo.ok); }
    void missingSettingsFile() {
        QVERIFY(QFile::remove(demo.file("NORVALEX.SET")));
        QVERIFY(!Start());
        QCOMPARE(boxes, QStringList{ResFormat(14707, demo.path() + "/NORVALEX.SET")});
        QVERIFY(!MainWindowShown(doc.get()));
        QVERIFY(!QFile::exists(demo.file("NORVALEX.SET")));
    }
};

// A settings file another program holds exclusively.
class StartupSettingsLockedTest : public StartupBase {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dirs.ok && demo.ok); }
    void lockedSettingsFile() {
        QFile held(demo.file("NORVALEX.SET"));
        QVERIFY(held.open(QIODevice::ReadWrite));
        QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
        QVERIFY(!Start());
        QCOMPARE(boxes, QStringList{QStringLiteral("CFileException::sharingViolation")});
        QVERIFY(!MainWindowShown(doc.get()));
        QVERIFY(!QFile::exists(Log()));
    }
};

// The engine refuses to start (its message file is missing).
class StartupEngineRefusedTest : public StartupBase {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dirs.ok && demo.ok); }
    void engineRefuses() {
        QVERIFY(QFile::remove(demo.file("NORVALEX.MSG")));
        QVERIFY(!Start());
        QCOMPARE(boxes, QStringList{ResString(14402)});
        QCOMPARE(app->m_bEngineReady, 0);
        QVERIFY(!MainWindowShown(doc.get()));
    }
};

// A second copy while the first holds the lock.
class StartupSecondCopyTest : public StartupBase {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dirs.ok && demo.ok); }
    void secondCopy() {
        QLockFile first(CNVXgui32App::SingleInstanceLockPath());
        QVERIFY(first.tryLock(0));
        QVERIFY(!Start());
        QCOMPARE(boxes, QStringList{ResString(14406)});
        QCOMPARE(modals.first().title, OwnString(57344));
        QVERIFY(!MainWindowShown(doc.get()));
        // Nothing reached the engine.
        QVERIFY(!QFile::exists(Log()));
        first.unlock();
    }
};

// Without the bundle nothing can be shown but the program's own text.
class StartupNoBundleTest : public StartupBase {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dirs.ok && demo.ok); }
    void noBundle() {
        QDir::setCurrent(demo.path());
        app = std::make_unique<CNVXgui32App>();
        doc = std::make_unique<NvxDocTemplate>(app.get());
        app->SetStartupHost(doc.get());
        app->SetBundlePath(demo.file("absent.rcc"));
        testsupport::ModalCloser closer;
        QVERIFY(!app->InitInstance("-D -E" + demo.path()));
        QCOMPARE(closer.MessageTexts(),
                 QStringList{QStringLiteral("Unable to load resource file norvalex.rcc. ")});
        QVERIFY(!MainWindowShown(doc.get()));
        QVERIFY(!QFile::exists(CNVXgui32App::SingleInstanceLockPath()));
    }
};

// A settings file with amount mode 7: the setup query refuses it.
class StartupAmountModeTest : public StartupBase {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dirs.ok && demo.ok); }
    void amountModeSeven() {
        SetSettingsValue(17, 8, QStringLiteral("7"));
        QVERIFY(!Start());
        QCOMPARE(boxes, QStringList{ResString(14656)});
        QVERIFY(!MainWindowShown(doc.get()));
    }
};

// Three merchants, the second without a settings file of its own: the
// engine accepts the first and the third, which come first in the list.
class StartupMerchantsTest : public StartupBase {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dirs.ok && demo.ok); }
    void merchantsValidated() {
        for (const char* number : {"1111", "3333"})
            QVERIFY(QFile::copy(demo.file("NORVALEX.SET"),
                                demo.file(QStringLiteral("NORV%1.SET").arg(number))));
        MultiMerchantProfile({"1111First", "2222Second", "3333Third"});
        const bool started = Start();
        QVERIFY2(started, qPrintable(boxes.join(" | ")));
        CMainFrame* frame = doc->MainFrame();
        QCOMPARE(frame->m_bMultiMerchant, 1);
        QCOMPARE(frame->m_arrMerchants.size(), 3);
        QCOMPARE(frame->m_arrMerchants[0].left(4), QStringLiteral("1111"));
        QCOMPARE(frame->m_arrMerchants[1].left(4), QStringLiteral("3333"));
        QCOMPARE(frame->m_arrMerchants[2], QStringLiteral("2222Second"));
        QCOMPARE(frame->m_strMerchantNumber, QStringLiteral("1111"));
        // The engine's names for the merchants it accepted.
        QStringList named = frame->m_mapMerchantNames.keys();
        named.sort();
        QCOMPARE(named, (QStringList{"1111", "3333"}));
        QCOMPARE(frame->m_arrMerchants[0].mid(4), frame->m_mapMerchantNames.value("1111"));
        // Each merchant asked once, in the table's order.
        const QStringList logged = LoggedRequests(Log());
        const qsizetype first = logged.indexOf(Quoted("US", "1111"));
        QVERIFY(first >= 0);
        QCOMPARE(logged.mid(first, 3),
                 (QStringList{Quoted("US", "1111"), Quoted("US", "2222"), Quoted("US", "3333")}));
    }
};

// Merchants the engine knows none of: multi-merchant mode goes off for the
// next start, and this one ends.
class StartupNoMerchantTest : public StartupBase {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dirs.ok && demo.ok); }
    void noMerchantAccepted() {
        MultiMerchantProfile({"4444Fourth", "5555Fifth"});
        WriteProfileString(ResString(11640), ResString(11631), QStringLiteral("ON"));
        QVERIFY(!Start());
        QCOMPARE(boxes, QStringList{ResString(14711)});
        QVERIFY(!MainWindowShown(doc.get()));
        for (int section : {11630, 11640})
            QCOMPARE(GetProfileString(ResString(section), ResString(11631)),
                     ProfileSwitchText(false));
        const QStringList logged = LoggedRequests(Log());
        QVERIFY(logged.contains(Quoted("US", "4444")));
        QVERIFY(logged.contains(Quoted("US", "5555")));
        // No setup query followed the refusal.
        QVERIFY(!logged.contains(Quoted("UI", "11")));
    }
};

NVX_ENGINE_QTEST(StartupDemoTest);
NVX_ENGINE_QTEST(StartupSettingsMissingTest);
NVX_ENGINE_QTEST(StartupSettingsLockedTest);
NVX_ENGINE_QTEST(StartupEngineRefusedTest);
NVX_ENGINE_QTEST(StartupSecondCopyTest);
NVX_ENGINE_QTEST(StartupNoBundleTest);
NVX_ENGINE_QTEST(StartupAmountModeTest);
NVX_ENGINE_QTEST(StartupMerchantsTest);
NVX_ENGINE_QTEST(StartupNoMerchantTest);

#include "test_startup.moc"
