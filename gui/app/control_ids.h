// Numeric control ids on Qt widgets. The dialogs, the help keys and the
// field routines address controls by the ids the design gives them; each
// widget carries its id as a property, and a dialog finds its child by it.
#pragma once
#include <QString>

class QWidget;

namespace nvx {

void SetControlId(QWidget* widget, int id);
// The widget's id, 0 when it has none.
int ControlIdOf(const QWidget* widget);
// The child of the dialog with that id, or null.
QWidget* FindControl(QWidget* dialog, int id);

// The text of an edit control (a line edit, a text box, the edit part of an
// editable combo box) or a label, at most maxChars characters; empty for any
// other widget.
QString GetControlText(const QWidget* control, int maxChars);
// Shows the text (cut to maxChars when given) in the control and repaints it.
void SetControlText(QWidget* control, const QString& text, int maxChars = -1);

}  // namespace nvx
