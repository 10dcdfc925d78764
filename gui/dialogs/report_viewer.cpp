/*
 * The constructor does all the reading and fills the text box, so ShowReportFile can test the
 * outcome before it opens the dialog.
 */
#include "dialogs/report_viewer.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/card_text.h"

namespace nvx {

ReportViewer::ReportViewer(const QString& path, const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title.trimmed().isEmpty() ? QDir::toNativeSeparators(path)
                                             : title.trimmed() + QStringLiteral(" - ") + QDir::toNativeSeparators(path));
    text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    // Unwrapped lines in a fixed-width font keep the report's columns aligned.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.read(kMaxBytes);
        // Stays false when the open fails, and a read error clears it even if some bytes arrived.
        loaded_ = file.error() == QFileDevice::NoError;
        // Tested after the read, so a file of exactly 8388608 bytes does not count as cut.
        const bool cut = !file.atEnd();
        QString shown = CoverCardNumbers(QString::fromLatin1(bytes));
        shown.remove('\r');
        if (cut) shown += QStringLiteral("\n... (the rest of the file is not shown)\n");
        text->setPlainText(shown);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close carries the reject role, so the box emits rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
    resize(720, 520);
}

bool ShowReportFile(const QString& path, const QString& title, QWidget* parent) {
    ReportViewer viewer(path, title, parent);
    if (!viewer.Loaded()) return false;
    viewer.exec();
    return true;
}

}  // namespace nvx
