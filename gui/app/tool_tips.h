// Tool tips and hover help. While the mouse rests on a control of a dialog,
// a setup page or the form view, the control explains itself in two ways,
// each switched by an option of the main frame that is read at the moment
// of the request: a tip with the first line of its key's short text, and
// the key's long help in the view's help list.
//
// The key of a control: generated fields by their tag, entry dialogs by
// their transaction's code, everything else by its own id (the text
// provider's MapControlId). By id: generated fields (3200-4199) and dialog
// controls (5200-9999) answer only while enabled; the client areas of entry
// dialogs (3000-3199) and of the installment panels (5020, 5021) give help
// but never a tip; any other id gives both. The edit part of a drop-down
// combo box has no tool of its own (its id 1001 names no window), so it
// shows nothing, while the rest of the combo box shows the combo's tip.
#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace nvx {

// The two options of the main frame; without a source both are off.
class HelpOptions {
  public:
    virtual ~HelpOptions() = default;
    virtual bool ToolTipsOn() const = 0;
    virtual bool ContextHelpOn() const = 0;
};
void SetHelpOptions(const HelpOptions* options);
const HelpOptions* ActiveHelpOptions();

// Where the long help of a key goes (the view's help list); returns 1 when
// a view took it.
using HelpShower = std::function<int(int key)>;
void SetHelpShower(HelpShower shower);
int ShowHelpForKey(int key);

// What a request for a control's tip gives.
enum class TipRoute { Nothing, TipAndHelp, HelpOnly };
TipRoute RouteToolTip(int controlId, bool enabled);

// The first line of the key's short text, at most 79 characters; false
// (and nothing) for key 0.
bool FillToolTipText(int key, QString& tip);

// Answers one request for the control under the mouse, by the options: the
// tip text to show (empty for none); the help goes to the view.
QString HandleToolTipNeedText(QWidget* control, int controlId);

// Installed on a dialog, a page or the view: answers the tool-tip events of
// the window and all its descendants.
class CCustomToolTipCtrl : public QObject {
    Q_OBJECT

  public:
    explicit CCustomToolTipCtrl(QWidget* owner);
    // A tool tip of the owner that serves only the controls given (and
    // their parts), as the form view's does.
    CCustomToolTipCtrl(QWidget* owner, const QList<QWidget*>& controls);
    ~CCustomToolTipCtrl() override;
    // The control id a descendant's tool carries: its own, the combo box's
    // for a combo's parts other than its edit, 1001 for the edit part of a
    // drop-down combo box, the owner's template id for the client area.
    int ToolIdOf(QWidget* widget) const;
    // The text of the last request answered (empty: no tip was shown).
    QString LastTip() const { return lastTip_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* owner_;
    QString lastTip_;
};

// Creates the tool tip of a dialog once (a second call for the same slot is
// refused and keeps the first).
int CreateDialogToolTips(CCustomToolTipCtrl*& slot, QWidget* dialog);

// Creates the form view's tool tip once, over the view's controls with the
// ids given that exist; 0 without a view, 1 otherwise.
int CreateViewToolTips(CCustomToolTipCtrl*& slot, QWidget* view, const QList<int>& controlIds);

}  // namespace nvx
