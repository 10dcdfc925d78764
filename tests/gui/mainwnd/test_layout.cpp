// The layout of every page and dialog the clerk can open on the started
// program (a fresh demonstration copy with the real engine): no two texts
// or controls drawn over each other, none reaching outside its page, no
// one-line text cut off, no dialog outside the screen. A picture of each
// goes to test-output/gui/layout-*.png.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QScreen>
#include <QTest>

#include "app/message_box.h"
#include "app/resources.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/tab_control.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/gui_test_support.h"
#include "support/layout_check.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:00:00 UTC.
constexpr int64_t kLayoutWallSeconds = 1781524800;

QString FileName(QString name) {
    name.remove('&');
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    return testsupport::OutputFile("layout-" + name.toLower() + ".png");
}

// The faults of one window, each named by the window, and its picture.
QStringList Check(QWidget* window, const QString& name) {
    window->grab().save(FileName(name));
    QStringList faults;
    for (const QString& f : testsupport::LayoutFaults(window)) faults.append(name + ": " + f);
    if (window->isWindow()) {
        const QScreen* screen = window->screen();
        if (screen && !screen->availableGeometry().contains(window->frameGeometry()))
            faults.append(name + ": the window lies partly off the screen");
    }
    return faults;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kLayoutWallSeconds};
    testsupport::StartedProgram program;

    CNVXgui32View* View() { return program.view; }

  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY(program.Start());
        View()->m_nReceiptCopies = 0;
        program.frame->show();
        program.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(program.frame));
        QTRY_VERIFY(View()->GetCurrentTransactionDialog());
    }
    void cleanupTestCase() { platform::SetClock(nullptr); }

    // Every transaction page of every payment type, in the main window.
    void everyPageOfTheMainWindow() {
        QStringList faults;
        int pages = 0;
        for (int type = CNVXgui32View::kCredit; type <= CNVXgui32View::kInstallments; ++type) {
            View()->SelectPaymentType(type);
            QCoreApplication::processEvents();
            // A payment type the demonstration's forms do not offer.
            if (View()->m_nPaymentType != type) continue;
            CTabCtrl* tab = View()->GetCurrentTabControl();
            const int count = tab ? tab->GetItemCount() : 1;
            for (int t = 0; t < count; ++t) {
                if (tab) View()->SelectTab(t);
                QCoreApplication::processEvents();
                const QString name = QStringLiteral("page %1 %2")
                                         .arg(type)
                                         .arg(tab ? tab->tabText(t) : QStringLiteral("schedule"));
                faults += Check(program.frame, name);
                ++pages;
            }
        }
        QVERIFY(pages >= 5);
        View()->SelectPaymentType(CNVXgui32View::kCredit);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Every dialog of the menus: the first window each command opens, and
    // the windows that stay open beside the main window.
    void everyDialogOfTheMenus() {
        // Each menu command whose item ends in "..." and those that show a
        // window; the ones marked must open one in the demonstration.
        const struct {
            int command;
            const char* name;
            bool opens;
        } commands[] = {
            {31911, "import transactions", true},  {31912, "export transactions", true},
            {31910, "receipt printer", false},     {31913, "report printer", false},
            {31890, "find transaction", true},     {31891, "find for shipping", false},
            {31802, "history search", true},      {31907, "setup", false},
            {31908, "transactions shown", false},   {31803, "passwords", false},
            {32923, "vat rates", false},           {31796, "switch merchant", false},
            {31810, "credit report", false},       {31811, "debit report", false},
            {31812, "check report", false},        {31813, "settlement report", false},
            {32925, "second settlement report", false}, {31814, "offline report", false},
            {31815, "offline group report", false}, {31937, "tip of the day", true},
            {57664, "about box", true},            {57670, "help topics", true},
        };
        QStringList opened;
        QStringList faults;
        testsupport::RecordedBoxes boxes(BoxNo);
        for (const auto& c : commands) {
            QStringList seen;
            testsupport::ModalCloser closer([&](QWidget* modal) {
                seen.append(QString::fromLatin1(modal->metaObject()->className()));
                faults += Check(modal, QLatin1String(c.name));
                if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
            });
            const QWidgetList before = QApplication::topLevelWidgets();
            program.frame->OnCommand(c.command, 0);
            QCoreApplication::processEvents();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (before.contains(w) || !w->isVisible() || w == program.frame) continue;
                if (w->inherits("QTipLabel") || w->inherits("QMenu")) continue;
                seen.append(QString::fromLatin1(w->metaObject()->className()));
                faults += Check(w, QLatin1String(c.name));
                w->hide();
            }
            // Windows that stay open between two uses (the search, the help)
            // are kept hidden, not made anew.
            for (QWidget* w : before)
                if (w != program.frame && w->isVisible() && !w->inherits("QTipLabel")) {
                    seen.append(QString::fromLatin1(w->metaObject()->className()));
                    faults += Check(w, QLatin1String(c.name));
                    w->hide();
                }
            if (c.opens) QVERIFY2(!seen.isEmpty(), c.name);
            opened.append(QLatin1String(c.name) + ": " + seen.join(", "));
        }
        qInfo("%s", qPrintable(opened.join('\n')));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

NVX_ENGINE_QTEST(LayoutTest);
#include "test_layout.moc"
