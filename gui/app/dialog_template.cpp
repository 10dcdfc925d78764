/*
 * Turns dialog template text into Qt widgets in two stages. Parsing splits each line into words,
 * checks them by position and fills a DialogTemplate still measured in dialog units. Creation
 * walks the items in template order, asks the caller's factory for each widget before falling back
 * to a standard one, scales its rectangle by the application font, and stamps it with its control
 * id and style bits. Item order carries meaning during creation: it sets the tab order, decides
 * which control a label's access key reaches, and splits radio buttons into exclusive sets.
 */
#include "app/dialog_template.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>

#include "app/control_ids.h"
#include "app/resources.h"

namespace nvx {

namespace {

// Name of the dynamic Qt property that holds a widget's style bits. SetControlStyle writes it and
// ControlStyleOf reads it, so both must use this one name.
constexpr const char* kStyleProperty = "nvxControlStyle";
// Coordinates beyond this are no dialog's.
constexpr int kMaxUnits = 32767;
// The id of a combo box's edit part.
constexpr int kComboEditId = 1001;

// Ties a template keyword to its kind, and says whether the control starts with the tab stop bit
// before the line's own flags are applied.
struct KindName {
    const char* name;
    DlgKind kind;
    bool tabStop;
};
// Keywords match exactly, case included. RADIO has no tab stop by default, so it gets click focus
// unless its line says TABSTOP.
constexpr KindName kKinds[] = {
    {"STATIC", DlgKind::Static, false},
    {"EDIT", DlgKind::Edit, true},
    {"MULTIEDIT", DlgKind::MultiEdit, true},
    {"BUTTON", DlgKind::Button, true},
    {"DEFBUTTON", DlgKind::DefButton, true},
    {"CHECKBOX", DlgKind::CheckBox, true},
    {"RADIO", DlgKind::Radio, false},
    {"GROUPBOX", DlgKind::GroupBox, false},
    {"COMBO", DlgKind::Combo, true},
    {"DROPLIST", DlgKind::DropList, true},
    {"LIST", DlgKind::List, true},
    {"LISTVIEW", DlgKind::ListView, true},
    {"TAB", DlgKind::Tab, true},
    {"PROGRESS", DlgKind::Progress, false},
    {"BITMAP", DlgKind::Bitmap, false},
};

// Flags that simply set one bit. NOTAB, which clears a bit, and LIMIT=, which carries a number,
// are handled in the parser before this table is searched.
struct FlagName {
    const char* name;
    unsigned bit;
};
constexpr FlagName kFlags[] = {
    {"TABSTOP", kStyleTabStop}, {"GROUP", kStyleGroup},       {"DISABLED", kStyleDisabled},
    {"HIDDEN", kStyleHidden},   {"READONLY", kStyleReadOnly}, {"PASSWORD", kStylePassword},
    {"CENTER", kStyleCenter},
};

// Splits a line into words and quoted texts (escapes \n \t \" \\);
// false for an unterminated quote or an unknown escape.
bool Tokenize(const QString& line, QStringList& words, QList<bool>& quoted) {
    // The two lists grow together, one entry each per word, so quoted[k] always describes
    // words[k]. An empty quoted text still counts as a word.
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line.at(i).isSpace()) {
            ++i;
            continue;
        }
        if (line.at(i) == '"') {
            QString text;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = line.at(i++);
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    text.append(c);
                    continue;
                }
                if (i >= n) return false;
                const QChar e = line.at(i++);
                if (e == 'n')
                    text.append('\n');
                else if (e == 't')
                    text.append('\t');
                else if (e == '"' || e == '\\')
                    text.append(e);
                else
                    return false;
            }
            if (!closed) return false;
            words.append(text);
            quoted.append(true);
            continue;
        }
        // A bare word ends at a quote as well as at a space, so LIMIT=8"abc" gives the two words
        // LIMIT=8 and abc.
        const qsizetype start = i;
        while (i < n && !line.at(i).isSpace() && line.at(i) != '"') ++i;
        words.append(line.mid(start, i - start));
        quoted.append(false);
    }
    return true;
}

// Accepts decimal whole numbers from -32767 to 32767 and leaves out untouched on failure. The
// bound also keeps the later multiplication by the font's base units well inside an int.
bool Number(const QString& word, int& out) {
    bool ok = false;
    const int v = word.toInt(&ok);
    if (!ok || v < -kMaxUnits || v > kMaxUnits) return false;
    out = v;
    return true;
}

// x y width height at words[from..from+3]; sizes may not be negative.
bool ReadRect(const QStringList& words, const QList<bool>& quoted, qsizetype from, QRect& out) {
    // The length check must come first, because the loop indexes both lists without checking
    // again.
    if (words.size() < from + 4) return false;
    int v[4];
    for (int k = 0; k < 4; ++k)
        if (quoted[from + k] || !Number(words[from + k], v[k])) return false;
    if (v[2] < 0 || v[3] < 0) return false;
    out = QRect(v[0], v[1], v[2], v[3]);
    return true;
}

// An access mark is an "&" before a character; "&&" is a literal "&".
bool HasAccessMark(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != '&') continue;
        if (text.at(i + 1) != '&') return true;
        // Steps over the second half of "&&", so that "A && B" is not taken for a mark before the
        // second "&".
        ++i;
    }
    return false;
}

// Drops each "&" that has a character after it and keeps that character: "&Password:" becomes
// "Password:", "A && B" becomes "A & B". A lone "&" at the very end stays.
QString WithoutAccessMarks(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '&' && i + 1 < text.size()) ++i;
        out += text.at(i);
    }
    return out;
}

// Average character width and height of the application font in pixels. The 52 letters are divided
// by 26 and then halved with rounding: an advance of 364 gives 14, then (14 + 1) / 2 = 7. Both
// values are kept at 1 or more so that scaling cannot collapse to zero.
QPair<int, int> BaseUnits() {
    const QFontMetrics fm(QApplication::font());
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    return {std::max(width, 1), std::max(fm.height(), 1)};
}

QWidget* StandardControl(const DlgItem& item, QWidget* parent) {
    switch (item.kind) {
        case DlgKind::Static:
            return new QLabel(item.text, parent);
        case DlgKind::Edit: {
            auto* e = new QLineEdit(parent);
            e->setText(item.text);
            if (item.limit > 0) e->setMaxLength(item.limit);
            if (item.style & kStyleReadOnly) e->setReadOnly(true);
            if (item.style & kStylePassword) e->setEchoMode(QLineEdit::Password);
            if (item.style & kStyleCenter) e->setAlignment(Qt::AlignCenter);
            return e;
        }
        case DlgKind::MultiEdit: {
            auto* e = new QPlainTextEdit(parent);
            e->setPlainText(item.text);
            e->setReadOnly(item.style & kStyleReadOnly);
            return e;
        }
        case DlgKind::Button:
        case DlgKind::DefButton: {
            auto* b = new QPushButton(item.text, parent);
            // Inside a QDialog, Qt makes push buttons auto-default, which would let whichever one
            // has the focus take over Enter from the template's DEFBUTTON.
            b->setAutoDefault(false);
            b->setDefault(item.kind == DlgKind::DefButton);
            return b;
        }
        case DlgKind::CheckBox:
            return new QCheckBox(item.text, parent);
        case DlgKind::Radio: {
            auto* r = new QRadioButton(item.text, parent);
            // Qt would otherwise make all radio buttons under one parent a single exclusive set.
            // CreateDialogControls forms the sets itself with button groups.
            r->setAutoExclusive(false);
            return r;
        }
        case DlgKind::GroupBox:
            return new QGroupBox(item.text, parent);
        case DlgKind::Combo:
        case DlgKind::DropList: {
            auto* c = new QComboBox(parent);
            if (item.kind == DlgKind::Combo) {
                c->setEditable(true);
                // The line edit exists only once the box is editable, so the id and the limit have
                // to follow setEditable.
                SetControlId(c->lineEdit(), kComboEditId);
                if (item.limit > 0) c->lineEdit()->setMaxLength(item.limit);
            }
            return c;
        }
        case DlgKind::List:
            return new QListWidget(parent);
        case DlgKind::ListView: {
            auto* t = new QTreeWidget(parent);
            t->setRootIsDecorated(false);
            return t;
        }
        case DlgKind::Tab:
            return new QTabBar(parent);
        case DlgKind::Progress: {
            auto* p = new QProgressBar(parent);
            p->setTextVisible(false);
            return p;
        }
        case DlgKind::Bitmap: {
            auto* l = new QLabel(parent);
            bool ok = false;
            // The text is a decimal bitmap id; anything else leaves the label empty.
            const int id = item.text.toInt(&ok);
            if (ok) l->setPixmap(LoadBitmapResource(id));
            return l;
        }
    }
    return new QWidget(parent);
}

}  // namespace

// The result is cleared first and filled line by line, so after a failure it may hold the items
// read up to the bad line. Callers must go by the return value.
bool ParseDialogTemplate(const QString& source, DialogTemplate& out, QString* error) {
    out = DialogTemplate();
    bool header = false;
    int lineNo = 0;
    auto fail = [&](const QString& line) {
        if (error) *error = QStringLiteral("line %1: %2").arg(lineNo).arg(line);
        return false;
    };
    for (QString line : source.split('\n')) {
        ++lineNo;
        if (line.endsWith('\r')) line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith('#')) continue;
        QStringList words;
        QList<bool> quoted;
        if (!Tokenize(t, words, quoted) || words.isEmpty() || quoted[0]) return fail(t);
        const QString kind = words[0];
        if (kind == QLatin1String("DIALOG")) {
            if (header || !ReadRect(words, quoted, 1, out.rect)) return fail(t);
            // Words 0 to 4 are the keyword and the rectangle. The caption is accepted only as the
            // last word, so CHILD has to stand before it.
            for (qsizetype w = 5; w < words.size(); ++w) {
                if (quoted[w] && w == words.size() - 1)
                    out.caption = words[w];
                else if (!quoted[w] && words[w] == QLatin1String("CHILD"))
                    out.child = true;
                else
                    return fail(t);
            }
            header = true;
            continue;
        }
        if (!header) return fail(t);
        const KindName* k = nullptr;
        for (const KindName& candidate : kKinds)
            if (kind == QLatin1String(candidate.name)) k = &candidate;
        DlgItem item;
        // Six words are the minimum: kind, id and four numbers. EDIT 1005 10 20 60 12 LIMIT=8
        // reads the id from word 1, the rectangle from words 2 to 5, and flags from word 6 on.
        if (!k || words.size() < 6 || quoted[1] || !Number(words[1], item.id) ||
            !ReadRect(words, quoted, 2, item.rect))
            return fail(t);
        item.kind = k->kind;
        if (k->tabStop) item.style |= kStyleTabStop;
        bool textSeen = false;
        for (qsizetype w = 6; w < words.size(); ++w) {
            if (quoted[w]) {
                if (textSeen) return fail(t);
                item.text = words[w];
                textSeen = true;
                continue;
            }
            if (textSeen) return fail(t);
            const QString flag = words[w];
            if (flag == QLatin1String("NOTAB")) {
                // Flags apply from left to right, so a TABSTOP written after NOTAB sets the bit
                // again.
                item.style &= ~unsigned(kStyleTabStop);
                continue;
            }
            if (flag.startsWith(QLatin1String("LIMIT="))) {
                if (!Number(flag.mid(6), item.limit) || item.limit < 0) return fail(t);
                continue;
            }
            const FlagName* f = nullptr;
            for (const FlagName& candidate : kFlags)
                if (flag == QLatin1String(candidate.name)) f = &candidate;
            if (!f) return fail(t);
            item.style |= f->bit;
        }
        out.items.append(item);
    }
    if (!header) return fail(QStringLiteral("no DIALOG line"));
    return true;
}

// The id is set only after a successful parse, since parsing resets the whole template. An empty
// file counts as a missing one.
bool LoadDialogTemplate(int id, DialogTemplate& out) {
    const QByteArray text = ReadBundleFile(QStringLiteral("dialogs"), QString::number(id) + ".txt");
    if (text.isEmpty()) return false;
    if (!ParseDialogTemplate(QString::fromUtf8(text), out)) return false;
    out.id = id;
    return true;
}

unsigned GetDialogBaseUnits() {
    const auto [width, height] = BaseUnits();
    // A height of 16 and a width of 7 pack to 0x00100007.
    return (static_cast<unsigned>(height) << 16) | static_cast<unsigned>(width);
}

QRect MapDialogRect(const QRect& units) {
    const auto [bx, by] = BaseUnits();
    // Multiplying before dividing keeps the fraction: with base units 7 by 16, a width of 60 gives
    // 60 * 7 / 4 = 105, while 7 / 4 first would give 60. A height of 12 gives 12 * 16 / 8 = 24.
    return QRect(units.x() * bx / 4, units.y() * by / 8, units.width() * bx / 4,
                 units.height() * by / 8);
}

QSize MapDialogSize(const QSize& units) { return MapDialogRect(QRect(QPoint(0, 0), units)).size(); }

QWidget* CreateDialogControl(QWidget* parent, const DlgItem& item, const ControlFactory& factory) {
    QWidget* w = factory ? factory(item, parent) : nullptr;
    if (!w) w = StandardControl(item, parent);
    QRect rect = MapDialogRect(item.rect);
    // A combo box's rectangle holds its drop-down list too; the box itself
    // is one line high and its list opens over the dialog.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        rect.setHeight(std::min(rect.height(), combo->sizeHint().height()));
    w->setGeometry(rect);
    SetControlId(w, item.id);
    SetControlStyle(w, item.style);
    // Without a tab stop a control can still take the focus by a click. The display-only kinds
    // below lose even that, whatever their flags say.
    w->setFocusPolicy((item.style & kStyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    if (item.kind == DlgKind::Static || item.kind == DlgKind::GroupBox ||
        item.kind == DlgKind::Bitmap || item.kind == DlgKind::Progress)
        w->setFocusPolicy(Qt::NoFocus);
    w->setEnabled(!(item.style & kStyleDisabled));
    // Showing it explicitly matters when the parent is already visible, since Qt keeps a child
    // added then hidden until it is shown.
    w->setVisible(!(item.style & kStyleHidden));
    return w;
}

void CreateDialogControls(QWidget* parent, const DialogTemplate& t, const ControlFactory& factory) {
    if (!parent) return;
    if (!t.caption.isEmpty()) parent->setWindowTitle(t.caption);
    parent->resize(MapDialogSize(t.rect.size()));
    QWidget* previous = nullptr;
    QButtonGroup* radios = nullptr;
    // A label's access key ("&Password:") belongs to the control that
    // follows it, as the keys of a dialog go: the label gets it as its
    // buddy, so the key shows underlined and moves the focus there.
    QLabel* pendingLabel = nullptr;
    for (const DlgItem& item : t.items) {
        QWidget* w = CreateDialogControl(parent, item, factory);
        // Bitmap items are labels too, so one standing between a marked label and its control ends
        // the wait and the label loses its mark. A group box or progress bar in between does not.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (pendingLabel) pendingLabel->setText(WithoutAccessMarks(pendingLabel->text()));
            pendingLabel = HasAccessMark(label->text()) ? label : nullptr;
        } else if (pendingLabel && w->focusPolicy() != Qt::NoFocus) {
            pendingLabel->setBuddy(w);
            pendingLabel = nullptr;
        }
        // A run of radio buttons from one marked GROUP to the next group is
        // one set of choices.
        if (auto* r = qobject_cast<QRadioButton*>(w)) {
            // Radio buttons A (GROUP), B and C form one set even with an unmarked label among
            // them. A button marked GROUP closes the set, and a radio button D after it starts a
            // new one.
            if (!radios || (item.style & kStyleGroup)) {
                radios = new QButtonGroup(parent);
                radios->setExclusive(true);
            }
            radios->addButton(r);
        } else if (item.style & kStyleGroup) {
            radios = nullptr;
        }
        // Chains each focusable control to the one before it; controls without focus are left out,
        // so they do not break the chain.
        if (previous && w->focusPolicy() != Qt::NoFocus) QWidget::setTabOrder(previous, w);
        if (w->focusPolicy() != Qt::NoFocus) previous = w;
    }
    // A mark with no control after it would show as a plain "&".
    if (pendingLabel) pendingLabel->setText(WithoutAccessMarks(pendingLabel->text()));
}

unsigned ControlStyleOf(const QWidget* widget) {
    // A widget that was given no style reads as 0, the same as a null one.
    return widget ? widget->property(kStyleProperty).toUInt() : 0;
}

void SetControlStyle(QWidget* widget, unsigned style) {
    if (widget) widget->setProperty(kStyleProperty, style);
}

}  // namespace nvx
