#include "app/file_utils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTextStream>
#include <QWidget>
#include <cerrno>

#include "app/control_ids.h"
#include "app/engine_text.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "app/settings_model.h"

namespace nvx {

namespace {

QString Slashed(const QString& path) {
    QString p = path;
    p.replace('\\', '/');
    return p;
}

QString WorkingDirectory() {
    CNVXgui32App* app = NvxApp();
    QString dir = app && !app->m_strWorkDir.isEmpty() ? app->m_strWorkDir : QDir::currentPath();
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

// The program's own files and those of the maker's other editions and the
// shared files of an installation; an export may not take any of these
// names.
const char* const kProgramFiles[] = {
    // this edition
    "norvalex.aut", "german.aut", "nxsetup.cde", "nxsetup.dat", "nxsetup.exe", "nvxapi.dll",
    "nvxdll16.dll", "nvxdll32.dll", "nvxdll32.lib", "norvalex.cde", "norvalex.dat", "norvalex.dll",
    "norvalex.exe", "norvalex.hlp", "norvalex.mdm", "norvalex.msg", "norvalex.msh", "norvalex.phn",
    "norvalex.ver", "nvxmlt32.exe", "nvxole32.exe", "nvxupg.exe",
    // the files of this system on Linux
    "norvalex", "norvalex.rcc", "libnvxdll32.so", "libnvxapi.so", "libnvxtapi.so", "nvxcli",
    "guidbase.db", "purchase.db", "norvalex.set", "norvalex.opt", "norvalex.rec", "norvalex.scr",
    "norvalex.ter", "norvalex.bin", "norvalex.chr", "norvalex.rng", "norvalex.hlw", "nvxtable.ste",
    // the three other editions: multi-lane, host gateway and kiosk
    "nvxmulti.aut", "nvxmulti.cde", "nvxmulti.dat", "nvxmulti.dll", "nvxmulti.exe", "nvxmulti.hlp",
    "nvxmulti.mdm", "nvxmulti.msg", "nvxmulti.msh", "nvxmulti.phn", "nvxmulti.ver", "nvxmulti.mdb",
    "nvxmulti.cnt", "nvxmsetup.exe", "nvxmsetup.hlp", "nvxmapi.dll", "nvxmdll32.dll",
    "nvxmdll32.lib", "nvxmole32.exe", "nvxgate.aut", "nvxgate.cde", "nvxgate.dat", "nvxgate.dll",
    "nvxgate.exe", "nvxgate.hlp", "nvxgate.mdm", "nvxgate.msg", "nvxgate.msh", "nvxgate.phn",
    "nvxgate.ver", "nvxgate.mdb", "nvxgate.cnt", "nvxgsetup.exe", "nvxgsetup.hlp", "nvxgapi.dll",
    "nvxgdll32.dll", "nvxgdll32.lib", "nvxgole32.exe", "nvxkiosk.aut", "nvxkiosk.cde",
    "nvxkiosk.dat", "nvxkiosk.dll", "nvxkiosk.exe", "nvxkiosk.hlp", "nvxkiosk.mdm", "nvxkiosk.msg",
    "nvxkiosk.msh", "nvxkiosk.phn", "nvxkiosk.ver", "nvxkiosk.mdb", "nvxkiosk.cnt", "nvxksetup.exe",
    "nvxksetup.hlp", "nvxkapi.dll", "nvxkdll32.dll", "nvxkdll32.lib", "nvxkole32.exe",
    // shared files
    "demoact.dem", "filelist.doc", "install.log", "readme.doc", "setup.hlp", "tips.txt",
    "unwise.exe", "vr.txm", "errors.txt", "license.txt", "mrctable.gui", "nvxtapi.log",
    "norvalex.ins", "norvalex.mer", "norvalex.mdb", "purchase.mdb", "guidbase.mdb", "setup.cnt",
    "purchase.hlp", "purchase.cnt", "gui32hlp.hlp", "gui32hlp.cnt", "mlt32hlp.hlp", "mlt32hlp.cnt",
    "bin.cde", "bin.dat", "nvxtapisetup.exe", "customer.txt"};

const char* const kOutputExtensions[] = {"000", "stt", "lst", "otb", "slk", "xid", "loh", "ans",
                                         "req", "bxx", "rev", "off", "set",
                                         // the offline file, a batch's waiting twin and
                                         // its merge marker and set-aside copy, the
                                         // engine's locks and counters
                                         "inb", "999", "twm", "twx", "lck", "seq", "ctr"};

bool IsDemoSetFile(const QString& name) {
    // demo01.set to demo22.set
    if (name.size() != 10 || !name.startsWith(QLatin1String("demo")) ||
        !name.endsWith(QLatin1String(".set")))
        return false;
    bool ok = false;
    const int n = name.mid(4, 2).toInt(&ok);
    return ok && name.at(4).isDigit() && name.at(5).isDigit() && n >= 1 && n <= 22;
}

// The text viewer's switch for a verb.
QString ViewerSwitch(int verb) {
    if (verb == 2) return QStringLiteral("-p");
    if (verb == 3) return QStringLiteral("-pt");
    return QStringLiteral("-o");
}

bool RunAndWait(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProgram(program);
    p.setArguments(args);
    p.start();
    if (!p.waitForStarted()) return false;
    p.waitForFinished(-1);
    return true;
}

}  // namespace

QString GetFileExtension(const QString& path) {
    const qsizetype dot = path.indexOf('.');
    return dot < 0 ? QString() : path.mid(dot + 1);
}

QString StripFileExtension(const QString& path) {
    const qsizetype dot = path.indexOf('.');
    return dot < 0 ? path : path.left(dot);
}

QString GetFileDirectory(const QString& path) {
    const QString p = Slashed(path);
    const qsizetype slash = p.lastIndexOf('/');
    return slash < 0 ? p : p.left(slash);
}

QString GetFileNamePart(const QString& path) {
    const QString p = Slashed(path);
    const qsizetype slash = p.lastIndexOf('/');
    return slash < 0 ? p : p.mid(slash + 1);
}

QString GetFileBaseName(const QString& path) {
    const QString p = Slashed(path);
    const qsizetype slash = p.lastIndexOf('/');
    const qsizetype dot = p.lastIndexOf('.');
    if (dot < 0 || dot < slash) return p;
    return p.mid(slash + 1, dot - slash - 1);
}

QString ResolveDirectory(const QString& path, const QString& baseDirectory) {
    const QString p = Slashed(path);
    if (p.isEmpty()) return baseDirectory;
    if (p.startsWith('/')) return p.endsWith('/') ? p : p + '/';
    QString base = Slashed(baseDirectory);
    if (base.endsWith('/')) base.chop(1);
    return base + '/' + p + (p.endsWith('/') ? QString() : QStringLiteral("/"));
}

int IsEngineOutputFile(const QString& fileName) {
    if (fileName.startsWith(QLatin1String("nxrpt"))) return 1;
    // Every extension counts: a lock file carries its batch's name whole
    // ("nortraiv.000.lck").
    const QStringList parts = fileName.split('.');
    for (qsizetype i = 1; i < parts.size(); ++i)
        for (const char* e : kOutputExtensions)
            if (parts.at(i) == QLatin1String(e)) return 1;
    return 0;
}

int IsProgramFile(const QString& fileName) {
    const QString lower = fileName.toLower();
    for (const char* name : kProgramFiles)
        if (lower == QLatin1String(name)) return 1;
    // The settings, definitions and tables of the engine are all its own
    // name's.
    if (lower.startsWith(QLatin1String("norvalex."))) return 1;
    if (IsDemoSetFile(lower)) return 1;
    return IsEngineOutputFile(lower);
}

void AddEngineFileNames(const QString& stem, QStringList& names) {
    static const char kLetters[] = "ACDGMSV12345";
    for (const char* ext : {".000", ".STT", ".LST"})
        for (const char* l = kLetters; *l; ++l) names.append(stem + QChar::fromLatin1(*l) + ext);
}

int IsReservedFileName(const QString& path) {
    const QString name = GetFileNamePart(path).toLower();
    const QString ext = GetFileExtension(name);
    const QString bare = StripFileExtension(name);
    if (IsProgramFile(name)) return 1;
    QStringList batchNames;
    AddEngineFileNames(OwnString(15301), batchNames);
    AddEngineFileNames(OwnString(15300), batchNames);
    const bool digitExtension =
        ext.size() >= 3 && ext.at(0).isDigit() && ext.at(1).isDigit() && ext.at(2).isDigit();
    for (const QString& b : batchNames) {
        const QString lower = b.toLower();
        if (lower == name) return 1;
        if (StripFileExtension(lower) == bare && digitExtension) return 1;
    }
    return 0;
}

int FileExists(const QString& path) { return QFileInfo::exists(Slashed(path)) ? 1 : 0; }

int ForceDeleteFile(const QString& path) {
    const QString p = Slashed(path);
    QFileInfo info(p);
    if (!info.exists() && !info.isSymLink()) return 0;
    // A read-only file is made writable first, as the clerk asked for it to go.
    QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::WriteOwner);
    return QFile::remove(p) ? 1 : 0;
}

int CopyWholeFile(const QString& source, const QString& target) {
    QFile out(Slashed(target));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    QFile in(Slashed(source));
    if (!in.open(QIODevice::ReadOnly)) return 0;
    const QByteArray all = in.readAll();
    if (in.error() != QFileDevice::NoError) return 0;
    if (out.write(all) != all.size()) return 0;
    return out.flush() ? 1 : 0;
}

int ReadTextFile(const QString& path, QStringList& lines) {
    QFile f(Slashed(path));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray all = f.readAll();
    lines.clear();
    if (f.error() != QFileDevice::NoError) return 0;
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        qsizetype stop = end;
        if (stop > start && all.at(stop - 1) == '\r') --stop;
        lines.append(FromEngineText(all.mid(start, stop - start)));
        start = end + 1;
    }
    return 1;
}

int WriteTextFile(const QString& path, int mode, const QStringList& lines) {
    QFile f(Slashed(path));
    if (mode == 1) {
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    } else {
        if (!f.exists() || !f.open(QIODevice::ReadWrite | QIODevice::Append)) return 0;
    }
    for (const QString& line : lines) {
        const QByteArray bytes = ToEngineBytes(line) + "\r\n";
        if (f.write(bytes) != bytes.size()) return 0;
    }
    return f.flush() ? 1 : 0;
}

int ReplaceTextFile(const QString& path, const QStringList& lines) {
    QSaveFile f(Slashed(path));
    if (!f.open(QIODevice::WriteOnly)) return 0;
    for (const QString& line : lines) {
        const QByteArray bytes = ToEngineBytes(line) + "\r\n";
        if (f.write(bytes) != bytes.size()) {
            f.cancelWriting();
            return 0;
        }
    }
    return f.commit() ? 1 : 0;
}

bool OpenOwnerOnly(QFile& file, QIODevice::OpenMode mode) {
    constexpr QFileDevice::Permissions kOwner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(mode, kOwner)) return false;
    // open() applies the permissions only to a file it creates.
    if (!file.setPermissions(kOwner)) {
        file.close();
        return false;
    }
    return true;
}

BatchFileLock::BatchFileLock(const QString& batchPath) {
    const QByteArray name = QFile::encodeName(Slashed(batchPath) + QStringLiteral(".LCK"));
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

BatchFileLock::~BatchFileLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool AppendWholeOrNothing(const QString& path, const QByteArray& bytes) {
    BatchFileLock lock(path);
    if (!lock.Held()) return false;
    const QByteArray name = QFile::encodeName(Slashed(path));
    const int fd =
        ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        return false;
    }
    const off_t before = st.st_size;
    QByteArray out = bytes;
    if (before > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, before - 1) == 1 && last != '\n') out.prepend("\r\n");
    }
    qsizetype done = 0;
    bool ok = true;
    while (done < out.size()) {
        const ssize_t w = ::write(fd, out.constData() + done, size_t(out.size() - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += w;
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) {
        // What was written of it goes again: the file is as it was.
        if (::ftruncate(fd, before) == 0) ::fsync(fd);
    }
    ::close(fd);
    return ok;
}

int WriteArchiveLines(QTextStream& archive, int kind, const QStringList& lines) {
    if (kind != 1 && kind != 2) return 0;
    for (const QString& line : lines) archive << line << '\n';
    archive.flush();
    return archive.status() == QTextStream::Ok ? 1 : 0;
}

int ReadArchiveLines(QTextStream& archive, QStringList& lines) {
    lines.clear();
    QString line;
    while (archive.readLineInto(&line)) lines.append(line);
    return archive.status() == QTextStream::Ok ? 1 : 0;
}

void ReportMissingFile(const QString& path) {
    ShowMessageBox(ResFormat(11295, GetFileNamePart(path), GetFileDirectory(path)),
                   BoxIcon::Exclamation);
}

void OpenFileWith(const QString& path, int verb, int how) {
    if (path.isEmpty()) return;
    if (how == 0)
        ShellOpenFile(path, verb);
    else if (how == 1)
        OpenInTextViewer(path, verb);
}

void ShellOpenFile(const QString& path, int verb) {
    const QString name = GetFileNamePart(path);
    const QString dir = GetFileDirectory(path);
    // Printing goes to the print spooler, opening to the desktop's program
    // for the file; both get the name as one argument, never through a shell.
    const bool print = verb == 2 || verb == 3;
    const bool started = QProcess::startDetached(
        print ? QStringLiteral("lp") : QStringLiteral("xdg-open"), {name}, dir);
    if (!started) ShowMessageBox(ResFormat(11296, name, dir), BoxIcon::Exclamation);
}

void OpenInTextViewer(const QString& path, int verb) {
    const QString p = Slashed(path);
    const QString name = GetFileNamePart(p);
    QString dir = GetFileDirectory(p);
    if (dir == p) dir = QDir::currentPath();
    QString viewerName = ResString(15318);
    QString viewerDir = dir;
    if (name.endsWith(QLatin1String("TMP")) || name.endsWith(QLatin1String("TXT")))
        viewerDir = GetFileDirectory(dir);
    QString viewer = viewerDir + '/' + viewerName;
    for (;;) {
        if (RunAndWait(viewer, {ViewerSwitch(verb), name}, dir)) {
            if (QWidget* w = QApplication::activeWindow()) {
                w->showNormal();
                w->raise();
                w->activateWindow();
            }
            return;
        }
        if (ShowMessageBox(ResFormat(11296, viewerName, viewer), BoxIcon::Exclamation,
                           BoxButtons::OkCancel) != BoxOk)
            return;
        if (BrowseForProgram(viewer, viewerName) != BoxOk) return;
    }
}

int BrowseForProgram(QString& path, QString& name, QWidget* parent) {
    QFileDialog dialog(parent, ResString(15824), path, ResString(14113));
    dialog.setDefaultSuffix(ResString(15458));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return BoxCancel;
    path = dialog.selectedFiles().front();
    name = GetFileNamePart(path);
    return BoxOk;
}

QString GetDataFilePath(const QString& fileName, int where, const CNorvalexSET* settings) {
    if (where == 0) {
        const QString* pth = settings ? settings->GetFieldValue(2, QStringLiteral("PTH")) : nullptr;
        return ResolveDirectory(pth ? *pth : QString(), WorkingDirectory()) + fileName;
    }
    if (where == 1) return WorkingDirectory() + fileName;
    return QString();
}

QString GetEngineSettingsPath(const QString& remoteRoot) {
    CNVXgui32App* app = NvxApp();
    if (!app) return QString();
    QString answer;
    if (app->ProcessRequest(QStringLiteral("\"UI\",\"99\",\"236\""), answer, 260, false, false,
                            false) != 0)
        return QString();
    answer = answer.trimmed();
    if (answer.isEmpty() || !answer.startsWith('Y')) return answer;
    if (!app->Frame()->IsRemoteMode()) return answer.mid(1);
    // The server's path seen from this machine: from its first path
    // character on, below the directory where the server's files are seen.
    const QString server = Slashed(answer);
    const qsizetype slash = server.indexOf('/');
    const QString tail = slash < 0 ? '/' + server : server.mid(slash);
    QString root = Slashed(remoteRoot);
    while (root.endsWith('/')) root.chop(1);
    return root + tail;
}

int LoadSettingsModel(CNorvalexSET* settings, int definitions, const QString& remoteRoot) {
    if (!settings) return 0;
    const QString cde = GetDataFilePath(QStringLiteral("nxsetup.cde"), 1, nullptr);
    const QString dat = GetDataFilePath(QStringLiteral("nxsetup.dat"), 1, nullptr);
    const QString set = GetEngineSettingsPath(remoteRoot);
    if (cde.isEmpty() || dat.isEmpty() || set.isEmpty()) return 0;
    if (definitions) {
        settings->LoadDefinitions(dat, cde);
        if (!settings->IsDatLoaded()) {
            ReportMissingFile(dat);
            return 0;
        }
        if (!settings->IsCdeLoaded()) {
            ReportMissingFile(cde);
            return 0;
        }
        return 1;
    }
    settings->Open(set);
    return settings->IsSetLoaded() ? 1 : 0;
}

int GetFreeMemory(double& bytes, double& megabytes) {
    struct sysinfo info {};
    if (sysinfo(&info) == 0)
        bytes = static_cast<double>(info.freeram) * static_cast<double>(info.mem_unit);
    else
        bytes = 0.0;
    megabytes = bytes / 1048576.0;
    return 1;
}

int GetFreeDiskSpace(double& bytes, double& megabytes) {
    QStorageInfo storage(QDir::currentPath());
    if (!storage.isValid()) return 0;
    bytes = static_cast<double>(storage.bytesAvailable());
    megabytes = bytes / 1048576.0;
    return 1;
}

int EnableDlgItem(QWidget* parent, int controlId, bool enable) {
    QWidget* w = parent ? FindControl(parent, controlId) : nullptr;
    if (!w) return 0;
    w->setEnabled(enable);
    return 1;
}

int ShowDlgItem(QWidget* dialog, int controlId, bool show) {
    QWidget* w = dialog ? FindControl(dialog, controlId) : nullptr;
    if (!w) return 0;
    w->setVisible(show);
    return 1;
}

double GetAppMaxAmount() {
    CNVXgui32App* app = NvxApp();
    return app ? app->m_dMaxAmount : 0.0;
}

}  // namespace nvx
