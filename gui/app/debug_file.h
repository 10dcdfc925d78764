// The program's own trace texts (the engine keeps its own logs):
// - NVXDebugFile, the one debug file Gui.dbg, written only when the command
//   line asks for it; each write opens, appends and closes, so the file can
//   be read or removed between writes. Card numbers, track data and tagged
//   verification values are masked by the engine's rule before they reach
//   it.
// - NVXLogger, a titled log over a plain Logger: the transaction import
//   keeps one for the length of an import and adds an error block for every
//   value that fails its field check.
// Both files have CR LF line ends.
#pragma once
#include <QFile>
#include <QString>
#include <memory>

namespace nvx {

class NVXDebugFile {
  public:
    // Empty: tracing is off and nothing is written.
    void SetPath(const QString& path) { path_ = path; }
    void ClearPath() { path_.clear(); }
    const QString& Path() const { return path_; }

    // Appends the text, masked; a file that cannot be opened gives the box
    // "Unable to open debug file" and nothing is written.
    void AppendText(const QString& text);
    void WriteReport(const QString& report, int line, const QString& sourceFile);
    void WriteException(const QString& className, const QString& message, int line,
                        const QString& sourceFile);

  private:
    QString path_;
};

// The single debug file, made on first use.
NVXDebugFile* GetNVXDebugFile();
void DeleteNVXDebugFile();

// A fault the program works around (damaged data, a limit reached) is
// logged: to standard error, and to the debug file when it is on.
void LogProgramEvent(const QString& text);

class Logger {
  public:
    virtual ~Logger();
    // create set: a new or emptied file; clear: an existing file opened for
    // reading and writing. Positioned at its end. 1 when open.
    int Open(const QString& fileName, int mode, int share, bool create);
    // Writes the text as it stands (line ends as CR LF); 0 when the file is
    // not open or the write fails.
    int WriteLine(const QString& text);
    int IsOpen() const { return file_.isOpen() ? 1 : 0; }
    void Close() { file_.close(); }

  private:
    QFile file_;
};

// What the error block of a field shows of it.
struct LoggedField {
    QString label;
    int minLength = 0;
    int maxLength = 0;
};

// The text of a field-check result, used as the last line of an error
// block; the field checker installs its own when it is made.
using FieldCheckTextFunction = QString (*)(int result);
void SetFieldCheckTextFunction(FieldCheckTextFunction fn);

class NVXLogger {
  public:
    // Opens the log and writes its header (mode 0, 1 or 2 names the kind of
    // run; any other mode an empty kind).
    NVXLogger(const QString& fileName, int mode, int share, bool create, const QString& title);
    // Writes the summary line and closes the file.
    virtual ~NVXLogger();

    // One error block: row and column, the field's label (not for result 49),
    // the value, and the text of the check's result. Counts an error; 0.
    int LogFieldError(int row, int column, const QString& value, const LoggedField* field,
                      const void* transaction, int result);
    int GetErrorCount() const { return errors_; }
    int GetWarningCount() const { return warnings_; }
    int IsOpen() const { return logger_ && logger_->IsOpen() ? 1 : 0; }

    enum Category { ErrorCategory = 1, WarningCategory = 2 };
    void Count(int category);

  private:
    int errors_ = 0;
    int warnings_ = 0;
    QString fileName_;
    QString title_;
    std::unique_ptr<Logger> logger_;
};

// The single logger: made by the first call with its arguments (later calls
// return it and ignore theirs).
NVXLogger* CreateNVXLogger(const QString& fileName, int mode, int share, bool create,
                           const QString& title);
NVXLogger* GetNVXLogger();
void DeleteNVXLogger();

}  // namespace nvx
