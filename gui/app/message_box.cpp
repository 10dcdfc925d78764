/*
 * Turns a notice or question into one answer number, either through an installed handler or
 * through a modal Qt box. ShowMessageBox packs its arguments into a request and tries the handler
 * first; without one, ShowModal translates icon, buttons and default answer to Qt's values and the
 * pressed button back. The handler is a single program-wide value, so installing one affects all
 * callers until it is replaced.
 */
#include "app/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace nvx {

namespace {

// Returned by reference, so ShowMessageBox and SetMessageBoxHandler work on the same object; it is
// created on first use and starts empty.
MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

QMessageBox::Icon QtIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Exclamation:
            return QMessageBox::Warning;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

int ShowModal(const MessageBoxRequest& r) {
    // Without a widget application there is nobody to ask: the box counts
    // as dismissed.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return BoxCancel;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (r.buttons) {
        case BoxButtons::Ok:
            buttons = QMessageBox::Ok;
            break;
        case BoxButtons::OkCancel:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case BoxButtons::YesNo:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case BoxButtons::YesNoCancel:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case BoxButtons::RetryCancel:
            buttons = QMessageBox::Retry | QMessageBox::Cancel;
            break;
    }
    QString caption = r.caption.isEmpty() ? QCoreApplication::applicationName() : r.caption;
    // The box opens over the window it speaks for: the one named, else the
    // modal dialog on top (which a window manager may not have made the
    // active window), else the active window.
    QWidget* parent = r.parent ? r.parent->window() : QApplication::activeModalWidget();
    // With neither a modal dialog nor an active window this stays null, and the box opens without
    // a parent.
    if (!parent) parent = QApplication::activeWindow();
    QMessageBox box(QtIcon(r.icon), caption, r.text, buttons, parent);
    const QMessageBox::StandardButton chosen = r.defaultAnswer == BoxYes      ? QMessageBox::Yes
                                               : r.defaultAnswer == BoxNo     ? QMessageBox::No
                                               : r.defaultAnswer == BoxOk     ? QMessageBox::Ok
                                               : r.defaultAnswer == BoxCancel ? QMessageBox::Cancel
                                               : r.defaultAnswer == BoxRetry
                                                   ? QMessageBox::Retry
                                                   : QMessageBox::NoButton;
    // A default the box does not have is ignored: BoxNo on an OkCancel box leaves the choice to
    // Qt, as 0 does.
    if (chosen != QMessageBox::NoButton && (buttons & chosen)) box.setDefaultButton(chosen);
    // exec runs its own event loop, so timers and other handlers can run before the answer
    // arrives. Closing the box or pressing Escape counts as its escape button: Cancel where there
    // is one, No on a YesNo box, Ok on a box with Ok alone.
    switch (box.exec()) {
        case QMessageBox::Ok:
            return BoxOk;
        case QMessageBox::Yes:
            return BoxYes;
        case QMessageBox::No:
            return BoxNo;
        case QMessageBox::Retry:
            return BoxRetry;
        default:
            return BoxCancel;
    }
}

}  // namespace

int ShowMessageBox(const QString& text, BoxIcon icon, BoxButtons buttons, const QString& caption,
                   int defaultAnswer, QWidget* parent) {
    MessageBoxRequest r{text, caption, icon, buttons, defaultAnswer, parent};
    // An empty std::function tests false. The handler's number is returned unchecked, so it should
    // be a BoxAnswer that fits the buttons.
    if (Handler()) return Handler()(r);
    return ShowModal(r);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    // Copied before the overwrite, so a caller can install a handler for a while and then pass the
    // returned one back to restore the earlier state.
    MessageBoxHandler old = Handler();
    Handler() = std::move(handler);
    return old;
}

}  // namespace nvx
