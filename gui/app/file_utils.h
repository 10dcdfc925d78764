// File and path helpers that the dialogs, setup pages, the view and the
// export and import code share: path parts, the program's own and the
// engine's file names (an export must never overwrite them), whole text
// files as lists of lines, copying and deleting, opening a file with the
// desktop or the text viewer, reporting a missing file, data-file paths from
// the settings, the engine's settings-file path and the settings model's
// loader, free memory and disk space.
//
// Paths use "/" as the path character; a "\" in a path read from a setting
// or typed by the clerk reads as "/". A path is absolute when it begins with
// "/". Nothing here runs a shell: programs are started with an argument list.
#pragma once
#include <QIODevice>
#include <QString>
#include <QStringList>

class QFile;

class QTextStream;
class QWidget;

namespace nvx {

class CNorvalexSET;

// Path parts.
QString GetFileExtension(const QString& path);    // after the first dot, "" without one
QString StripFileExtension(const QString& path);  // before the first dot, whole without one
QString GetFileDirectory(const QString& path);    // before the last "/", whole without one
QString GetFileNamePart(const QString& path);     // after the last "/", whole without one
QString GetFileBaseName(const QString& path);     // between the last "/" and the last dot
// The path as a directory ending in "/": empty gives the base directory, a
// path beginning with "/" stays itself, any other is taken below the base.
QString ResolveDirectory(const QString& path, const QString& baseDirectory);

// File names.
int IsEngineOutputFile(const QString& fileName);  // exact; callers pass lower case
int IsProgramFile(const QString& fileName);       // any case
int IsReservedFileName(const QString& path);
// The 36 batch-file names of a stem (letters A C D G M S V 1-5 with .000,
// then .STT, then .LST).
void AddEngineFileNames(const QString& stem, QStringList& names);

// Files.
int FileExists(const QString& path);
int ForceDeleteFile(const QString& path);
int CopyWholeFile(const QString& source, const QString& target);
// Every line without its line end (CR LF or LF); 1, or 0 when the file
// cannot be opened (the list unchanged) or a read fails (the list emptied).
int ReadTextFile(const QString& path, QStringList& lines);
// Mode 1 creates or empties the file, any other mode appends to an existing
// one; each line is written followed by CR LF.
int WriteTextFile(const QString& path, int mode, const QStringList& lines);
// Writes the lines to a file beside the target and renames it over the
// target, so that a reader never sees half a file; 0 and the target
// unchanged on any failure.
int ReplaceTextFile(const QString& path, const QStringList& lines);
// Opens the file for writing (with mode's other flags) readable and
// writable by its owner alone: a new file is created so, one that exists
// loses every other permission before anything is written. For every file
// that may hold card data.
bool OpenOwnerOnly(QFile& file, QIODevice::OpenMode mode);

// The engine's lock of a batch file (its offline file included): an
// exclusive flock on the lock file beside it (the batch's name + ".LCK"),
// which the engine holds for every append and every rewrite of the file.
// Taken on construction (waiting for the engine), let go on destruction.
class BatchFileLock {
  public:
    explicit BatchFileLock(const QString& batchPath);
    ~BatchFileLock();
    BatchFileLock(const BatchFileLock&) = delete;
    BatchFileLock& operator=(const BatchFileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Appends the bytes to the batch file under its lock, all of them or none:
// a write cut short (a full disk, a size limit) is cut back off, so the
// file is again what it was. The file is created owner-only, and one that
// exists loses every other permission; it is never opened through a link.
// A file whose last line a crash cut short gets its line end first, so the
// appended lines stay lines of their own. false when nothing was appended.
bool AppendWholeOrNothing(const QString& path, const QByteArray& bytes);
int WriteArchiveLines(QTextStream& archive, int kind, const QStringList& lines);
int ReadArchiveLines(QTextStream& archive, QStringList& lines);

// Message 11295 naming the file and its directory.
void ReportMissingFile(const QString& path);
// how 0: the desktop's program for the file; how 1: the text viewer; any
// other value, or an empty path: nothing. Verb 2 and 3 print.
void OpenFileWith(const QString& path, int verb, int how);
void ShellOpenFile(const QString& path, int verb);
void OpenInTextViewer(const QString& path, int verb);
// A file dialog for a program; on OK path and name take the chosen file's.
// Returns 1 for OK, 2 for Cancel.
int BrowseForProgram(QString& path, QString& name, QWidget* parent = nullptr);

// Data files.
// where 0: the data directory of the settings (section 2, "PTH") resolved
// against the working directory; where 1: the working directory; any other
// value: empty. The file name follows.
QString GetDataFilePath(const QString& fileName, int where, const CNorvalexSET* settings);
// The settings file the engine reads ("UI","99","236"): empty when the
// request fails or the answer is empty; a refusal as it came. In remote mode
// the server's path is taken below remoteRoot (the directory where the
// server's files are seen on this machine).
QString GetEngineSettingsPath(const QString& remoteRoot = QString());
// Loads the definitions (flag set) or the settings file the engine reads
// (flag clear) into the model; 0 when a file is missing (a missing
// definition file is reported by name).
int LoadSettingsModel(CNorvalexSET* settings, int definitions,
                      const QString& remoteRoot = QString());

int GetFreeMemory(double& bytes, double& megabytes);
int GetFreeDiskSpace(double& bytes, double& megabytes);

// Small helpers of the dialogs.
int EnableDlgItem(QWidget* parent, int controlId, bool enable);
int ShowDlgItem(QWidget* dialog, int controlId, bool show);
double GetAppMaxAmount();

}  // namespace nvx
