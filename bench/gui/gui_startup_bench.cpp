// One run of norvalex's start-up for the benchmark's "gui" section, in a
// process of its own (the engine starts once per process):
//   nvx_bench_gui_startup --start DIR    the program's start-up on DIR, to
//                                         its shown main window
//   nvx_bench_gui_startup --engine DIR   the engine's initialisation alone
//                                         ("I1" and the options, sent as the
//                                         program's start-up sends them)
// It prints one line: "ok MILLISECONDS" or "failed MILLISECONDS REASON".
// The caller gives it a fresh profile and runtime directory and an
// offscreen platform.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/main_frame.h"
#include "nvxdll32.h"

namespace {

QString Quoted(const QString& a, const QString& b) { return "\"" + a + "\",\"" + b + "\""; }

// One request line to the engine, as the program's wrapper hands it over.
int EngineCall(const QString& line) {
    const QByteArray bytes = line.toLatin1();
    char answer[65];
    std::memset(answer, ' ', sizeof answer - 1);
    answer[sizeof answer - 1] = '\0';
    EngineRequest record{};
    record.requestLength = static_cast<uint16_t>(bytes.size());
    record.request = bytes.constData();
    record.answerCapacity = static_cast<uint16_t>(sizeof answer - 1);
    record.answerBuffer = answer;
    return D32NXProcess(&record);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (QByteArray(argv[1]) != "--start" && QByteArray(argv[1]) != "--engine")) {
        std::fprintf(stderr, "usage: nvx_bench_gui_startup --start|--engine DIR\n");
        return 2;
    }
    const bool whole = QByteArray(argv[1]) == "--start";
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QApplication qt(argc, argv);
    QString reason;
    nvx::SetMessageBoxHandler([&reason](const nvx::MessageBoxRequest& r) {
        if (reason.isEmpty()) reason = r.text;
        return int(nvx::BoxOk);
    });
    QDir::setCurrent(dir);
    nvx::CNVXgui32App app;
    nvx::NvxDocTemplate document(&app);
    app.SetStartupHost(&document);
    app.SetBundlePath(QStringLiteral(NVX_RESOURCE_BUNDLE));
    const QString switches = "-D -E" + dir;
    QElapsedTimer clock;
    bool ok = false;
    if (whole) {
        // The tip of the day waits for the clerk: not part of the start-up.
        nvx::SetRegistryKey(nvx::OwnString(14508));
        nvx::WriteProfileInt(QStringLiteral("Tip"), QStringLiteral("StartUp"), 1);
        clock.start();
        ok = app.InitInstance(switches);
        if (ok) {
            QApplication::processEvents();
            ok = document.MainFrame() && document.MainFrame()->isVisible();
        }
    } else {
        // The engine's part of the start-up: the same requests ("I1" with
        // the switches, then the three options) sent to the engine as the
        // wrapper sends them while the program starts, that is at once.
        // Through the wrapper outside a start-up each would first let
        // window messages through for 100 ms, which the start-up above
        // does not, and the engine's row would hold more than the
        // start-up that contains it.
        const nvx::FrameState* frame = app.Frame();
        const QString lines[] = {
            Quoted(nvx::ResString(11331), switches),
            Quoted(nvx::ResString(11332), frame->DebugOption() == 1 ? "2" : "0"),
            Quoted(nvx::ResString(11333), frame->TrainingOption() == 1 ? "Y" : "N"),
            Quoted(nvx::ResString(11334), frame->OfflineOption() == 1 ? "Y" : "N"),
        };
        clock.start();
        ok = true;
        for (const QString& line : lines) ok = ok && EngineCall(line) == 0;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (ok)
        std::printf("ok %.2f\n", ms);
    else
        std::printf("failed %.2f %s\n", ms, qPrintable(reason.simplified()));
    app.ExitInstance();
    return 0;
}
