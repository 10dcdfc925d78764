/*
 * Passes requests from dialogs and controls to the one registered view through a shared pointer
 * that is not owned, so it must be set to null before that view is destroyed.
 */
#include "app/view_link.h"

namespace nvx {

namespace {
ViewLink*& Active() {
    static ViewLink* view = nullptr;
    return view;
}
constexpr int kDefaultTable = 4;
constexpr int kAcceleratorCode = 1;
}  // namespace

void SetActiveViewLink(ViewLink* view) { Active() = view; }
ViewLink* ActiveViewLink() { return Active(); }

const CHotKeyTable* GetViewHotKeyTable(int index) {
    if (index < -1 || index > kDefaultTable) return nullptr;
    return Active() ? Active()->GetHotKeyTable(index) : nullptr;
}

const CHotKeyTable* GetViewDefaultHotKeyTable() { return GetViewHotKeyTable(kDefaultTable); }

int NotifyViewOfControl(QWidget* control) {
    return Active() && Active()->OnDialogControl(control) ? 1 : 0;
}

int ForwardAcceleratorToView(int command, int notificationCode) {
    // Only accelerators are claimed; for them the result is 1 even when no view is registered.
    if (notificationCode != kAcceleratorCode) return 0;
    if (Active()) Active()->OnAcceleratorCommand(command);
    return 1;
}

void ShowHelpForId(int key) {
    if (Active()) Active()->OnShowHelpText(key);
}

}  // namespace nvx
