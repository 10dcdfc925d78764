/*
 * Answers Qt's tool-tip events for the widgets of a window. The event filter finds the control id
 * behind the widget under the mouse and passes it to HandleToolTipNeedText, which combines the
 * id's route with the current options, maps the id to a key, sends the help and returns the tip.
 * The options and the help receiver are shared by all windows and set from outside; without
 * options there is neither tip nor help.
 */
#include "app/tool_tips.h"

#include <QComboBox>
#include <QEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QWidget>

#include "app/control_ids.h"
#include "app/resource_text.h"
#include "app/resources.h"

namespace nvx {

namespace {

constexpr int kMaxTip = 79;
constexpr int kComboEditId = 1001;

const HelpOptions*& Options() {
    // Only the pointer is stored, so the options object must outlive its use here or be replaced
    // by null first.
    static const HelpOptions* options = nullptr;
    return options;
}

HelpShower& Shower() {
    static HelpShower shower;
    return shower;
}

int KeyOf(int controlId) {
    if (controlId == 0) return 0;
    return CResourceText(GetResourceModuleName()).MapControlId(controlId);
}

}  // namespace

void SetHelpOptions(const HelpOptions* options) { Options() = options; }
const HelpOptions* ActiveHelpOptions() { return Options(); }

void SetHelpShower(HelpShower shower) { Shower() = std::move(shower); }

int ShowHelpForKey(int key) { return Shower() ? Shower()(key) : 0; }

TipRoute RouteToolTip(int controlId, bool enabled) {
    if (controlId == kComboEditId) return TipRoute::Nothing;
    if ((controlId >= 3200 && controlId <= 4199) || (controlId >= 5200 && controlId <= 9999))
        return enabled ? TipRoute::TipAndHelp : TipRoute::Nothing;
    if ((controlId >= 3000 && controlId <= 3199) || controlId == 5020 || controlId == 5021)
        return TipRoute::HelpOnly;
    // Ids between the ranges end here too, such as 4200 or 5199, and the enabled argument has no
    // say for them.
    return TipRoute::TipAndHelp;
}

bool FillToolTipText(int key, QString& tip) {
    if (key == 0) return false;
    QString shortText;
    GetShortTextFor(shortText, key);
    // A key without a short text can leave the tip empty and still return true, so the help is
    // sent all the same.
    tip = CResourceText::GetFirstLine(shortText).left(kMaxTip);
    return true;
}

QString HandleToolTipNeedText(QWidget* control, int controlId) {
    const TipRoute route = RouteToolTip(controlId, control ? control->isEnabled() : true);
    const HelpOptions* options = Options();
    if (route == TipRoute::Nothing || !options) return QString();
    const int key = KeyOf(controlId);
    if (key == 0) return QString();
    // Switching tips off does not stop the help, which follows its own option below.
    const bool tips = options->ToolTipsOn() && route == TipRoute::TipAndHelp;
    const bool help = options->ContextHelpOn();
    QString tip;
    if (tips) {
        if (!FillToolTipText(key, tip)) return QString();
        if (help) ShowHelpForKey(key);
        return tip;
    }
    if (help) ShowHelpForKey(key);
    return QString();
}

CCustomToolTipCtrl::CCustomToolTipCtrl(QWidget* owner) : QObject(owner), owner_(owner) {
    // Tools are made once: controls created later get none.
    owner->installEventFilter(this);
    for (QWidget* w : owner->findChildren<QWidget*>()) w->installEventFilter(this);
}

CCustomToolTipCtrl::CCustomToolTipCtrl(QWidget* owner, const QList<QWidget*>& controls)
    : QObject(owner), owner_(owner) {
    for (QWidget* control : controls) {
        if (!control) continue;
        control->installEventFilter(this);
        // The filter sees only events sent to the widget it is installed on, so the inner parts of
        // a control need it as well.
        for (QWidget* w : control->findChildren<QWidget*>()) w->installEventFilter(this);
    }
}

CCustomToolTipCtrl::~CCustomToolTipCtrl() = default;

int CCustomToolTipCtrl::ToolIdOf(QWidget* widget) const {
    // This test comes before the climb, which could otherwise reach the combo box and give the
    // edit its id.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        if (qobject_cast<QComboBox*>(edit->parentWidget())) return kComboEditId;
    // The nearest ancestor with an id answers for a part without one. The owner ends the climb
    // even when its id is 0.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        const int id = ControlIdOf(w);
        if (id != 0 || w == owner_) return id;
    }
    return 0;
}

bool CCustomToolTipCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // A disabled window has nothing to say, whatever its id.
    if (!widget->isEnabled()) {
        lastTip_.clear();
        QToolTip::hideText();
        return true;
    }
    const int id = ToolIdOf(widget);
    // The enabled state is the control's that carries the id.
    QWidget* control = widget;
    while (control && ControlIdOf(control) != id && control != owner_)
        control = control->parentWidget();
    const QString tip = HandleToolTipNeedText(control ? control : widget, id);
    lastTip_ = tip;
    auto* help = static_cast<QHelpEvent*>(event);
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, widget);
    // True also when there was no tip: the event ends here and Qt does not handle it further.
    return true;
}

int CreateDialogToolTips(CCustomToolTipCtrl*& slot, QWidget* dialog) {
    if (!dialog) return 0;
    if (slot) return 1;
    // The dialog owns the object as its QObject parent, so the slot must not be used after the
    // dialog is gone.
    slot = new CCustomToolTipCtrl(dialog);
    return 1;
}

int CreateViewToolTips(CCustomToolTipCtrl*& slot, QWidget* view, const QList<int>& controlIds) {
    if (!view) return 0;
    if (slot) return 1;
    QList<QWidget*> controls;
    // Ids without a control in the view are skipped.
    for (int id : controlIds)
        if (QWidget* control = FindControl(view, id)) controls.append(control);
    slot = new CCustomToolTipCtrl(view, controls);
    return 1;
}

}  // namespace nvx
