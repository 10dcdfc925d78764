// A scripted answer to the modal windows a test's action opens: each
// window in turn gets the next step, which names the class it must be.
#pragma once
#include <QDialog>
#include <QMessageBox>
#include <deque>
#include <functional>

#include "support/gui_test_support.h"

namespace testsupport {

// One answer to a modal window: the class it must be, what is done to it.
struct Step {
    QString cls;
    std::function<void(QWidget*)> act;
};

// Answers the modal windows in order with the steps; a window the script
// did not expect is noted and closed.
class Script {
  public:
    explicit Script(std::deque<Step> steps)
        : steps_(std::move(steps)), closer_([this](QWidget* w) { Answer(w); }) {}
    QStringList faults;
    QStringList messages;
    bool Done() const { return steps_.empty(); }

  private:
    void Answer(QWidget* modal) {
        const QString cls = QString::fromLatin1(modal->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(modal)) messages.append(box->text());
        if (steps_.empty() || steps_.front().cls != cls) {
            faults.append("unexpected " + cls);
            if (auto* d = qobject_cast<QDialog*>(modal)) d->done(QDialog::Rejected);
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step.act(modal);
    }
    std::deque<Step> steps_;
    ModalCloser closer_;
};

}  // namespace testsupport
