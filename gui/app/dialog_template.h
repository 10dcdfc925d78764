// Dialog templates: the layout of a dialog in dialog units, each control
// with the numeric id the program addresses it by. Templates of the
// program's own dialogs are text files of the bundle (dialogs/<id>.txt);
// dialogs built at run time (the entry pages) fill a DialogTemplate in code.
// CreateDialogControls makes the Qt widgets of a template as children of a
// widget, each carrying its control id (control_ids.h).
//
// Template text, one item a line ("#" starts a comment):
//   DIALOG x y width height [CHILD] ["caption"]
// (CHILD: a panel laid inside its parent, not a window of its own)
//   KIND id x y width height [FLAG...] ["text"]
// Kinds: STATIC, EDIT, MULTIEDIT, BUTTON, DEFBUTTON, CHECKBOX, RADIO,
// GROUPBOX, COMBO (an edit with a list), DROPLIST, LIST, LISTVIEW, TAB,
// PROGRESS, BITMAP (the text names a bitmap of the bundle).
// Flags: TABSTOP, NOTAB, GROUP, DISABLED, HIDDEN, READONLY, PASSWORD,
// CENTER, LIMIT=n (characters an edit takes).
//
// Dialog units: a horizontal unit is a quarter of the average character
// width of the program's font, a vertical unit an eighth of its height.
#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

namespace nvx {

enum class DlgKind {
    Static,
    Edit,
    MultiEdit,
    Button,
    DefButton,
    CheckBox,
    Radio,
    GroupBox,
    Combo,
    DropList,
    List,
    ListView,
    Tab,
    Progress,
    Bitmap,
};

// Style bits a control keeps from its template; the control-class tests
// read them (focus_ring.h).
enum DlgStyle : unsigned {
    kStyleTabStop = 0x1,
    kStyleGroup = 0x2,
    kStyleDisabled = 0x4,
    kStyleHidden = 0x8,
    kStyleReadOnly = 0x10,
    kStylePassword = 0x20,
    kStyleCenter = 0x40,
};

struct DlgItem {
    DlgKind kind = DlgKind::Static;
    int id = 0;
    QRect rect;  // dialog units
    unsigned style = 0;
    int limit = 0;  // 0: no limit
    QString text;
};

struct DialogTemplate {
    int id = 0;
    QRect rect;  // dialog units
    bool child = false;
    QString caption;
    QList<DlgItem> items;
};

// Reads a template's text; false (and why, with the line) on a line it
// cannot read.
bool ParseDialogTemplate(const QString& source, DialogTemplate& out, QString* error = nullptr);
// The template of that id from the program's bundle; false when the bundle
// lacks it or it does not read.
bool LoadDialogTemplate(int id, DialogTemplate& out);

// The packed base units of the program's font: the character height in the
// high 16 bits, the average character width in the low 16 bits.
unsigned GetDialogBaseUnits();
// Dialog units to pixels.
QRect MapDialogRect(const QRect& units);
QSize MapDialogSize(const QSize& units);

// Makes a widget for a template item, or null to have the standard one
// made; the widget is then placed and given the item's id and style.
using ControlFactory = std::function<QWidget*(const DlgItem&, QWidget* parent)>;

// Creates the template's controls on the parent, in template order (which
// is their focus order), and sizes the parent to the template.
void CreateDialogControls(QWidget* parent, const DialogTemplate& t,
                          const ControlFactory& factory = nullptr);
// One control of a template.
QWidget* CreateDialogControl(QWidget* parent, const DlgItem& item,
                             const ControlFactory& factory = nullptr);

// The style bits a widget was created with.
unsigned ControlStyleOf(const QWidget* widget);
void SetControlStyle(QWidget* widget, unsigned style);

}  // namespace nvx
