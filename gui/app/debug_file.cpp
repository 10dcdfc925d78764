/*
 * Writes two kinds of trace text, a debug file and an error log, each held by a single instance in
 * a static slot. Debug text passes through AppendText, which masks it and opens and closes the
 * file for each write; LogProgramEvent also sends a copy to Qt's warning output. The log stays
 * open from NVXLogger's constructor, which writes the header, to its destructor, which writes the
 * error total. FileBytes gives both their line ends.
 */
#include "app/debug_file.h"

#include <fcntl.h>

#include "app/engine_text.h"
#include "app/file_utils.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "masking/card_masking.h"

namespace nvx {

namespace {

std::unique_ptr<NVXDebugFile>& DebugFileSlot() {
    static std::unique_ptr<NVXDebugFile> file;
    return file;
}

std::unique_ptr<NVXLogger>& LoggerSlot() {
    static std::unique_ptr<NVXLogger> logger;
    return logger;
}

FieldCheckTextFunction& CheckTextFunction() {
    static FieldCheckTextFunction fn = nullptr;
    return fn;
}

// The files keep the CR LF line ends of the original platform's text mode.
QByteArray FileBytes(const QString& text) {
    // Existing CR LF pairs are folded to LF first, or the last replacement would double their CR:
    // a CR LF b LF becomes a LF b LF, then a CR LF b CR LF.
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace('\n', QStringLiteral("\r\n"));
    return ToEngineBytes(t);
}

constexpr int kHeaderWidth = 65;
constexpr int kExceptionTextLimit = 254;
constexpr int kCheckRequiredMissing = 49;
constexpr int kCheckTooShort = 6;
constexpr int kCheckTooLong = 7;

}  // namespace

void NVXDebugFile::AppendText(const QString& text) {
    if (path_.isEmpty()) return;
    // Never through a link planted under the name; made owner-only.
    QFile f;
    if (!OpenRegularQFile(f, path_, O_WRONLY | O_APPEND | O_CREAT)) {
        ShowMessageBox(QStringLiteral("Unable to open debug file"), BoxIcon::None, BoxButtons::Ok);
        return;
    }
    // Requests and answers carry card data; the file gets every number of a
    // card's length masked, a mistyped card too.
    QByteArray bytes = FileBytes(text);
    std::string masked =
        MaskEveryCardNumber(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    f.write(masked.data(), static_cast<qint64>(masked.size()));
    f.close();
}

void NVXDebugFile::WriteReport(const QString& report, int line, const QString& sourceFile) {
    if (path_.isEmpty()) return;
    AppendText(FormatText(QStringLiteral("\nFile: %s Line: %d\nReport:  %s\n"),
                          {sourceFile, line, report}));
}

void NVXDebugFile::WriteException(const QString& className, const QString& message, int line,
                                  const QString& sourceFile) {
    if (path_.isEmpty()) return;
    AppendText(FormatText(QStringLiteral("\nFile: %s Line: %d\nException Report:  %s %s\n"),
                          {sourceFile, line, className, message.left(kExceptionTextLimit)}));
}

// The slot keeps ownership. After DeleteNVXDebugFile an earlier pointer is dead, and the next call
// makes a new object with an empty path, so tracing is off until a path is set.
NVXDebugFile* GetNVXDebugFile() {
    if (!DebugFileSlot()) DebugFileSlot() = std::make_unique<NVXDebugFile>();
    return DebugFileSlot().get();
}

void DeleteNVXDebugFile() { DebugFileSlot().reset(); }

void LogProgramEvent(const QString& text) {
    const QByteArray bytes = ToEngineBytes(text);
    qWarning("%s",
             MaskEveryCardNumber(std::string(bytes.constData(), size_t(bytes.size()))).c_str());
    // The slot is read directly because GetNVXDebugFile would create the object. AppendText does
    // its own masking, so it gets the plain text.
    if (DebugFileSlot() && !DebugFileSlot()->Path().isEmpty())
        DebugFileSlot()->AppendText(text + "\n");
}

Logger::~Logger() { file_.close(); }

int Logger::Open(const QString& fileName, int /*mode*/, int /*share*/, bool create) {
    file_.close();
    file_.setFileName(fileName);
    QIODevice::OpenMode how =
        create ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadWrite;
    // Qt's ReadWrite creates a missing file, so without create its existence is tested first.
    if (create ? !file_.open(how) : (!file_.exists() || !file_.open(how))) return 0;
    file_.seek(file_.size());
    return 1;
}

int Logger::WriteLine(const QString& text) {
    if (!file_.isOpen()) return 0;
    QByteArray bytes = FileBytes(text);
    return file_.write(bytes) == bytes.size() ? 1 : 0;
}

void SetFieldCheckTextFunction(FieldCheckTextFunction fn) { CheckTextFunction() = fn; }

NVXLogger::NVXLogger(const QString& fileName, int mode, int share, bool create,
                     const QString& title)
    : logger_(std::make_unique<Logger>()) {
    // A failed open leaves a Logger that is not open: later writes do nothing, yet errors are
    // still counted.
    if (!logger_->Open(fileName, mode, share, create)) return;
    fileName_ = fileName;
    title_ = title;
    QString kind;
    if (mode == 0)
        kind = ResString(15901);
    else if (mode == 1)
        kind = ResString(15900);
    else if (mode == 2)
        kind = ResString(15902);
    // The dashes fill what kind and title leave of 65, half on each side: 10 and 5 characters give
    // (65 - 15) / 2 = 25. An odd remainder is dropped, and texts of 64 or more characters together
    // get no dashes.
    const int n =
        (kHeaderWidth - static_cast<int>(kind.size()) - static_cast<int>(title.size())) / 2;
    const QString dashes = n > 0 ? QString(n, '-') : QString();
    logger_->WriteLine(dashes + " " + kind + title + " " + dashes + "\n");
    logger_->WriteLine(ResString(15903) + "\n");
    logger_->WriteLine(QStringLiteral("\n"));
}

NVXLogger::~NVXLogger() {
    if (!logger_) return;
    logger_->WriteLine("\n" + ResString(15904) + ResFormat(15905, errors_));
    logger_->Close();
}

void NVXLogger::Count(int category) {
    if (category == ErrorCategory)
        ++errors_;
    else if (category == WarningCategory)
        ++warnings_;
}

int NVXLogger::LogFieldError(int row, int column, const QString& value, const LoggedField* field,
                             const void* /*transaction*/, int result) {
    if (!logger_) return 0;
    Count(ErrorCategory);
    QString line = ResFormat(15907, row) + ResFormat(15908, column);
    if (result != kCheckRequiredMissing)
        line += ", " + ResFormat(15909, field ? field->label : QStringLiteral("???"));
    logger_->WriteLine(line + "\n");
    logger_->WriteLine(ResFormat(15910, value) + "\n");
    const QString format = CheckTextFunction() ? CheckTextFunction()(result) : QString();
    QString message;
    // Only these two results put a number in the text: result 6 with minLength 4 passes 4 to the
    // format. Without a field there is no limit to show, so the message stays empty.
    if (result == kCheckTooShort)
        message = field ? FormatText(format, {field->minLength}) : QString();
    else if (result == kCheckTooLong)
        message = field ? FormatText(format, {field->maxLength}) : QString();
    else
        message = FormatText(format, {});
    logger_->WriteLine(ResFormat(15906, message) + "\n\n");
    return 0;
}

NVXLogger* CreateNVXLogger(const QString& fileName, int mode, int share, bool create,
                           const QString& title) {
    if (!LoggerSlot())
        LoggerSlot() = std::make_unique<NVXLogger>(fileName, mode, share, create, title);
    return LoggerSlot().get();
}

NVXLogger* GetNVXLogger() { return LoggerSlot().get(); }

// Destroying the logger writes the summary line and closes the file; the next CreateNVXLogger uses
// its arguments again.
void DeleteNVXLogger() { LoggerSlot().reset(); }

}  // namespace nvx
