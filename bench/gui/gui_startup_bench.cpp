// Start-up of norvalex to its shown main window, on fresh copies of the
// demonstration directory (offscreen), median of runs, printed beside the
// engine's own initialisation ("I1" through the program's request wrapper)
// on copies of the same directory. Each run is a process of its own, as the
// engine starts once per process: the bench runs itself with --start or
// --engine and a directory, and reads one line back:
//   ok MILLISECONDS | failed MILLISECONDS REASON
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/doc_template.h"
#include "mainwnd/main_frame.h"

namespace {

constexpr int kRuns = 7;

bool CopyFiles(const QString& from, const QString& to) {
    QDir src(from);
    for (const QString& name : src.entryList(QDir::Files))
        if (!QFile::copy(src.filePath(name), to + "/" + name)) return false;
    return true;
}

// One run in this process: the program's start-up on the directory, or the
// engine's initialisation alone.
int RunOnce(int argc, char** argv, bool whole, const QString& dir) {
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
        // The tip of the day is not part of the start-up's time.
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

struct Figures {
    QList<double> times;
    QString failure;
};

Figures Measure(const QString& mode) {
    Figures f;
    for (int i = 0; i < kRuns; ++i) {
        QTemporaryDir work(QDir::tempPath() + "/nvxbench_XXXXXX");
        QTemporaryDir config(QDir::tempPath() + "/nvxbenchcfg_XXXXXX");
        QTemporaryDir runtime(QDir::tempPath() + "/nvxbenchrun_XXXXXX");
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        if (!CopyFiles(NVX_DATA_DIR, work.path()) || !CopyFiles(NVX_DEMO_DIR, work.path()) ||
            !QFile::copy(QStringLiteral(NVX_BUILD_DATA_DIR) + "/guidbase.db",
                         work.path() + "/guidbase.db")) {
            f.failure = QStringLiteral("cannot make the demonstration copy");
            return f;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {mode, work.path()});
        child.waitForFinished(120000);
        const QString line = QString::fromLatin1(child.readAllStandardOutput()).trimmed();
        const QStringList parts = line.split(' ');
        if (parts.value(0) == QLatin1String("ok")) {
            f.times.append(parts.value(1).toDouble());
        } else {
            f.failure = line.isEmpty() ? QStringLiteral("no answer from the run") : line;
            return f;
        }
    }
    return f;
}

double Median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Print(const char* what, const Figures& f) {
    if (f.failure.isEmpty())
        std::printf("  %-44s %9.2f ms (median of %d)\n", what, Median(f.times), kRuns);
    else
        std::printf("  %-44s %s\n", what, qPrintable(f.failure));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (QByteArray(argv[1]) == "--start" || QByteArray(argv[1]) == "--engine"))
        return RunOnce(argc, argv, QByteArray(argv[1]) == "--start",
                       QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    std::printf("norvalex start-up on fresh demonstration copies, offscreen:\n");
    Print("engine initialisation (I1 and the options)", Measure("--engine"));
    Print("start-up to the shown main window", Measure("--start"));
    return 0;
}
