// Keys typed at full speed on the started program's Sale page: every key of
// the card number, Enter, the expiry, Enter and the amount is queued at the
// frame's window before the program handles the first, as a clerk's
// keyboard queues them while the program is busy with the account's leave
// check. The keys are handled on the program's own event loop.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include "app/control_ids.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "forms/sale_texts.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "platform/clock.h"
#include "support/qtest_main.h"

using namespace nvx;

namespace {

// 2026-06-15 12:30:00 UTC: cards expiring 12/30 are good, and half past the
// hour the frame's hourly check sends nothing between the test's requests.
constexpr int64_t kFastKeysWallSeconds = 1781526600;

// The key a character is typed with.
int FastKeyCode(QChar c) {
    if (c == '\r') return Qt::Key_Return;
    if (c == '/') return Qt::Key_Slash;
    if (c == '.') return Qt::Key_Period;
    return Qt::Key_0 + (c.unicode() - '0');
}

// A keyboard that hands the window its keys in bursts: each burst is
// posted, press and release, without handling any of it, and the next
// burst is posted once the window has taken the one before, behind
// whatever the program queued meanwhile. A burst of the whole text is a
// clerk typing far ahead of the program.
class FastTypist : public QObject {
  public:
    static QEvent::Type Next() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Type(QWindow* window, const QString& text, int burst) {
        window_ = window;
        left_ = text;
        burst_ = burst;
        done_ = false;
        PostBurst();
    }
    bool Done() const { return done_; }
    // Once every key has gone: a marker behind what the program queued
    // while it took them, so that has run too when it arrives.
    void Flush() {
        done_ = false;
        QCoreApplication::postEvent(this, new QEvent(Next()));
    }
    bool event(QEvent* e) override {
        if (e->type() != Next()) return QObject::event(e);
        if (left_.isEmpty())
            done_ = true;
        else
            PostBurst();
        return true;
    }

  private:
    void PostBurst() {
        for (QChar c : left_.left(burst_)) {
            const QString typed = c == '\r' ? QStringLiteral("\r") : QString(c);
            for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(
                    window_, new QKeyEvent(t, FastKeyCode(c), Qt::NoModifier, typed));
        }
        left_ = left_.mid(burst_);
        QCoreApplication::postEvent(this, new QEvent(Next()));
    }
    QWindow* window_ = nullptr;
    QString left_;
    int burst_ = 1;
    bool done_ = false;
};

}  // namespace

class FastKeysTest : public QObject {
    Q_OBJECT
    platform::ManualClock clock{kFastKeysWallSeconds};
    testsupport::StartedProgram program;
    std::unique_ptr<testsupport::RecordedBoxes> boxes;
    QStringList Shown() const { return boxes->Texts(); }

    CNVXgui32View* View() const { return program.view; }
    TransactionDialog* Page() const {
        return qobject_cast<TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }
    QWidget* Control(const QString& tag) const { return testsupport::FieldControl(Page(), tag); }
  private slots:
    void initTestCase() {
        platform::SetClock(&clock);
        QVERIFY2(program.Start(), qPrintable(program.boxes.join(" | ")));
        boxes = std::make_unique<testsupport::RecordedBoxes>(BoxOk);
        testsupport::ShowEntryPage(program);
        QCOMPARE(Page()->Transaction()->code, QStringLiteral("C1"));
    }
    void cleanupTestCase() {
        boxes.reset();
        platform::SetClock(nullptr);
    }

    // The account, Enter, the expiry, Enter, the amount, typed ahead of
    // the program in bursts of one key to all of them: each lands in its
    // field, every time, and nothing the program does after a key (the
    // account's leave check, the selection of the field Enter moved to)
    // comes between the keys of a field.
    void enterMovesOnEveryTime() {
        QWindow* window = program.frame->windowHandle();
        QVERIFY(window);
        const struct {
            const char* account;
            const char* amount;
        } cards[] = {{"4111111111111111", "12.00"}, {"5555555555554444", "7.25"}};
        const int bursts[] = {1, 2, 3, 5, 8, 100};
        int round = 0;
        for (const auto& card : cards)
            for (int burst : bursts) {
                ++round;
                View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
                QTRY_VERIFY(Control("ACT")->hasFocus());
                boxes->boxes.clear();
                FastTypist typist;
                typist.Type(window,
                            QLatin1String(card.account) + "\r1230\r" + QLatin1String(card.amount),
                            burst);
                QTRY_VERIFY(typist.Done());
                // What the keys queued in turn runs before the fields are read.
                for (int i = 0; i < 2; ++i) {
                    typist.Flush();
                    QTRY_VERIFY(typist.Done());
                }
                QWidget* focus = QApplication::focusWidget();
                QString focusTag = focus ? QString::fromLatin1(focus->metaObject()->className())
                                         : QStringLiteral("nothing");
                for (const char* tag : {"ACT", "EXP", "AMT"})
                    if (focus == Control(QLatin1String(tag))) focusTag = QLatin1String(tag);
                const QString where =
                    QStringLiteral("bursts of %1: focus on %2; ACT %3 EXP %4 AMT %5")
                        .arg(burst)
                        .arg(focusTag, GetControlText(Control("ACT"), 40),
                             GetControlText(Control("EXP"), 10),
                             GetControlText(Control("AMT"), 20));
                QVERIFY2(Shown().isEmpty(), qPrintable(where + ": " + Shown().join(" | ")));
                QVERIFY2(GetControlText(Control("ACT"), 40) == QLatin1String(card.account),
                         qPrintable(where));
                QVERIFY2(GetControlText(Control("EXP"), 10) == QStringLiteral("12/30"),
                         qPrintable(where));
                QVERIFY2(GetControlText(Control("AMT"), 20) == QLatin1String(card.amount),
                         qPrintable(where));
                QVERIFY2(focusTag == QLatin1String("AMT"), qPrintable(where));
            }
        QCOMPARE(round, 12);
    }

    // Ctrl+D lays the demonstration's cards on the page in turn, as if
    // swiped: each card the merchant takes fills the page without a word;
    // the American Express and Discover cards, which this merchant does not
    // take, are refused with one box each, not one for each of their tracks.
    void demoSwipeRefusedOnce() {
        const struct {
            const char* account;
            bool refused;
        } lines[] = {{"4111111111111111", false}, {"4012888888881881", false},
                     {"5555555555554444", false}, {"5105105105105100", false},
                     {"378282246310005", true},   {"6011111111111117", true},
                     {"4111111111111111", false}};
        View()->OnCommand(CNVXgui32View::IDC_CLEAR, 0);
        for (const auto& line : lines) {
            program.frame->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(program.frame));
            boxes->boxes.clear();
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key_D, Qt::ControlModifier);
            // A refusal's box comes once its notice has run.
            for (int i = 0; i < 2; ++i) {
                FastTypist settle;
                settle.Flush();
                QTRY_VERIFY(settle.Done());
            }
            const QStringList expected =
                line.refused ? QStringList{ResString(kStrCardNotAccepted)} : QStringList{};
            QVERIFY2(Shown() == expected,
                     qPrintable(QLatin1String(line.account) + ": " + Shown().join(" | ")));
            // The swiped number shows its last four digits, refused or not.
            const QString account = QLatin1String(line.account);
            const QString masked = QString(account.size() - 4, '*') + account.right(4);
            QCOMPARE(GetControlText(Control("ACT"), 40), masked);
            // A refused card stands selected, for the clerk to type over.
            if (line.refused) {
                auto* edit = qobject_cast<QLineEdit*>(Control("ACT"));
                QVERIFY(edit);
                QCOMPARE(edit->selectedText(), masked);
            }
            if (!line.refused)
                QCOMPARE(GetControlText(Control("EXP"), 10), QStringLiteral("12/30"));
        }
    }
};

NVX_ENGINE_QTEST(FastKeysTest);
#include "test_entry_keys.moc"
