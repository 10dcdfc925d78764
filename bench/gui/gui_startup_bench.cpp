// One run of norvalex's start-up for the benchmark's "gui" section, in a
// process of its own (the engine starts once per process):
//   nvx_bench_gui_startup --start DIR    the program's start-up on DIR, to
//                                         its shown main window
//   nvx_bench_gui_startup --engine DIR   the engine's initialisation alone
//                                         ("I1" and the options, through the
//                                         program's request wrapper)
// It prints one line: "ok MILLISECONDS" or "failed MILLISECONDS REASON".
// The caller gives it a fresh profile and runtime directory and an
// offscreen platform.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/main_frame.h"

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
        app.ParseCommandLine(switches);
        clock.start();
        QString unused;
        app.ProcessRequest(QString(), unused, 0, false, false, true);
        ok = app.m_bEngineReady == 1;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (ok)
        std::printf("ok %.2f\n", ms);
    else
        std::printf("failed %.2f %s\n", ms, qPrintable(reason.simplified()));
    app.ExitInstance();
    return 0;
}
