// The program started live, as a merchant's counter starts it (no
// training), on a fresh demonstration copy whose sales go to a card host over
// the line. The engine's clock runs ten times faster than the wall, so the
// host's time-outs pass quickly without a test waiting on the wall clock.
// The engine starts once per process, so a class that uses the fixture runs
// in a process of its own.
#pragma once
#include <QAbstractButton>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/message_box.h"
#include "dialogs/batch_dialogs.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transaction_dialog.h"
#include "mainwnd/window_fixture.h"
#include "peers/fast_clock.h"
#include "peers/iso_host.h"
#include "platform/clock.h"
#include "search/history_dialog.h"
#include "support/gui_test_support.h"

namespace testsupport {

class LiveHostWindow {
  public:
    LiveHostWindow() = default;
    LiveHostWindow(const LiveHostWindow&) = delete;
    LiveHostWindow& operator=(const LiveHostWindow&) = delete;
    ~LiveHostWindow() { Stop(); }

    // The ISO 8583 card host on loopback, approving every request, and the
    // settings' credit link (line 10) pointed at it with a host time-out of
    // thirty seconds of the engine's time. False with the reason.
    bool StartIsoHost(QString* why) {
        if (!demo.ok) return Fail(why, QStringLiteral("no demonstration copy"));
        hostDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/nvxhost_XXXXXX");
        if (!hostDir_->isValid()) return Fail(why, QStringLiteral("no folder for the card host"));
        if (const std::string missing = peers::IsoHost::Missing(); !missing.empty())
            return Fail(why, QString::fromStdString(missing));
        isoHost = std::make_unique<peers::IsoHost>(
            peers::IsoHostOptions{"default", -1, "raw", "", {"approve"}},
            (hostDir_->path() + "/host.log").toStdString());
        if (!isoHost->Running()) return Fail(why, QStringLiteral("the card host did not start"));
        static const QString kLinkRest = QStringLiteral(
            "\",\"\",\"N\",\"30\",\"\",\"\",\"N\",\"0\",\"0\",\"N\",\"\",\"N\",\"N\",\"\","
            "\"0\",\"3 5\",\"0\",\"0\",\"0\",\"0\",\"0\"");
        if (!ReplaceSettingsLine(
                demo.file("NORVALEX.SET"), 10,
                "\"TCP1~127.0.0.1:" + QString::number(isoHost->port()) + kLinkRest))
            return Fail(why, QStringLiteral("the host link could not be set"));
        return true;
    }

    // The program's start-up on the copy, live, on the fast clock; from
    // then on every message box is recorded in `shown` and answered No (or
    // OK). False with the texts of the boxes the start-up showed.
    bool Start(QString* why) {
        if (!program.dirs.ok || !demo.ok)
            return Fail(why, QStringLiteral("no fresh profile or demonstration copy"));
        platform::SetClock(&clock);
        clockSet_ = true;
        if (!program.Start(QString(), false)) return Fail(why, program.boxes.join(" | "));
        oldHandler_ = nvx::SetMessageBoxHandler([this](const nvx::MessageBoxRequest& r) {
            shown.append(r.text);
            return r.buttons == nvx::BoxButtons::YesNo ? int(nvx::BoxNo) : int(nvx::BoxOk);
        });
        handlerSet_ = true;
        return true;
    }

    // The program ended, then the card host; the wall clock back.
    void Stop() {
        if (handlerSet_) nvx::SetMessageBoxHandler(oldHandler_);
        handlerSet_ = false;
        program.Stop();
        isoHost.reset();
        if (clockSet_) platform::SetClock(nullptr);
        clockSet_ = false;
    }

    // Settlement > Settle, once for each of that many card types' batches;
    // false when the settlement dialog did not show each time.
    bool Settle(int batches = 1) {
        int seen = 0;
        for (int k = 0; k < batches; ++k) {
            ModalCloser closer([&seen](QWidget* modal) {
                if (auto* dialog = qobject_cast<nvx::CSettlementDlg*>(modal)) {
                    ++seen;
                    if (auto* settle = qobject_cast<QAbstractButton*>(dialog->GetDlgItem(10016)))
                        settle->click();
                    return;
                }
                if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
            });
            if (!Frame()->OnCommand(31860, 0)) return false;
        }
        return seen == batches;
    }
    // Ledger > History Search, its dates today's; null when it did not show.
    // The find dialog of the page is the frame's child too: the history
    // dialog is told by its own type.
    nvx::HistoryFindDialog* HistoryForToday() {
        if (!Frame()->OnCommand(31802, 0)) return nullptr;
        nvx::HistoryFindDialog* history = nullptr;
        for (QDialog* d : Frame()->findChildren<QDialog*>())
            if (auto* h = dynamic_cast<nvx::HistoryFindDialog*>(d)) history = h;
        if (!history || !history->isVisible()) return nullptr;
        history->fromDate->setDate(QDate::currentDate());
        history->toDate->setDate(QDate::currentDate());
        return history;
    }

    nvx::CMainFrame* Frame() const { return program.frame; }
    nvx::CNVXgui32View* View() const { return program.view; }
    // The entry page shown now.
    nvx::TransactionDialog* Page() const {
        return qobject_cast<nvx::TransactionDialog*>(View()->GetCurrentTransactionDialog());
    }

    StartedProgram program;
    DemoCopy& demo = program.demo;
    peers::FastClock clock{10};
    std::unique_ptr<peers::IsoHost> isoHost;
    // The message boxes shown after the start-up, in order.
    QStringList shown;

  private:
    static bool Fail(QString* why, const QString& reason) {
        if (why) *why = reason;
        return false;
    }

    std::unique_ptr<QTemporaryDir> hostDir_;
    nvx::MessageBoxHandler oldHandler_;
    bool handlerSet_ = false;
    bool clockSet_ = false;
};

}  // namespace testsupport
