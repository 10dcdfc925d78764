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

#include "app/program_files.h"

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

// File names (the program's and the engine's own: app/program_files.h).
int IsReservedFileName(const QString& path);
// The 36 batch-file names of a stem (letters A C D G M S V 1-5 with .000,
// then .STT, then .LST).
void AddEngineFileNames(const QString& stem, QStringList& names);

// Files.
int FileExists(const QString& path);
int ForceDeleteFile(const QString& path);
// The target is replaced whole (ReplaceFileWhole) by the source's bytes; a
// link under either name is refused.
int CopyWholeFile(const QString& source, const QString& target);
// Every line without its line end (CR LF or LF); 1, or 0 when the file
// cannot be opened (the list unchanged) or a read fails (the list emptied).
int ReadTextFile(const QString& path, QStringList& lines);
// Mode 1 creates or empties the file, any other mode appends to an existing
// one; each line is written followed by CR LF. A link under the name is
// refused.
int WriteTextFile(const QString& path, int mode, const QStringList& lines);
// Writes the lines to a file beside the target and renames it over the
// target (ReplaceFileWhole), so that a reader never sees half a file; 0 and
// the target unchanged on any failure.
int ReplaceTextFile(const QString& path, const QStringList& lines);
// Opens the file for writing (with mode's other flags) readable and
// writable by its owner alone: a new file is created so, one that exists
// loses every other permission before anything is written. For every file
// that may hold card data. Never through a link (OpenRegularQFile).
bool OpenOwnerOnly(QFile& file, QIODevice::OpenMode mode);

// The program writes in directories others may write too (the working and
// the request directories): a name there is trusted only as the name of a
// plain file. A link planted under it would have the program write, or
// truncate, whatever file the link points at.
//
// Whether a link (dangling or not) or any other file that is not a regular
// file (a pipe, a device) stands under the name.
bool IsRefusedName(const QString& path);
// Opens the name as a regular file only (platform::OpenRegularFile: no link
// followed, no pipe waited on), flags as open(2); a file it creates is
// owner-only. The Qt file takes the descriptor. false when refused or failed.
bool OpenRegularQFile(QFile& file, const QString& path, int flags);
// A new empty file of a unique name beside path (path, "." and six
// characters), created with O_EXCL and owner-only, for a writer that needs
// a name of its own (a database driver); empty when none could be made.
QString CreateUniqueBeside(const QString& path);
// Puts a file made beside path in its place: refused (and the file made
// removed) when a link or any other file that is not a regular file stands
// under path; renamed over it (a reader sees the old file or the new one)
// and the directory flushed.
bool RenameOver(const QString& madeBeside, const QString& path);
// The bytes in a new file beside path (CreateUniqueBeside), flushed and
// renamed over path (RenameOver). The new file gets the permissions asked
// (mode bits, as 0600), or by default (-1) the mode of the file it
// replaces, owner-only when there was none.
bool ReplaceFileWhole(const QString& path, const QByteArray& bytes, int mode = -1);
// The owner-only mode.
inline constexpr int kOwnerOnlyMode = 0600;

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
