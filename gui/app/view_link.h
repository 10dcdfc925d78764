// What the application core, the dialog bases and the custom controls ask
// of the form view. The view lives in the main window's library, above this
// one; it registers itself here when it becomes the active view, and every
// caller finds it at the moment of the call (no view: nothing happens).
#pragma once

class QWidget;

namespace nvx {

class CHotKeyTable;

class ViewLink {
  public:
    virtual ~ViewLink() = default;
    // The view's accelerator table number 0 to 4; -1: the current payment
    // tab's, or the first that exists of 0 to 3. Null when there is none.
    virtual const CHotKeyTable* GetHotKeyTable(int index) = 0;
    // A control of a dialog was used (a command or an edit change); 1 when
    // the view took note.
    virtual int OnDialogControl(QWidget* control) = 0;
    // An accelerator command (30000 and up) from a dialog.
    virtual void OnAcceleratorCommand(int command) = 0;
    // A program edit or combo box got the focus.
    virtual void OnControlFocused(QWidget* control) = 0;
    // Long help of a key for the help list; 32222 empties it.
    virtual void OnShowHelpText(int key) = 0;
};

void SetActiveViewLink(ViewLink* view);
ViewLink* ActiveViewLink();

// The help key that empties the view's help list.
constexpr int kEmptyHelpKey = 32222;

// The operations of the dialog bases toward the view, null-safe.
const CHotKeyTable* GetViewHotKeyTable(int index);
const CHotKeyTable* GetViewDefaultHotKeyTable();
int NotifyViewOfControl(QWidget* control);
// 1 when the command went to the view (an accelerator, code 1), else 0.
int ForwardAcceleratorToView(int command, int notificationCode);
void ShowHelpForId(int key);

}  // namespace nvx
