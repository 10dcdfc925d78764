/*
 * Path, file and small system helpers for the rest of the program. The path helpers share Slashed,
 * so that a "\" and a "/" split a path alike. Writing takes one of two routes: OpenRegularQFile
 * opens the target in place, while ReplaceFileWhole checks the name, fills a temporary file from
 * CreateUniqueBeside, flushes it and hands it to RenameOver, which checks the name again and
 * renames. The text-file functions convert each line between Unicode and the engine's bytes. A
 * failed file operation comes back as 0, false or an empty string.
 */
#include "app/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTextStream>
#include <QWidget>
#include <cerrno>
#include <cstdlib>

#include "app/control_ids.h"
#include "app/engine_text.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "app/settings_model.h"
#include "platform/regular_file.h"

namespace nvx {

namespace {

QString Slashed(const QString& path) {
    QString p = path;
    p.replace('\\', '/');
    return p;
}

// The result ends in "/" whichever source it comes from, so a file name can be appended directly.
// Without an application object, or with no directory set in it, the process's current directory
// is used.
QString WorkingDirectory() {
    CNVXgui32App* app = NvxApp();
    QString dir = app && !app->m_strWorkDir.isEmpty() ? app->m_strWorkDir : QDir::currentPath();
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

// The text viewer's switch for a verb.
QString ViewerSwitch(int verb) {
    if (verb == 2) return QStringLiteral("-p");
    if (verb == 3) return QStringLiteral("-pt");
    return QStringLiteral("-o");
}

// False means only that the program did not start; its exit code is not looked at. The wait for
// its end has no time limit and blocks the calling thread until the program is closed.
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

// The first dot counts, not the last: "a.tar.gz" gives "tar.gz" here and "a" from
// StripFileExtension. A dot in a directory name counts too, so IsReservedFileName cuts the path
// down to its last part before calling either.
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

// Unlike GetFileExtension this cuts at the last dot: for "out/run.tar.gz" the slash is at 3 and
// the dot at 11, so 7 characters from position 4 are taken, "run.tar". With no dot after the last
// "/" the whole path comes back, directory included.
QString GetFileBaseName(const QString& path) {
    const QString p = Slashed(path);
    const qsizetype slash = p.lastIndexOf('/');
    const qsizetype dot = p.lastIndexOf('.');
    if (dot < 0 || dot < slash) return p;
    return p.mid(slash + 1, dot - slash - 1);
}

QString ResolveDirectory(const QString& path, const QString& baseDirectory) {
    const QString p = Slashed(path);
    // The base is returned as it came, so it has to end in "/" already for the result to do so.
    if (p.isEmpty()) return baseDirectory;
    if (p.startsWith('/')) return p.endsWith('/') ? p : p + '/';
    QString base = Slashed(baseDirectory);
    // One "/" is taken off and put back by the join, so "data" below "/srv/nvx" or "/srv/nvx/"
    // gives "/srv/nvx/data/" both times. A base of "/" becomes empty here and still gives
    // "/data/".
    if (base.endsWith('/')) base.chop(1);
    return base + '/' + p + (p.endsWith('/') ? QString() : QStringLiteral("/"));
}

void AddEngineFileNames(const QString& stem, QStringList& names) {
    static const char kLetters[] = "ACDGMSV12345";
    for (const char* ext : {".000", ".STT", ".LST"})
        for (const char* l = kLetters; *l; ++l) names.append(stem + QChar::fromLatin1(*l) + ext);
}

// Compares in lower case and on the last path part alone, so neither the directory nor the case of
// letters hides a reserved name. The batch names are built from two stems in the program's
// resources.
int IsReservedFileName(const QString& path) {
    const QString name = GetFileNamePart(path).toLower();
    const QString ext = GetFileExtension(name);
    const QString bare = StripFileExtension(name);
    if (IsProgramFile(name)) return 1;
    QStringList batchNames;
    AddEngineFileNames(OwnString(15301), batchNames);
    AddEngineFileNames(OwnString(15300), batchNames);
    // Only the first three characters after the first dot need to be digits. With a stem "x", the
    // name "xa.017" is not in the list, but its bare part equals that of "xa.000", so it is
    // reserved as well.
    const bool digitExtension =
        ext.size() >= 3 && ext.at(0).isDigit() && ext.at(1).isDigit() && ext.at(2).isDigit();
    for (const QString& b : batchNames) {
        const QString lower = b.toLower();
        if (lower == name) return 1;
        if (StripFileExtension(lower) == bare && digitExtension) return 1;
    }
    return 0;
}

// A link is followed, so a dangling one counts as missing; a directory counts as existing.
int FileExists(const QString& path) { return QFileInfo::exists(Slashed(path)) ? 1 : 0; }

int ForceDeleteFile(const QString& path) {
    const QString p = Slashed(path);
    QFileInfo info(p);
    // exists() follows a link and is false for a dangling one, so isSymLink is asked too;
    // otherwise such a link could not be deleted.
    if (!info.exists() && !info.isSymLink()) return 0;
    // A read-only file is made writable first, as the clerk asked for it to
    // go; a link goes itself, the file it points at left as it is.
    if (!info.isSymLink())
        QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::WriteOwner);
    return QFile::remove(p) ? 1 : 0;
}

// The source is held in memory whole. The target keeps its own permissions when it exists and is
// owner-only when new; those of the source are not carried over.
int CopyWholeFile(const QString& source, const QString& target) {
    QFile in;
    if (!OpenRegularQFile(in, source, O_RDONLY)) return 0;
    const QByteArray all = in.readAll();
    // An empty array can mean an empty file or a failed read; only the error state tells them
    // apart, and without this test a failed read would replace the target with partial data.
    if (in.error() != QFileDevice::NoError) return 0;
    return ReplaceFileWhole(Slashed(target), all) ? 1 : 0;
}

int ReadTextFile(const QString& path, QStringList& lines) {
    QFile f(Slashed(path));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray all = f.readAll();
    lines.clear();
    if (f.error() != QFileDevice::NoError) return 0;
    qsizetype start = 0;
    // A line end closes a line rather than opening another, so a file ending in LF yields no extra
    // empty line. The bytes "a", CR, LF, CR, LF, "b" give "a", "" and "b": the last line needs no
    // line end.
    while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        qsizetype stop = end;
        // Only one CR is dropped, and the test against start keeps an empty line from looking back
        // into the line before it.
        if (stop > start && all.at(stop - 1) == '\r') --stop;
        lines.append(FromEngineText(all.mid(start, stop - start)));
        start = end + 1;
    }
    return 1;
}

// Writes into the file itself, so lines written before a failure stay there; ReplaceTextFile is
// the one that leaves the old content in that case.
int WriteTextFile(const QString& path, int mode, const QStringList& lines) {
    QFile f;
    if (!OpenRegularQFile(f, Slashed(path),
                          mode == 1 ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_APPEND))
        return 0;
    for (const QString& line : lines) {
        const QByteArray bytes = ToEngineBytes(line) + "\r\n";
        if (f.write(bytes) != bytes.size()) return 0;
    }
    // QFile buffers its writes, so a full disk may show only when the buffer is flushed.
    return f.flush() ? 1 : 0;
}

int ReplaceTextFile(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += ToEngineBytes(line) + "\r\n";
    return ReplaceFileWhole(Slashed(path), bytes) ? 1 : 0;
}

bool OpenOwnerOnly(QFile& file, QIODevice::OpenMode mode) {
    // O_CREAT is added whatever the mode, so a missing file is made. Reading is granted only when
    // the mode asks for it.
    int flags = mode & QIODevice::ReadOnly ? O_RDWR : O_WRONLY;
    flags |= O_CREAT;
    if (mode & QIODevice::Append) flags |= O_APPEND;
    if (mode & QIODevice::Truncate) flags |= O_TRUNC;
    // The name is copied first because OpenRegularQFile sets the file name on this same object.
    const QString path = file.fileName();
    if (!OpenRegularQFile(file, path, flags)) return false;
    // A file made now is owner-only already; one that was there loses
    // every other permission.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // The file is closed so that the caller cannot go on writing to one that others may still
        // read.
        file.close();
        return false;
    }
    return true;
}

bool IsRefusedName(const QString& path) {
    return platform::RefusalOf(QFile::encodeName(Slashed(path)).toStdString()) !=
           platform::Refusal::None;
}

// The descriptor is opened and checked first and then given to Qt, so the file checked is the file
// used; opening by name a second time could reach another one.
bool OpenRegularQFile(QFile& file, const QString& path, int flags) {
    const int fd = platform::OpenRegularFile(QFile::encodeName(Slashed(path)).toStdString(), flags);
    if (fd < 0) return false;
    // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out and
    // compared.
    QIODevice::OpenMode mode = (flags & O_ACCMODE) == O_RDONLY   ? QIODevice::ReadOnly
                               : (flags & O_ACCMODE) == O_WRONLY ? QIODevice::WriteOnly
                                                                 : QIODevice::ReadWrite;
    if (flags & O_APPEND) mode |= QIODevice::Append;
    file.setFileName(Slashed(path));
    // AutoCloseHandle makes the QFile close the descriptor later. When this open fails the
    // descriptor still belongs to this function, which closes it.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString CreateUniqueBeside(const QString& path) {
    // The name lies in the target's own directory, hence normally on the same file system, which
    // rename needs. mkostemp writes the chosen characters over the X's in this buffer, so the
    // buffer holds the real name afterwards.
    QByteArray name = QFile::encodeName(Slashed(path)) + ".XXXXXX";
    // mkostemp creates the name with O_EXCL, readable and writable by its
    // owner alone: nothing that stood or was put under it is written through.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return QString();
    ::close(fd);
    return QFile::decodeName(name);
}

namespace {

// A rename lasts through a power failure only once the directory holding the name is flushed. A
// bare name means ".", and a name directly below the root means "/".
bool SyncDirectoryOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray dir = slash < 0    ? QByteArray(".")
                           : slash == 0 ? QByteArray("/")
                                        : path.left(slash);
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Takes over the temporary file: on success it has become the target, on failure it is removed, so
// the caller has nothing to clean up either way.
bool RenameOver(const QString& madeBeside, const QString& path) {
    const QByteArray from = QFile::encodeName(madeBeside);
    const QByteArray to = QFile::encodeName(Slashed(path));
    // rename would replace a link or a pipe without complaint, so the name is checked just before
    // it.
    const platform::Refusal why = platform::RefusalOf(to.toStdString());
    if (why != platform::Refusal::None) {
        platform::ReportRefusal(to.toStdString(), why);
        ::unlink(from.constData());
        return false;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        ::unlink(from.constData());
        return false;
    }
    // The new file is already in place here, so a directory flush that fails does not turn the
    // result into a failure.
    SyncDirectoryOf(to);
    return true;
}

bool ReplaceFileWhole(const QString& path, const QByteArray& bytes, int mode) {
    const QString target = Slashed(path);
    // Checked before anything is created, so a refused name leaves no temporary file behind.
    // RenameOver repeats the check because the name can change while the bytes are written.
    if (IsRefusedName(target)) {
        const std::string native = QFile::encodeName(target).toStdString();
        platform::ReportRefusal(native, platform::RefusalOf(native));
        return false;
    }
    const QString temp = CreateUniqueBeside(target);
    if (temp.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(temp);
    // CreateUniqueBeside closed its descriptor, so the file is opened again by name; O_NOFOLLOW
    // makes that fail if a link has taken its place.
    const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        ::unlink(native.constData());
        return false;
    }
    // The mode asked, else that of the file replaced, else owner-only.
    struct stat old {};
    mode_t bits = mode >= 0 ? mode_t(mode) : mode_t(kOwnerOnlyMode);
    // lstat also reports the file type in st_mode, and the mask leaves the permission bits:
    // 0100644 becomes 0644.
    if (mode < 0 && ::lstat(QFile::encodeName(target).constData(), &old) == 0 &&
        S_ISREG(old.st_mode))
        bits = old.st_mode & 07777;
    // fchmod sets the bits exactly, without the process's umask.
    bool ok = ::fchmod(fd, bits) == 0;
    qsizetype done = 0;
    // write may take fewer bytes than offered, so the loop goes on from done. An interrupted call
    // is repeated; a result of 0 counts as failure, since repeating it might never end.
    while (ok && done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            done += w;
    }
    // The calls stand left of && so that they run even after a failed write, and the descriptor is
    // always closed. The flush comes before the rename, so that after a crash the name does not
    // lead to content that never reached the disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(native.constData());
        return false;
    }
    return RenameOver(temp, target);
}

// Both accepted kinds write the same form, one entry to a line. An entry must not contain a line
// break, or ReadArchiveLines would return it as two.
int WriteArchiveLines(QTextStream& archive, int kind, const QStringList& lines) {
    if (kind != 1 && kind != 2) return 0;
    for (const QString& line : lines) archive << line << '\n';
    // The stream buffers its text, so its status covers the writing only after the flush.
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
    // The program starts in the file's directory, so the bare name is enough. The result tells
    // only whether it started, not whether it could open or print the file.
    const bool started = QProcess::startDetached(
        print ? QStringLiteral("lp") : QStringLiteral("xdg-open"), {name}, dir);
    if (!started) ShowMessageBox(ResFormat(11296, name, dir), BoxIcon::Exclamation);
}

void OpenInTextViewer(const QString& path, int verb) {
    const QString p = Slashed(path);
    const QString name = GetFileNamePart(p);
    QString dir = GetFileDirectory(p);
    // GetFileDirectory returns its argument unchanged when there is no "/", which is how a bare
    // name is recognised.
    if (dir == p) dir = QDir::currentPath();
    QString viewerName = ResString(15318);
    QString viewerDir = dir;
    if (name.endsWith(QLatin1String("TMP")) || name.endsWith(QLatin1String("TXT")))
        viewerDir = GetFileDirectory(dir);
    QString viewer = viewerDir + '/' + viewerName;
    // Runs until the viewer has started and ended, or the clerk cancels one of the two dialogs.
    // BrowseForProgram changes viewer and viewerName in place, so the next round tries the chosen
    // program; the choice lasts for this call only.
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

// The incoming path is where the dialog starts. Path and name are changed only on OK.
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
        // Without settings, or without the field, the empty path resolves to the working
        // directory.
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
    // An answer beginning with "Y" carries the path after that letter; any other answer is handed
    // back unchanged, so a non-empty result is not proof of a path.
    if (answer.isEmpty() || !answer.startsWith('Y')) return answer;
    if (!app->Frame()->IsRemoteMode()) return answer.mid(1);
    // The server's path seen from this machine: from its first path
    // character on, below the directory where the server's files are seen.
    const QString server = Slashed(answer);
    const qsizetype slash = server.indexOf('/');
    // For example "YC:\nvx\a.set" has its first "/" at 3 once slashed, which leaves "/nvx/a.set";
    // below the root "/mnt/srv/" that becomes "/mnt/srv/nvx/a.set".
    const QString tail = slash < 0 ? '/' + server : server.mid(slash);
    QString root = Slashed(remoteRoot);
    while (root.endsWith('/')) root.chop(1);
    return root + tail;
}

int LoadSettingsModel(CNorvalexSET* settings, int definitions, const QString& remoteRoot) {
    if (!settings) return 0;
    const QString cde = GetDataFilePath(QStringLiteral("nxsetup.cde"), 1, nullptr);
    const QString dat = GetDataFilePath(QStringLiteral("nxsetup.dat"), 1, nullptr);
    // The engine is asked for its path even when only the definitions are wanted, so an empty
    // answer ends either kind of load before the model is touched.
    const QString set = GetEngineSettingsPath(remoteRoot);
    if (cde.isEmpty() || dat.isEmpty() || set.isEmpty()) return 0;
    if (definitions) {
        settings->LoadDefinitions(dat, cde);
        // The data file is checked first, so when both are missing only that one is reported.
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

// Measures the file system of the process's current directory, not of the application's own
// working directory. On failure the two outputs keep their old values.
int GetFreeDiskSpace(double& bytes, double& megabytes) {
    QStorageInfo storage(QDir::currentPath());
    if (!storage.isValid()) return 0;
    bytes = static_cast<double>(storage.bytesAvailable());
    megabytes = bytes / 1048576.0;
    return 1;
}

// Returns 0 and changes nothing for a null parent or a control that is not found; ShowDlgItem does
// the same.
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
