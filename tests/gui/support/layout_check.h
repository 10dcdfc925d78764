// What a clerk would see wrong in a window's layout: two visible texts or
// controls of one parent drawn over each other, a visible control that
// reaches outside its parent, and a one-line label whose text does not fit.
// A list's headings are checked on their own (HeadingFaults). Group boxes
// and frames hold controls drawn over them by design and are not
// compared; the inner parts of composite controls (a combo box's list, a
// scroll area's bars) are theirs to lay out.
#pragma once
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <QToolBar>
#include <QWidget>

namespace testsupport {

inline QString Describe(const QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (auto* l = qobject_cast<const QLabel*>(w)) name += " \"" + l->text().left(40) + '"';
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) name += " \"" + b->text().left(40) + '"';
    const QVariant id = w->property("nvxControlId");
    if (id.isValid()) name += " #" + id.toString();
    if (!w->objectName().isEmpty()) name += " (" + w->objectName() + ')';
    const QRect g = w->geometry();
    return name + QStringLiteral(" at %1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

// A control the clerk reads or uses, as opposed to a container.
inline bool IsLeaf(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return !l->text().trimmed().isEmpty() || !l->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QTabBar*>(w);
}

// Composite controls lay out their own parts.
inline bool IsComposite(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTabBar*>(w) || qobject_cast<const QToolBar*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           (qobject_cast<const QAbstractScrollArea*>(w) && !qobject_cast<const QScrollArea*>(w));
}

inline bool TextFits(const QLabel* l) {
    if (l->wordWrap() || l->text().contains('\n') || !l->pixmap().isNull()) return true;
    if (Qt::mightBeRichText(l->text())) return true;
    QString text = l->text();
    if (l->textFormat() != Qt::PlainText) text.remove('&');
    const int need = l->fontMetrics().horizontalAdvance(text);
    return need <= l->contentsRect().width() + 1;
}

inline void CollectLayoutFaults(QWidget* parent, bool inScrolled, QStringList& faults) {
    QList<QWidget*> kids;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisibleTo(parent)) continue;
        kids.append(w);
    }
    const QRect area = parent->rect();
    for (QWidget* w : kids) {
        if (!inScrolled && IsLeaf(w) && !area.contains(w->geometry()))
            faults.append(Describe(w) + " reaches outside " + Describe(parent));
        if (auto* l = qobject_cast<QLabel*>(w); l && IsLeaf(l) && !TextFits(l))
            faults.append(Describe(w) + " is too narrow for its text");
    }
    for (qsizetype i = 0; i < kids.size(); ++i)
        for (qsizetype j = i + 1; j < kids.size(); ++j) {
            QWidget* a = kids[i];
            QWidget* b = kids[j];
            if (!IsLeaf(a) || !IsLeaf(b)) continue;
            const QRect both = a->geometry().intersected(b->geometry());
            if (both.width() > 1 && both.height() > 1)
                faults.append(Describe(a) + " overlaps " + Describe(b));
        }
    for (QWidget* w : kids) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            if (scroll->widget()) CollectLayoutFaults(scroll->widget(), false, faults);
            continue;
        }
        if (!IsComposite(w)) CollectLayoutFaults(w, false, faults);
    }
}

inline QStringList LayoutFaults(QWidget* window) {
    QStringList faults;
    CollectLayoutFaults(window, false, faults);
    return faults;
}

// The shown sections of a horizontal header narrower than their titles: a
// section needs its title's width in the header's font and the style's
// margin on either side. Sections 0 wide are columns the layout does not
// show.
inline QStringList HeadingFaults(const QHeaderView* header) {
    QStringList faults;
    if (!header || !header->model()) return faults;
    const QFontMetrics metrics(header->font());
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c) || header->sectionSize(c) == 0) continue;
        const QString title =
            header->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const int need = metrics.horizontalAdvance(title) + 2 * margin;
        if (header->sectionSize(c) < need)
            faults.append(QStringLiteral("section %1 \"%2\" is %3 wide, its title needs %4")
                              .arg(c)
                              .arg(title)
                              .arg(header->sectionSize(c))
                              .arg(need));
    }
    return faults;
}

}  // namespace testsupport
