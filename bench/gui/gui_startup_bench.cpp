// One run of norvalex's start-up for the benchmark's "gui" section, in a
// process of its own (the engine starts once per process):
//   nvx_bench_gui_startup --start DIR    the program's start-up on DIR, to
//                                         its main window shown and mapped;
//                                         beside it the part of it the engine
//                                         took for "I1" and the options, which
//                                         the program's wrapper sent, and for
//                                         the start-up's other requests
//   nvx_bench_gui_startup --engine DIR   the engine's initialisation alone
//                                         (the same "I1" and options lines,
//                                         handed to the engine directly)
// It prints one line: "ok MILLISECONDS [ENGINE MILLISECONDS OTHER ENGINE
// MILLISECONDS]" or "failed MILLISECONDS REASON".
// The caller gives it a fresh profile and runtime directory and the
// platform: offscreen, or the display it names.
#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/main_frame.h"
#include "nvxdll32.h"

namespace {

// The time the engine took, inside the start-up, for the requests of its
// initialisation that the wrapper sends ("I1" and the three options), and
// for the start-up's other requests (the setup values, the engine's paths,
// the card types and ranges the view asks for).
double g_engineInitMs = 0;
double g_engineOtherMs = 0;
bool g_timing = false;

bool IsInitialisationLine(const EngineRequest* r) {
    if (!r || !r->request || r->requestLength < 4 || r->request[0] != '"') return false;
    const std::string code(r->request + 1, 2);
    for (int id : {11331, 11332, 11333, 11334})
        if (nvx::ResString(id).toStdString() == code) return true;
    return false;
}

}  // namespace

// Every engine request of this program passes here on its way to the
// engine's library, which is opened by its path (the executable's own
// definition stands in for the library's, so the linker no longer ties the
// library to the program), so the start-up's own engine calls are timed
// where the wrapper makes them.
extern "C" int32_t D32NXProcess(EngineRequest* request) {
    using Entry = int32_t (*)(EngineRequest*);
    static void* const library = dlopen(NVX_ENGINE_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    static const Entry engine =
        library ? reinterpret_cast<Entry>(dlsym(library, "D32NXProcess")) : nullptr;
    if (!engine) return -1;
    if (!g_timing) return engine(request);
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t result = engine(request);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    (IsInitialisationLine(request) ? g_engineInitMs : g_engineOtherMs) += ms;
    return result;
}

namespace {

QString Quoted(const QString& a, const QString& b) { return "\"" + a + "\",\"" + b + "\""; }

// How long a start-up may wait for its window to be mapped.
constexpr int kMapWaitMs = 30000;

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
        g_timing = true;
        clock.start();
        ok = app.InitInstance(switches);
        g_timing = false;
        // Shown, and mapped: the window system has put it on the screen
        // (at once offscreen; on a display once its server says so).
        QWindow* window = ok && document.MainFrame() ? document.MainFrame()->windowHandle() : nullptr;
        QDeadlineTimer deadline(kMapWaitMs);
        while (window && !window->isExposed() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ok = ok && document.MainFrame()->isVisible() && window && window->isExposed();
    } else {
        // The engine's part of the start-up: the same requests ("I1" with
        // the switches as the start-up passes them on, then the three
        // options) handed to the engine directly. Through the wrapper
        // outside a start-up each would first let window messages through
        // for 100 ms, which the start-up does not.
        app.ParseCommandLine(switches);
        const nvx::FrameState* frame = app.Frame();
        const QString lines[] = {
            Quoted(nvx::ResString(11331), app.m_strSwitches.trimmed()),
            Quoted(nvx::ResString(11332), frame->DebugOption() == 1 ? "2" : "0"),
            Quoted(nvx::ResString(11333), frame->TrainingOption() == 1 ? "Y" : "N"),
            Quoted(nvx::ResString(11334), frame->OfflineOption() == 1 ? "Y" : "N"),
        };
        clock.start();
        ok = true;
        for (const QString& line : lines) ok = ok && EngineCall(line) == 0;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (ok && whole)
        std::printf("ok %.2f %.2f %.2f\n", ms, g_engineInitMs, g_engineOtherMs);
    else if (ok)
        std::printf("ok %.2f\n", ms);
    else
        std::printf("failed %.2f %s\n", ms, qPrintable(reason.simplified()));
    app.ExitInstance();
    return 0;
}
