// The small windows: the tip of the day with its file and its place in the
// profile, the progress box, the tool bar and the status bar.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/control_ids.h"
#include "app/info_box.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/bars.h"
#include "mainwnd/small_windows.h"
#include "support/gui_test_support.h"
#include "support/qtest_main.h"

using namespace nvx;

// Drives the tip dialog, the progress box, the tool bar and the status bar directly, each built
// inside the test that needs it. The tip tests write tips.txt into one shared temporary start
// directory and share one profile, so what a dialog stores outlives it and reaches later tests.
// Each tip test therefore first writes its own file with its own age. Timer handlers are called by
// hand, and modal dialogs are answered by a closer set up beforehand, so nothing waits for a clock
// or a user.
class SmallWindowsTest : public QObject {
    Q_OBJECT
    testsupport::FreshUserDirs dirs;
    testsupport::BundleRegistered bundle;
    QTemporaryDir start{QDir::tempPath() + "/nvxtips_XXXXXX"};
    QWidget parent;

    // The age is in seconds before now. Setting the time explicitly makes two files written within
    // the same second still differ, which is what the dialog's check for a changed file needs.
    void WriteTips(const QByteArray& text, int age) {
        QFile f(start.filePath("tips.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        // Text still buffered would be written on close and move the modification time forward
        // again, so it goes out before the time is set.
        f.flush();
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-age),
                              QFileDevice::FileModificationTime));
        f.close();
    }
    QString Tip(CTipDlg& dlg) { return dlg.TipText(); }

  private slots:
    void initTestCase() {
        QVERIFY(dirs.ok && bundle.ok && start.isValid());
        // The key's name comes from the resource bundle, so the bundle has to be registered first;
        // the profile reads and writes of the later tests depend on this key.
        SetRegistryKey(OwnString(14508));
    }

    // Comments, blank and indented lines are no tips; after the last tip the
    // first comes again; the next run goes on where the last one stopped.
    void tipsInTurn() {
        WriteTips("; comment\n\n   indented\nFirst tip\n\tnot this\nSecond tip\n", 100);
        {
            CTipDlg dlg(&parent, start.path());
            QCOMPARE(Tip(dlg), QStringLiteral("First tip\n"));
            QString next;
            dlg.GetNextTipString(next);
            QCOMPARE(next, QStringLiteral("Second tip\n"));
            dlg.GetNextTipString(next);
            QCOMPARE(next, QStringLiteral("First tip\n"));
        }
        // Three tips were read, First, Second and First again, so Second is next. The first dialog
        // is already destroyed, and only what it stored can tell this one where to go on.
        CTipDlg again(&parent, start.path());
        QCOMPARE(Tip(again), QStringLiteral("Second tip\n"));
    }

    // A tips file changed since starts at its first tip.
    void changedFileStartsAgain() {
        WriteTips("Alpha\nBeta\nGamma\n", 50);
        {
            CTipDlg dlg(&parent, start.path());
            QCOMPARE(Tip(dlg), QStringLiteral("Alpha\n"));
        }
        {
            CTipDlg dlg(&parent, start.path());
            QCOMPARE(Tip(dlg), QStringLiteral("Beta\n"));
        }
        // The text stays the same and only the time moves, from 50 to 10 seconds ago. If the place
        // were kept, the next tip would be Gamma.
        WriteTips("Alpha\nBeta\nGamma\n", 10);
        CTipDlg dlg(&parent, start.path());
        QCOMPARE(Tip(dlg), QStringLiteral("Alpha\n"));
    }

    // Without a tips file, or with one that holds no tip, the search ends.
    void noTips() {
        WriteTips("; only\n  comments\n", 5);
        {
            CTipDlg dlg(&parent, start.path());
            QCOMPARE(Tip(dlg), QString());
        }
        QFile::remove(start.filePath("tips.txt"));
        CTipDlg dlg(&parent, start.path());
        QCOMPARE(Tip(dlg), ResString(11008));
        // DoModal blocks until the dialog ends, so the closer has to exist before the call.
        testsupport::ModalCloser closer([](QWidget* modal) {
            auto* next = qobject_cast<QPushButton*>(FindControl(modal, 5232));
            QVERIFY(next && !next->isEnabled());
            qobject_cast<QDialog*>(modal)->reject();
        });
        dlg.DoModal();
    }

    // OK stores the start-up choice; Cancel keeps the stored one.
    void startupChoice() {
        WriteTips("Alpha\n", 30);
        // The rows build on each other and must keep their order. The stored value is the inverse
        // of the box: unticked with OK stores 1, ticked with Cancel leaves that 1, ticked with OK
        // stores 0, and unticked with Cancel leaves that 0.
        const struct {
            bool check;
            bool ok;
            int stored;
        } cases[] = {{false, true, 1}, {true, false, 1}, {true, true, 0}, {false, false, 0}};
        for (const auto& c : cases) {
            CTipDlg dlg(&parent, start.path());
            testsupport::ModalCloser closer([c](QWidget* modal) {
                qobject_cast<QCheckBox*>(FindControl(modal, 5231))->setChecked(c.check);
                if (c.ok)
                    qobject_cast<QPushButton*>(FindControl(modal, 10031))->click();
                else
                    qobject_cast<QDialog*>(modal)->reject();
            });
            dlg.DoModal();
            // The default of -1 tells a value that was never stored from a stored 0 or 1.
            QCOMPARE(GetProfileInt("Tip", "StartUp", -1), c.stored);
            CTipDlg next(&parent, start.path());
            QCOMPARE(next.ShowAtStartup(), c.stored == 0);
        }
    }

    // Without a parent the tips come from the current directory.
    void withoutParent() {
        // Both directories hold a tips file with a different text, so the tip shown tells which
        // one was read.
        WriteTips("From the start directory\n", 20);
        QTemporaryDir other(QDir::tempPath() + "/nvxtips_XXXXXX");
        QFile cwdTips(other.filePath("tips.txt"));
        QVERIFY(cwdTips.open(QIODevice::WriteOnly));
        cwdTips.write("From the current directory\n");
        cwdTips.close();
        const QString was = QDir::currentPath();
        QDir::setCurrent(other.path());
        CTipDlg dlg(nullptr, start.path());
        QCOMPARE(Tip(dlg), QStringLiteral("From the current directory\n"));
        // The current directory belongs to the whole process, and the temporary one is deleted
        // when this test returns.
        QDir::setCurrent(was);
    }

    // The progress box ends at 100, whatever its bound.
    void progressEndsAtHundred() {
        CProgressOperation box(nullptr);
        QVERIFY(box.Create());
        box.show();
        box.Start(200);
        box.SetPosition(99);
        box.OnTick();
        QVERIFY(box.isVisible());
        // 100 is only half of the bound of 200, yet the next tick hides the box, while the tick at
        // 99 left it up.
        box.SetPosition(100);
        box.OnTick();
        QVERIFY(!box.isVisible());
    }

    void toolBar() {
        NVXToolbar bar;
        QList<int> clicked;
        QVERIFY(bar.Create([&clicked](int command) { clicked.append(command); }));
        // The buttons in their groups, one divider between two groups and
        // never two in a row; the info box closes the bar.
        QList<int> order;
        // Dividers are written as 0, so a single list checks both the commands and the grouping.
        for (QAction* a : bar.actions()) order.append(a->isSeparator() ? 0 : a->data().toInt());
        const QList<int> expected = {31770, 31771, 31772, 0, 31890, 31891, 0,     31832, 0,
                                     31773, 0,     31911, 0, 31895, 0,     57670, 0};
        QCOMPARE(order.mid(0, expected.size()), expected);
        // The one action beyond the expected 17 is the last, which must not be a divider.
        QCOMPARE(order.size(), expected.size() + 1);
        QVERIFY(!bar.actions().last()->isSeparator());
        QCOMPARE(ControlIdOf(bar.InfoBox()), 32928);
        QCOMPARE(bar.InfoBox()->width(), 200);
        bar.Button(31771)->trigger();
        QCOMPARE(clicked, QList<int>{31771});
        // The text number is 13003 plus the index, so 3 gives 13006. Index 4 is past the last name
        // and empties the box; index 1 after it shows that the box fills again.
        const struct {
            unsigned index;
            QString text;
        } names[] = {
            {0, ResString(13003)}, {3, ResString(13006)}, {4, QString()}, {1, ResString(13004)}};
        for (const auto& n : names) {
            bar.ShowPaymentType(n.index);
            QCOMPARE(bar.InfoBox()->Text(), n.text);
        }
    }

    void statusBarPictures() {
        // Only two parts change on the way to Qt: the era "gg" is dropped, leaving the space
        // before it, and "tt" becomes "AP". Quoted text passes through untouched.
        const struct {
            const char* windows;
            const char* qt;
            bool date;
        } cases[] = {
            {"MM/dd/yyyy", "MM/dd/yyyy", true},
            {"dd.MM.yy", "dd.MM.yy", true},
            {"yyyy-MM-dd", "yyyy-MM-dd", true},
            {"ddd, MMMM d 'of' yyyy gg", "ddd, MMMM d 'of' yyyy ", true},
            {"hh:mm tt", "hh:mm AP", false},
            {"HH:mm:ss", "HH:mm:ss", false},
        };
        for (const auto& c : cases)
            QCOMPARE(c.date ? DatePictureToQt(c.windows) : TimePictureToQt(c.windows),
                     QString(c.qt));
        QString date = "yyyy", time = "HH";
        // The bar asks for its pictures through this callback, which reads the two local
        // variables, so a changed picture shows at the next tick.
        NVXStatusBar bar(nullptr, [&](QString& d, QString& t) {
            d = date;
            t = time;
        });
        bar.OnTimer();
        QCOMPARE(bar.PaneText(1), QString::number(QDate::currentDate().year()));
        // The width under the short year picture is kept to prove below that the pane grows with a
        // longer date.
        const int narrow = bar.findChildren<QLabel*>().at(1)->width();
        date = "dddd, MMMM dd yyyy";
        bar.OnTimer();
        QCOMPARE(bar.PaneText(1),
                 QLocale::system().toString(QDate::currentDate(), "dddd, MMMM dd yyyy"));
        QVERIFY(bar.findChildren<QLabel*>().at(1)->width() > narrow);
    }
};

NVX_ENGINE_QTEST(SmallWindowsTest);

#include "test_small_windows.moc"
