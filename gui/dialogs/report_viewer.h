// A report file shown in the program itself: the clerk reads it without any
// desktop program, under a title that names the file.
#pragma once
#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace nvx {

class ReportViewer : public QDialog {
  public:
    // Reads the file whole (at most kMaxBytes; a longer file is cut with a
    // last line that says so); card numbers keep their last four digits.
    ReportViewer(const QString& path, const QString& title, QWidget* parent);
    bool Loaded() const { return loaded_; }
    QPlainTextEdit* text = nullptr;
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

  private:
    bool loaded_ = false;
};

// Shows the report file modally; false (nothing shown) when it cannot be
// read.
bool ShowReportFile(const QString& path, const QString& title, QWidget* parent);

}  // namespace nvx
