/*
 * Tags widgets with numeric ids through a dynamic Qt property and moves text in and out of them by
 * widget type. FindControl compares what SetControlId stored with the id asked for. The text
 * routines try one cast after another; a null or unsupported widget matches none, giving empty
 * text or no change.
 */
#include "app/control_ids.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace nvx {

namespace {
constexpr const char* kIdProperty = "nvxControlId";
}

void SetControlId(QWidget* widget, int id) {
    if (widget) widget->setProperty(kIdProperty, id);
}

int ControlIdOf(const QWidget* widget) {
    return widget ? widget->property(kIdProperty).toInt() : 0;
}

QWidget* FindControl(QWidget* dialog, int id) {
    if (!dialog) return nullptr;
    // The search covers nested children but not the dialog itself; with duplicate ids the first
    // one found wins.
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (ControlIdOf(w) == id) return w;
    return nullptr;
}

QString GetControlText(const QWidget* control, int maxChars) {
    QString text;
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        text = e->text();
    else if (auto* c = qobject_cast<const QComboBox*>(control))
        text = c->currentText();
    else if (auto* t = qobject_cast<const QTextEdit*>(control))
        text = t->toPlainText();
    else if (auto* p = qobject_cast<const QPlainTextEdit*>(control))
        text = p->toPlainText();
    else if (auto* l = qobject_cast<const QLabel*>(control))
        text = l->text();
    return maxChars >= 0 ? text.left(maxChars) : text;
}

void SetControlText(QWidget* control, const QString& text, int maxChars) {
    const QString shown = maxChars >= 0 ? text.left(maxChars) : text;
    if (auto* e = qobject_cast<QLineEdit*>(control))
        e->setText(shown);
    else if (auto* c = qobject_cast<QComboBox*>(control)) {
        // A combo box that is not editable can only select an existing item, so a text that
        // matches none leaves the selection as it was.
        if (c->isEditable())
            c->setEditText(shown);
        else
            c->setCurrentText(shown);
    } else if (auto* t = qobject_cast<QTextEdit*>(control)) {
        t->setPlainText(shown);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(control)) {
        p->setPlainText(shown);
    } else if (auto* l = qobject_cast<QLabel*>(control)) {
        l->setText(shown);
    }
    if (control) control->repaint();
}

}  // namespace nvx
