// Setup › Setup on the started program: the sheet's six pages worked with
// the mouse and keys as a clerk works them, each change kept by the frame
// and the profile and read back the way the next start reads it, wrong
// values refused with their message while the page stays in front, and
// what the frame does once the sheet closed with several merchants turned
// on or off, the installment plans following the switch. The PIN-pad
// session of the device page runs against the pad simulator on a
// pseudo-terminal.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>

#include "addons/installment_file.h"
#include "addons/installment_schedule.h"
#include "app/check_list.h"
#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/installment_hosting.h"
#include "mainwnd/setup_pages.h"
#include "modal_script.h"
#include "nvxapi.h"
#include "peers/pinpad_sim.h"
#include "peers/pty_pair.h"
#include "support/qtest_main.h"
#include "two_merchants.h"
#include "window_fixture.h"

using namespace nvx;
using testsupport::Step;

namespace {

constexpr int kSetupCommand = 31907;

enum PageIndex { kModes, kClerks, kSubstation, kReceipt, kDevice, kClock };

NXPropertyPage* PageAt(QWidget* sheet, int index) {
    auto* tabs = sheet->findChild<QTabWidget*>();
    return tabs ? qobject_cast<NXPropertyPage*>(tabs->widget(index)) : nullptr;
}

// Clicks the page's tab, as the clerk does.
void ShowPage(QWidget* sheet, int index) {
    auto* bar = sheet->findChild<QTabBar*>();
    QVERIFY(bar);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

int ActivePage(QWidget* sheet) {
    auto* tabs = sheet->findChild<QTabWidget*>();
    return tabs ? tabs->currentIndex() : -1;
}

QWidget* Control(QWidget* sheet, int page, int id) {
    NXPropertyPage* p = PageAt(sheet, page);
    return p ? FindControl(p, id) : nullptr;
}

void Click(QWidget* w) {
    QVERIFY(w);
    QVERIFY(w->isEnabled());
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
}

// Types over the edit's text: click, select all, type.
void Type(QWidget* w, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(w);
    QVERIFY(e);
    QTest::mouseClick(e, Qt::LeftButton);
    e->selectAll();
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        QTest::keyClicks(e, text);
}

bool Checked(QWidget* w) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    return b && b->isChecked();
}

QString Text(QWidget* w) {
    auto* e = qobject_cast<QLineEdit*>(w);
    return e ? e->text() : QString();
}

void ChooseRow(QWidget* w, int row) {
    auto* list = qobject_cast<QListWidget*>(w);
    QVERIFY(list);
    QVERIFY(row < list->count());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

void PressOk(QWidget* sheet) {
    auto* ok = qobject_cast<QPushButton*>(FindControl(sheet, NXDialog::IDOK));
    QVERIFY(ok);
    ok->click();
}

void PressCancel(QWidget* sheet) {
    auto* cancel = qobject_cast<QPushButton*>(FindControl(sheet, NXDialog::IDCANCEL));
    QVERIFY(cancel);
    cancel->click();
}

Step ClerkName(QString name) {
    return {"nvx::CAddClerkDlg", [name](QWidget* w) {
                Type(FindControl(w, 5621), name);
                qobject_cast<QPushButton*>(FindControl(w, 10001))->click();
            }};
}

QString Setting(int section, int entry) {
    return GetProfileString(ResString(section), ResString(entry));
}

// Opens the sheet from the Setup menu of the started program; the first
// step acts on the sheet, the others answer the windows it opens in turn.
void RunSetupSheet(testsupport::StartedProgram& program, std::function<void(QWidget*)> act,
                   std::deque<Step> more, const char* what) {
    std::deque<Step> steps{{"nvx::NXPropertySheet", std::move(act)}};
    for (Step& s : more) steps.push_back(std::move(s));
    testsupport::Script script(std::move(steps));
    QAction* item = program.frame->FindMenuItem(kSetupCommand);
    QVERIFY2(item, what);
    program.frame->UpdateCommandUI();
    QVERIFY2(item->isEnabled(), what);
    item->trigger();
    QVERIFY2(script.Done(), what);
    QVERIFY2(script.faults.isEmpty(), qPrintable(QString(what) + ": " + script.faults.join(", ")));
}

// The modes page's several-merchants box clicked, and OK.
void ToggleSeveralMerchants(QWidget* sheet) {
    ShowPage(sheet, kModes);
    Click(Control(sheet, kModes, 5207));
    PressOk(sheet);
}

}  // namespace

class SetupSheetTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;
    peers::PtyPair pty;
    peers::PinPadSim pad{pty.master()};
    QTemporaryDir station{QDir::tempPath() + "/nvxstation_XXXXXX"};

    // Opens the sheet from the Setup menu; the first step acts on the
    // sheet, the others answer the windows it opens in turn.
    void RunSheet(std::function<void(QWidget*)> act, std::deque<Step> more, const char* what) {
        RunSetupSheet(program, std::move(act), std::move(more), what);
    }

    // What the next start reads: the settings stored as the window closes
    // stores them, then read again into a frame whose values were wiped.
    void Restart() {
        CMainFrame* f = program.frame;
        f->SaveSettings();
        f->m_arrClerks.clear();
        f->m_strDateFormat.clear();
        f->m_strTimeFormat.clear();
        f->m_strPinPadPort.clear();
        f->m_nPinPadType = 0;
        f->m_nRemoteStation = 0;
        f->m_strSpoolDir.clear();
        f->m_strRemoteDrive.clear();
        program.view->m_strReceiptText.clear();
        program.view->m_nReceiptCopies = -1;
        f->LoadSettings();
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok && station.isValid());
        QString why;
        QVERIFY2(testsupport::MakeTwoMerchantCopy(program.demo, &why), qPrintable(why));
        // Both merchants are in the table; the program starts for one.
        WriteProfileString(ResString(11630), ResString(11631), QStringLiteral("OFF"));
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 0);
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }

    void cleanupTestCase() {
        if (program.frame && program.frame->m_hPinPadSession > 0)
            nvxSerDevEndSession(program.frame->m_hPinPadSession);
    }

    // Each page changes one thing; the sheet's OK hands it to the frame,
    // the view and the profile, and a restart reads it back.
    void pagesKeepTheirChanges() {
        CMainFrame* frame = program.frame;
        CNVXgui32View* view = program.view;
        const QString pad = QString::fromStdString(pty.slavePath());
        const QString chosen = station.path() + "/NET SHARE";
        QVERIFY(QDir().mkpath(chosen));
        QString chosenNormal = chosen;
        chosenNormal.remove(' ');
        QVERIFY(QDir().mkpath(chosenNormal));
        const struct Case {
            const char* what;
            int page;
            std::function<void(QWidget* sheet)> edit;
            std::deque<Step> windows;
            bool remote;  // the program works on a station (remote mode)
            std::function<void()> afterOk;
            std::function<void()> afterRestart;
            const char* png;
        } cases[] = {
            {"a clerk added, a second one in other letters refused",
             kClerks,
             [](QWidget* s) {
                 Click(Control(s, kClerks, 5701));
                 Click(Control(s, kClerks, 5701));
             },
             {ClerkName(QStringLiteral("Anna")), ClerkName(QStringLiteral("ANNA"))},
             false,
             [frame] { QCOMPARE(frame->m_arrClerks, QStringList{"Anna"}); },
             [frame] { QCOMPARE(frame->m_arrClerks, QStringList{"Anna"}); },
             "setup-clerks.png"},
            {"debug mode off",
             kModes,
             [](QWidget* s) {
                 QVERIFY(Checked(Control(s, kModes, 5203)));
                 Click(Control(s, kModes, 5203));
             },
             {},
             false,
             [frame] { QCOMPARE(frame->m_bDebugMode, 0); },
             // Stored off; this program's start switch turns it on again.
             [] { QCOMPARE(Setting(11640, 11641), QStringLiteral("OFF")); },
             "setup-modes.png"},
            {"receipt text and copies",
             kReceipt,
             [](QWidget* s) {
                 Type(Control(s, kReceipt, 5853), QStringLiteral("  thank you  "));
                 Type(Control(s, kReceipt, 5850), QStringLiteral("3"));
             },
             {},
             false,
             [view] {
                 QCOMPARE(view->m_strReceiptText, QStringLiteral("THANK YOU"));
                 QCOMPARE(view->m_nReceiptCopies, 3);
                 QCOMPARE(Setting(11640, 11634), QStringLiteral("THANK YOU"));
                 QCOMPARE(Setting(11640, 11636), QStringLiteral("OFF"));
             },
             [view] {
                 QCOMPARE(view->m_strReceiptText, QStringLiteral("THANK YOU"));
                 QCOMPARE(view->m_nReceiptCopies, 3);
             },
             "setup-receipt.png"},
            {"clock patterns",
             kClock,
             [](QWidget* s) {
                 ChooseRow(Control(s, kClock, 5832), 2);
                 ChooseRow(Control(s, kClock, 5833), 2);
             },
             {},
             false,
             [frame] {
                 QCOMPARE(frame->m_strDateFormat, QStringLiteral("ddd',' MMM dd',' yyyy"));
                 QCOMPARE(frame->m_strTimeFormat, QStringLiteral("HH:mm"));
             },
             [frame] {
                 QCOMPARE(frame->m_strDateFormat, QStringLiteral("ddd',' MMM dd',' yyyy"));
                 QCOMPARE(frame->m_strTimeFormat, QStringLiteral("HH:mm"));
             },
             "setup-clock.png"},
            {"a PIN pad on the simulator's port",
             kDevice,
             [pad](QWidget* s) {
                 Click(Control(s, kDevice, 5273));
                 Type(Control(s, kDevice, 5272), pad);
             },
             {},
             false,
             [frame, pad] {
                 QCOMPARE(frame->m_nPinPadType, 1);
                 QCOMPARE(frame->m_strPinPadPort, pad);
                 // The session was opened on the new port.
                 QVERIFY(frame->m_hPinPadSession > 0);
             },
             [frame, pad] {
                 QCOMPARE(frame->m_nPinPadType, 1);
                 QCOMPARE(frame->m_strPinPadPort, pad);
             },
             "setup-device.png"},
            {"no device ends the session",
             kDevice,
             [](QWidget* s) { Click(Control(s, kDevice, 5277)); },
             {},
             false,
             [frame] {
                 QCOMPARE(frame->m_nPinPadType, 0);
                 QCOMPARE(frame->m_strPinPadPort, QString());
                 QCOMPARE(frame->m_hPinPadSession, 0);
             },
             [frame] {
                 QCOMPARE(frame->m_nPinPadType, 0);
                 QCOMPARE(frame->m_strPinPadPort, QString());
             },
             "setup-no-device.png"},
            {"the station's folder picked, its number and letter",
             kSubstation,
             [](QWidget* s) {
                 Click(Control(s, kSubstation, 5723));
                 Type(Control(s, kSubstation, 5721), QStringLiteral("7"));
                 Type(Control(s, kSubstation, 5724), QStringLiteral("q"));
             },
             {{"nvx::CFileDialogDir",
               [chosen](QWidget* w) {
                   auto* d = qobject_cast<QFileDialog*>(w);
                   d->setDirectory(chosen);
                   static_cast<QDialog*>(d)->accept();
               }}},
             true,
             [frame, chosenNormal] {
                 // Blanks out of the folder, one final separator added back.
                 QCOMPARE(frame->m_strSpoolDir, chosenNormal + "/");
                 QCOMPARE(frame->m_nRemoteStation, 7);
                 QCOMPARE(frame->m_strRemoteDrive, QStringLiteral("Q"));
             },
             [frame, chosenNormal] {
                 QCOMPARE(frame->m_strSpoolDir, chosenNormal + "/");
                 QCOMPARE(frame->m_nRemoteStation, 7);
                 QCOMPARE(frame->m_strRemoteDrive, QStringLiteral("Q"));
             },
             "setup-substation.png"},
        };
        for (const Case& c : cases) {
            testsupport::RecordedBoxes boxes;
            frame->m_bRemoteMode = c.remote ? 1 : 0;
            RunSheet(
                [&](QWidget* s) {
                    ShowPage(s, c.page);
                    QCOMPARE(ActivePage(s), c.page);
                    c.edit(s);
                    QVERIFY(s->grab().save(testsupport::OutputFile(QLatin1String(c.png))));
                    PressOk(s);
                },
                c.windows, c.what);
            const QStringList expected = c.page == kClerks
                                             ? QStringList{ResFormat(11893, QStringLiteral("ANNA"))}
                                             : QStringList{};
            QCOMPARE(boxes.Texts(), expected);
            c.afterOk();
            Restart();
            c.afterRestart();
            frame->m_bRemoteMode = 0;
        }
    }

    // A wrong value keeps the page in front with its message and the focus
    // on the value; a port of one digit becomes COMn when the page is left.
    void wrongValuesAreRefused() {
        CMainFrame* frame = program.frame;
        const struct Case {
            const char* what;
            int page;
            bool remote;
            std::function<void(QWidget* sheet)> edit;
            int message;  // 0: none, the page is left
            int focus;    // the control that gets the focus
        } cases[] = {
            {"a device without its port", kDevice, false,
             [](QWidget* s) {
                 Click(Control(s, kDevice, 5273));
                 Type(Control(s, kDevice, 5272), QString());
             },
             14001, 5272},
            {"more receipts than ten", kReceipt, false,
             [](QWidget* s) { Type(Control(s, kReceipt, 5850), QStringLiteral("11")); }, 14004,
             5850},
            {"a station without its folder", kSubstation, true,
             [](QWidget* s) { Type(Control(s, kSubstation, 5720), QStringLiteral("   ")); }, 14010,
             5720},
            {"a station without its letter", kSubstation, true,
             [](QWidget* s) {
                 Type(Control(s, kSubstation, 5720), QStringLiteral("/tmp"));
                 Type(Control(s, kSubstation, 5724), QString());
             },
             14002, 5724},
            {"a station letter that is a digit", kSubstation, true,
             [](QWidget* s) {
                 Type(Control(s, kSubstation, 5720), QStringLiteral("/tmp"));
                 Type(Control(s, kSubstation, 5724), QStringLiteral("1"));
             },
             14002, 5724},
            {"station number 0", kSubstation, true,
             [](QWidget* s) {
                 Type(Control(s, kSubstation, 5720), QStringLiteral("/tmp"));
                 Type(Control(s, kSubstation, 5724), QStringLiteral("B"));
                 Type(Control(s, kSubstation, 5721), QStringLiteral("0"));
             },
             14011, 5721},
        };
        for (const Case& c : cases) {
            testsupport::RecordedBoxes boxes;
            frame->m_bRemoteMode = c.remote ? 1 : 0;
            frame->m_nRemoteStation = 5;
            frame->m_strSpoolDir = QStringLiteral("/tmp/");
            frame->m_strRemoteDrive = QStringLiteral("S");
            const QString portBefore = frame->m_strPinPadPort;
            RunSheet(
                [&](QWidget* s) {
                    ShowPage(s, c.page);
                    c.edit(s);
                    // Both roads out of the page: OK and another tab.
                    PressOk(s);
                    QVERIFY2(s->isVisible(), c.what);
                    ShowPage(s, c.page == kModes ? kClerks : kModes);
                    QCOMPARE(ActivePage(s), c.page);
                    QWidget* focus = Control(s, c.page, c.focus);
                    QVERIFY2(focus && focus->hasFocus(), c.what);
                    PressCancel(s);
                },
                {}, c.what);
            QCOMPARE(boxes.Texts(), (QStringList{ResString(c.message), ResString(c.message)}));
            // Cancel changed nothing.
            QCOMPARE(frame->m_nRemoteStation, 5);
            QCOMPARE(frame->m_strRemoteDrive, QStringLiteral("S"));
            QCOMPARE(frame->m_strPinPadPort, portBefore);
            frame->m_bRemoteMode = 0;
        }

        // One digit is a COM port; two characters stay as typed.
        for (const auto& [typed, shown] : {std::pair{QStringLiteral("3"), QStringLiteral("COM3")},
                                           std::pair{QStringLiteral("12"), QStringLiteral("12")}}) {
            testsupport::RecordedBoxes boxes;
            RunSheet(
                [&, typed = typed, shown = shown](QWidget* s) {
                    ShowPage(s, kDevice);
                    Click(Control(s, kDevice, 5273));
                    Type(Control(s, kDevice, 5272), typed);
                    ShowPage(s, kClock);
                    QCOMPARE(ActivePage(s), int(kClock));
                    QCOMPARE(Text(Control(s, kDevice, 5272)), shown);
                    PressCancel(s);
                },
                {}, "port");
            QCOMPARE(boxes.Texts(), QStringList{});
        }
    }

    // The station page's browse button opens the folder picker on the
    // folder the page holds: only folders are listed, its OK button says
    // what it does; the folder shown or one typed is taken into the page,
    // Cancel keeps what the page held.
    void folderPickerFromTheStationPage() {
        CMainFrame* frame = program.frame;
        const QString base = station.path() + "/picker";
        QVERIFY(QDir().mkpath(base + "/Spool"));
        {
            QFile notes(base + "/notes.txt");
            QVERIFY(notes.open(QIODevice::WriteOnly));
            QVERIFY(notes.write("not a folder\n") > 0);
        }
        auto accept = [](QFileDialog* d) -> QPushButton* {
            auto* box = d->findChild<QDialogButtonBox*>();
            if (!box) return nullptr;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    return qobject_cast<QPushButton*>(b);
            return nullptr;
        };
        const struct Case {
            const char* what;
            const char* typed;  // nullptr: Cancel
            QString shown;      // the page's folder afterwards
        } cases[] = {
            {"cancelled", nullptr, base + "/"},
            {"the folder shown", "", base},
            {"a folder typed", "Spool", base + "/Spool"},
        };
        for (const Case& c : cases) {
            frame->m_bRemoteMode = 1;
            frame->m_nRemoteStation = 5;
            frame->m_strSpoolDir = base + "/";
            frame->m_strRemoteDrive = QStringLiteral("S");
            testsupport::RecordedBoxes boxes;
            RunSheet(
                [&](QWidget* s) {
                    ShowPage(s, kSubstation);
                    QCOMPARE(Text(Control(s, kSubstation, 5720)), base + "/");
                    Click(Control(s, kSubstation, 5723));
                    QCOMPARE(Text(Control(s, kSubstation, 5720)), c.shown);
                    PressCancel(s);
                },
                {{"nvx::CFileDialogDir",
                  [&](QWidget* w) {
                      auto* d = qobject_cast<QFileDialog*>(w);
                      QVERIFY(d);
                      QCOMPARE(d->windowTitle(), ResString(14619));
                      QCOMPARE(d->directory().absolutePath(), base);
                      QPushButton* ok = accept(d);
                      QVERIFY(ok);
                      QCOMPARE(ok->text(), ResString(14621));
                      // No file types to choose from.
                      auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                      QVERIFY(types);
                      QVERIFY(!types->isVisible());
                      // The folder's listing: its one sub-folder, no file.
                      auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
                      QVERIFY(list && list->model());
                      QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 1);
                      QCOMPARE(list->model()->index(0, 0, list->rootIndex()).data().toString(),
                               QStringLiteral("Spool"));
                      QVERIFY(d->grab().save(testsupport::OutputFile("setup-folder-picker.png")));
                      if (!c.typed) {
                          d->reject();
                          return;
                      }
                      auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                      QVERIFY(name);
                      name->clear();
                      QTest::keyClicks(name, QString::fromLatin1(c.typed));
                      QTest::mouseClick(ok, Qt::LeftButton);
                      if (d->isVisible()) d->reject();
                  }}},
                c.what);
            QCOMPARE(boxes.Texts(), QStringList{});
            // The sheet was cancelled: the frame keeps its folder.
            QCOMPARE(frame->m_strSpoolDir, base + "/");
        }
        frame->m_bRemoteMode = 0;
    }

    // The pages open on what is stored: a copy count out of its range shows
    // as ten, a pattern the lists do not hold selects the first, and the
    // clock lists show today in each pattern.
    void pagesOpenOnStoredValues() {
        CMainFrame* frame = program.frame;
        const QLocale locale = QLocale::system();
        const struct Case {
            const char* what;
            int storedCopies;
            const char* dateFormat;
            const char* timeFormat;
            QString copies;
            int dateRow;
            int timeRow;
        } cases[] = {
            {"copies above ten, patterns unknown", 25, "yyyy", "h", QStringLiteral("10"), 0, 0},
            {"a negative count", -1, "dd.MM.yyyy", "HH:mm:ss", QStringLiteral("10"), 1, 3},
            {"copies in range", 4, "MM/dd/yyyy", "hh:mm:ss tt", QStringLiteral("4"), 0, 1},
            {"no copies", 0, "ddd',' MMM dd',' yyyy", "HH:mm", QStringLiteral("0"), 2, 2},
        };
        for (const Case& c : cases) {
            WriteProfileInt(ResString(11640), ResString(11635), c.storedCopies);
            frame->m_strDateFormat = QString::fromLatin1(c.dateFormat);
            frame->m_strTimeFormat = QString::fromLatin1(c.timeFormat);
            testsupport::RecordedBoxes boxes;
            RunSheet(
                [&](QWidget* s) {
                    ShowPage(s, kReceipt);
                    QCOMPARE(Text(Control(s, kReceipt, 5850)), c.copies);
                    ShowPage(s, kClock);
                    auto* dates = qobject_cast<QListWidget*>(Control(s, kClock, 5832));
                    auto* times = qobject_cast<QListWidget*>(Control(s, kClock, 5833));
                    QVERIFY(dates && times);
                    QCOMPARE(dates->currentRow(), c.dateRow);
                    QCOMPARE(times->currentRow(), c.timeRow);
                    QCOMPARE(dates->count(), 3);
                    QCOMPARE(times->count(), 4);
                    QCOMPARE(dates->item(0)->text(),
                             locale.toString(QDate::currentDate(), "MM/dd/yyyy"));
                    QCOMPARE(dates->item(1)->text(),
                             locale.toString(QDate::currentDate(), "dd.MM.yyyy"));
                    QCOMPARE(dates->item(2)->text(),
                             locale.toString(QDate::currentDate(), "ddd',' MMM dd',' yyyy"));
                    QVERIFY(times->hasFocus());
                    PressCancel(s);
                },
                {}, c.what);
            QCOMPARE(boxes.Texts(), QStringList{});
            // Cancel kept the frame's patterns as they were.
            QCOMPARE(frame->m_strDateFormat, QString::fromLatin1(c.dateFormat));
            QCOMPARE(frame->m_strTimeFormat, QString::fromLatin1(c.timeFormat));
        }
        frame->m_strDateFormat = QStringLiteral("MM/dd/yyyy");
        frame->m_strTimeFormat = QStringLiteral("hh:mm tt");
    }

    // A clerk renamed to its own name in other letters is taken; renamed to
    // another clerk's name it is refused; a deleted clerk leaves the list.
    // The profile holds the names the frame holds, and a restart reads them.
    void clerksRenamedAndDeleted() {
        CMainFrame* frame = program.frame;
        frame->m_arrClerks = QStringList{"Anna", "Bob", "Cleo"};
        auto edit = [](QWidget* s, int row) {
            ChooseRow(Control(s, kClerks, 5700), row);
            Click(Control(s, kClerks, 5704));
        };
        testsupport::RecordedBoxes boxes;
        RunSheet(
            [&](QWidget* s) {
                ShowPage(s, kClerks);
                auto* list = qobject_cast<QListWidget*>(Control(s, kClerks, 5700));
                QVERIFY(list);
                edit(s, 0);  // Anna becomes ANNA, put last
                QCOMPARE(list->currentRow(), 2);
                edit(s, 0);  // Bob may not become anna: ANNA is selected
                QCOMPARE(list->currentRow(), 2);
                ChooseRow(list, 1);
                Click(Control(s, kClerks, 5702));  // Cleo goes; ANNA takes her place
                QCOMPARE(list->currentRow(), 1);
                QVERIFY(s->grab().save(testsupport::OutputFile("setup-clerks-renamed.png")));
                PressOk(s);
            },
            {ClerkName(QStringLiteral("ANNA")), ClerkName(QStringLiteral("anna"))},
            "clerks renamed and deleted");
        QCOMPARE(boxes.Texts(), QStringList{ResFormat(11893, QStringLiteral("anna"))});
        QCOMPARE(frame->m_arrClerks, (QStringList{"Bob", "ANNA"}));
        QStringList stored;
        QCOMPARE(ReadProfileList(11650, 11651, 11652, stored), 2);
        QCOMPARE(stored, frame->m_arrClerks);
        const QStringList before = frame->m_arrClerks;
        Restart();
        QCOMPARE(frame->m_arrClerks, before);
    }

    // Several merchants turned on, and the merchant choice that follows
    // cancelled: the program stays with one merchant, and the engine, which
    // was asked for every merchant, is left on the program's own.
    void severalMerchantsChoiceCancelled() {
        CMainFrame* frame = program.frame;
        QCOMPARE(frame->m_bMultiMerchant, 0);
        const QString merchant = frame->m_strMerchantNumber;
        const QString title = frame->windowTitle();
        const qsizetype asked = testsupport::EngineRequests(program.Log()).size();
        testsupport::RecordedBoxes boxes;
        RunSheet(
            [](QWidget* s) {
                ShowPage(s, kModes);
                QVERIFY(!Checked(Control(s, kModes, 5207)));
                Click(Control(s, kModes, 5207));
                PressOk(s);
            },
            {{"nvx::CSwitchMerchDlg", [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }}},
            "several merchants on, choice cancelled");
        QCOMPARE(boxes.Texts(), QStringList{});
        QCOMPARE(frame->m_bMultiMerchant, 0);
        QCOMPARE(frame->m_strMerchantNumber, merchant);
        QCOMPARE(frame->windowTitle(), title);
        const QStringList sent = testsupport::EngineRequests(program.Log()).mid(asked);
        // The merchants were validated one by one; the engine's last
        // merchant is the program's own again.
        const QStringList switches = sent.filter(QRegularExpression(QStringLiteral("^\"US\",")));
        QCOMPARE(switches,
                 (QStringList{QStringLiteral("\"US\",\"%1\"").arg(testsupport::kFirstMerchant),
                              QStringLiteral("\"US\",\"%1\"").arg(testsupport::kSecondMerchant),
                              QStringLiteral("\"US\",\"%1\"").arg(merchant)}));
        // The menu's switch commands stay off.
        frame->UpdateCommandUI();
        QVERIFY(!frame->FindMenuItem(31796)->isEnabled());
    }

    // Several merchants turned on in the modes page: the merchants are
    // validated and the clerk chooses the one to work for; the engine is
    // told, the title follows. Turned off, the program asks before it
    // closes; Cancel keeps several merchants on.
    void severalMerchantsFromTheModesPage() {
        CMainFrame* frame = program.frame;
        const qsizetype asked = testsupport::EngineRequests(program.Log()).size();
        RunSheet(
            [](QWidget* s) {
                ShowPage(s, kModes);
                // Training is shown, never changed here.
                QVERIFY(!Control(s, kModes, 5200)->isEnabled());
                Click(Control(s, kModes, 5207));
                PressOk(s);
            },
            {{"nvx::CSwitchMerchDlg",
              [frame](QWidget* w) {
                  auto* list = qobject_cast<CCheckList*>(FindControl(w, 5448));
                  QVERIFY(list);
                  const auto second =
                      list->findItems(frame->m_mapMerchantNames.value(testsupport::kSecondMerchant),
                                      Qt::MatchExactly);
                  QVERIFY(!second.isEmpty());
                  list->setCurrentItem(second.first());
                  qobject_cast<QPushButton*>(FindControl(w, 10020))->click();
              }}},
            "several merchants on");
        const QStringList sent = testsupport::EngineRequests(program.Log()).mid(asked);
        QVERIFY2(sent.contains(QStringLiteral("\"US\",\"2222\"")), qPrintable(sent.join('\n')));
        QVERIFY2(sent.contains(QStringLiteral("\"UI\",\"01\"")), qPrintable(sent.join('\n')));
        QCOMPARE(frame->m_bMultiMerchant, 1);
        QCOMPARE(frame->m_strMerchantNumber, testsupport::kSecondMerchant);
        QVERIFY2(frame->windowTitle().contains(testsupport::kSecondStore),
                 qPrintable(frame->windowTitle()));
        QVERIFY(frame->grab().save(testsupport::OutputFile("setup-several-merchants.png")));

        testsupport::RecordedBoxes cancelled(BoxCancel);
        RunSheet(
            [](QWidget* s) {
                ShowPage(s, kModes);
                Click(Control(s, kModes, 5207));
                PressOk(s);
            },
            {}, "several merchants off, cancelled");
        QCOMPARE(cancelled.Texts(), QStringList{ResFormat(12023, OwnString(57344))});
        QCOMPARE(frame->m_bMultiMerchant, 1);
        QVERIFY(frame->isVisible());
    }
    // The modes page's Merchants button edits the merchant list only: a
    // merchant deleted there leaves the stored table, the engine is asked
    // nothing and the program keeps working for its merchant, even when the
    // sheet itself is cancelled.
    void merchantListFromTheModesPage() {
        CMainFrame* frame = program.frame;
        const QString current = frame->m_strMerchantNumber;
        QCOMPARE(current, testsupport::kSecondMerchant);
        const qsizetype asked = testsupport::EngineRequests(program.Log()).size();
        const QString gone = frame->m_mapMerchantNames.value(testsupport::kFirstMerchant);
        QVERIFY(!gone.isEmpty());
        QString heading;
        testsupport::RecordedBoxes boxes;
        RunSheet(
            [](QWidget* s) {
                ShowPage(s, kModes);
                Click(Control(s, kModes, 5208));
                PressCancel(s);
            },
            {{"nvx::CSwitchMerchDlg",
              [&](QWidget* w) {
                  heading = w->windowTitle();
                  auto* list = qobject_cast<CCheckList*>(FindControl(w, 5448));
                  QVERIFY(list);
                  const auto items = list->findItems(gone, Qt::MatchExactly);
                  QCOMPARE(items.size(), 1);
                  list->setCurrentItem(items.first());
                  qobject_cast<QPushButton*>(FindControl(w, 5449))->click();
                  QVERIFY(list->findItems(gone, Qt::MatchExactly).isEmpty());
                  qobject_cast<QPushButton*>(FindControl(w, 10020))->click();
              }}},
            "merchant list from the modes page");
        QCOMPARE(boxes.Texts(), QStringList{});
        QCOMPARE(heading, ResString(11802));
        const QStringList sent = testsupport::EngineRequests(program.Log()).mid(asked);
        QVERIFY2(sent.filter(QRegularExpression(QStringLiteral("^\"US\","))).isEmpty(),
                 qPrintable(sent.join('\n')));
        QCOMPARE(frame->m_strMerchantNumber, current);
        QFile table(frame->MerchantTablePath());
        QVERIFY(table.open(QIODevice::ReadOnly));
        QStringList stored;
        XActionsMap actions;
        QVERIFY(ReadMerchantTable(table.readAll(), stored, actions));
        // The frame's list and the stored table: the program's merchant and
        // the table's end marker.
        QCOMPARE(frame->m_arrMerchants,
                 (QStringList{current + frame->m_mapMerchantNames.value(current),
                              PlaceholderMerchant()}));
        QCOMPARE(stored, frame->m_arrMerchants);
    }
};

NVX_ENGINE_QTEST(SetupSheetTest);

// Several merchants turned off in the modes page and the question answered
// with OK: the program closes, storing one merchant for its next start.
class SetupOneMerchantTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QString why;
        QVERIFY2(testsupport::MakeTwoMerchantCopy(program.demo, &why), qPrintable(why));
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 1);
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }

    void severalMerchantsOffClosesTheProgram() {
        CMainFrame* frame = program.frame;
        testsupport::RecordedBoxes boxes(BoxOk);
        testsupport::Script script({{"nvx::NXPropertySheet", [](QWidget* s) {
                                         ShowPage(s, kModes);
                                         QVERIFY(Checked(Control(s, kModes, 5207)));
                                         Click(Control(s, kModes, 5207));
                                         PressOk(s);
                                     }}});
        frame->UpdateCommandUI();
        frame->FindMenuItem(kSetupCommand)->trigger();
        QVERIFY(script.Done());
        QVERIFY2(script.faults.isEmpty(), qPrintable(script.faults.join(", ")));
        QCOMPARE(boxes.Texts(), QStringList{ResFormat(12023, OwnString(57344))});
        // The question tells what happens: the program closes and the clerk
        // starts it again; nothing starts it by itself.
        QVERIFY2(boxes.Texts()[0].contains(QLatin1String("Start it again")) &&
                     !boxes.Texts()[0].contains(QLatin1String("It starts again")),
                 qPrintable(boxes.Texts()[0]));
        QTRY_VERIFY(!frame->isVisible());
        QCOMPARE(GetProfileString(ResString(11630), ResString(11631)), QStringLiteral("OFF"));
    }
};

NVX_ENGINE_QTEST(SetupOneMerchantTest);

// Several merchants turned on where the program has no merchant of its own
// (no merchant table, none stored): the list's end marker, four control
// characters, stands in for the merchant. The choice cancelled, the
// program stays with one merchant, and no box, title or status text shows
// a control character, nor is the engine asked about the marker.
class SetupNoMerchantCancelTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    static bool Readable(const QString& text) {
        return std::none_of(text.begin(), text.end(),
                            [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    }

  private slots:
    void initTestCase() {
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 0);
        QCOMPARE(program.frame->m_strMerchantNumber, PlaceholderMerchant());
    }

    void choiceCancelled() {
        CMainFrame* frame = program.frame;
        const qsizetype asked = testsupport::EngineRequests(program.Log()).size();
        QStringList shown;
        testsupport::RecordedBoxes boxes;
        RunSheet(
            [](QWidget* s) {
                ShowPage(s, kModes);
                Click(Control(s, kModes, 5207));
                PressOk(s);
            },
            {{"nvx::CSwitchMerchDlg",
              [&](QWidget* w) {
                  shown.append(w->windowTitle());
                  for (QLabel* label : w->findChildren<QLabel*>()) shown.append(label->text());
                  for (QLineEdit* edit : w->findChildren<QLineEdit*>()) shown.append(edit->text());
                  qobject_cast<QDialog*>(w)->reject();
              }}},
            "several merchants on without a merchant, choice cancelled");
        QVERIFY(frame->grab().save(testsupport::OutputFile("setup-no-merchant-cancelled.png")));
        for (const QString& text : boxes.Texts() + shown)
            QVERIFY2(Readable(text), qPrintable(text.toUtf8().toHex()));
        QStringList frameTexts{frame->windowTitle(), frame->statusBar()->currentMessage()};
        for (QLabel* label : frame->statusBar()->findChildren<QLabel*>())
            frameTexts.append(label->text());
        for (const QString& text : frameTexts)
            QVERIFY2(Readable(text), qPrintable(text.toUtf8().toHex()));
        QCOMPARE(frame->m_bMultiMerchant, 0);
        for (const QString& line : testsupport::EngineRequests(program.Log()).mid(asked))
            QVERIFY2(Readable(line), qPrintable(line.toUtf8().toHex()));
    }

  private:
    void RunSheet(std::function<void(QWidget*)> act, std::deque<Step> more, const char* what) {
        RunSetupSheet(program, std::move(act), std::move(more), what);
    }
};

NVX_ENGINE_QTEST(SetupNoMerchantCancelTest);

// The installment plans across the several-merchants switch, on the
// demonstration's stores (8001 and 8002 of them) with the program started for
// one merchant in training: three plans stand in nxtraing.ins. Several
// merchants turned on and 8001 chosen, the panel reads nxtr8001.ins, which
// now holds the three plans (nxtraing.ins none), and the clerk is told
// where they went. Turned off again, the program closes with the plans back
// in nxtraing.ins, and names the schedule of 8002 that still holds a plan.
class SetupInstallmentPlansTest : public QObject {
    Q_OBJECT
    testsupport::StartedProgram program;

    QString Schedule(const char* name) const { return program.demo.file(QLatin1String(name)); }
    QList<QStringList> PlansIn(const char* name) const {
        QFile f(Schedule(name));
        return f.open(QIODevice::ReadOnly) ? LoadInstallmentRows(f.readAll(), 0)
                                           : QList<QStringList>();
    }
    static bool PutFixture(const QString& fixture, const QString& path) {
        QFile::remove(path);
        return QFile::copy(QStringLiteral(NVX_TEST_SOURCE_DIR) + "/fixtures/" + fixture, path) &&
               QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

  private slots:
    void initTestCase() {
        QVERIFY(program.dirs.ok && program.demo.ok);
        QVERIFY(QFile::copy(QStringLiteral(NVX_DEMO_DIR) + "/merchants/mrctable.gui",
                            program.demo.file(QStringLiteral("mrctable.gui"))));
        QVERIFY(PutFixture(QStringLiteral("schedule-held.ins"), Schedule("nxtraing.ins")));
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        QCOMPARE(program.frame->m_bMultiMerchant, 0);
        QVERIFY(program.frame->m_bTrainingMode);
        QCOMPARE(ViewInstallmentSchedule(*program.view)->m_strInstallmentFile,
                 Schedule("nxtraing.ins"));
        QCOMPARE(ReadScheduleList(program.view->m_listInstallments).size(), 3);
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
    }

    void plansFollowTheSeveralMerchantsSwitch() {
        CMainFrame* frame = program.frame;
        const QList<QStringList> plans = ReadScheduleList(program.view->m_listInstallments);
        {
            testsupport::RecordedBoxes boxes(BoxOk);
            RunSetupSheet(program, ToggleSeveralMerchants,
                          {{"nvx::CSwitchMerchDlg",
                            [frame](QWidget* w) {
                                auto* list = qobject_cast<CCheckList*>(FindControl(w, 5448));
                                QVERIFY(list);
                                const auto first = list->findItems(
                                    frame->m_mapMerchantNames.value(QStringLiteral("8001")),
                                    Qt::MatchExactly);
                                QVERIFY(!first.isEmpty());
                                list->setCurrentItem(first.first());
                                qobject_cast<QPushButton*>(FindControl(w, 10020))->click();
                            }}},
                          "several merchants on");
            QCOMPARE(frame->m_bMultiMerchant, 1);
            QCOMPARE(frame->m_strMerchantNumber, QStringLiteral("8001"));
            QCOMPARE(boxes.Texts(), QStringList{ResFormat(15874, 3, QStringLiteral("nxtraing.ins"),
                                                          QStringLiteral("nxtr8001.ins"))});
        }
        // The panel reads the first merchant's schedule, with the plans.
        QCOMPARE(ViewInstallmentSchedule(*program.view)->m_strInstallmentFile,
                 Schedule("nxtr8001.ins"));
        QCOMPARE(ReadScheduleList(program.view->m_listInstallments), plans);
        QCOMPARE(PlansIn("nxtr8001.ins"), plans);
        QVERIFY(PlansIn("nxtraing.ins").isEmpty());

        // The second store has a plan of its own.
        QVERIFY(PutFixture(QStringLiteral("schedule-timeout.ins"), Schedule("nxtr8002.ins")));
        testsupport::RecordedBoxes boxes(BoxOk);
        RunSetupSheet(program, ToggleSeveralMerchants, {}, "several merchants off");
        QCOMPARE(boxes.Texts(), (QStringList{ResFormat(12023, OwnString(57344)),
                                             ResFormat(15874, 3, QStringLiteral("nxtr8001.ins"),
                                                       QStringLiteral("nxtraing.ins")),
                                             ResFormat(15875, QStringLiteral("nxtr8002.ins"))}));
        QTRY_VERIFY(!frame->isVisible());
        QCOMPARE(PlansIn("nxtraing.ins"), plans);
        QVERIFY(PlansIn("nxtr8001.ins").isEmpty());
    }
};

NVX_ENGINE_QTEST(SetupInstallmentPlansTest);

#include "test_setup_sheet.moc"
