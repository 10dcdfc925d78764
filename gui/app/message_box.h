// Every message box of the program goes through ShowMessageBox, so that the
// routines that report a failure to the clerk do not care how it is shown:
// the program shows a modal Qt box; a test installs a handler that records
// the box and gives the answer a clerk would.
#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace nvx {

enum class BoxIcon { None, Error, Exclamation, Question, Information };

enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };

// The answer of a box.
enum BoxAnswer { BoxOk = 1, BoxCancel = 2, BoxRetry = 4, BoxYes = 6, BoxNo = 7 };

struct MessageBoxRequest {
    QString text;
    QString caption;  // empty: the application's name
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    // The answer Enter gives (BoxYes, BoxNo, ...); 0: the box's first
    // button. A question whose Yes would charge a customer again, or replace
    // a file, has No for its default.
    int defaultAnswer = 0;
    // The window the box opens over; null: the modal dialog on top, else
    // the active window.
    QWidget* parent = nullptr;
};

using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Shows the box (or hands it to the installed handler) and returns the
// clerk's answer.
int ShowMessageBox(const QString& text, BoxIcon icon = BoxIcon::None,
                   BoxButtons buttons = BoxButtons::Ok, const QString& caption = QString(),
                   int defaultAnswer = 0, QWidget* parent = nullptr);

// Installs a handler in place of the modal box; an empty handler restores
// the box. Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace nvx
