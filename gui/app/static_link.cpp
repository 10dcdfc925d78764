/*
 * Draws a label as an underlined link and hands its text to the desktop on a left click. The
 * colour is kept in a member and reaches the screen only through the palette, so a change needs
 * ApplyColour. SubclassDlgItem lets the link replace a label already in a dialog.
 */
#include "app/static_link.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLayout>
#include <QMouseEvent>
#include <QUrl>

#include "app/control_ids.h"

namespace nvx {

bool NavigateLink(const QString& link) {
    const QUrl url = QUrl::fromUserInput(link);
    return url.isValid() && QDesktopServices::openUrl(url);
}

CStaticLink::CStaticLink(const QString& link, bool autoDelete, QWidget* parent)
    : QLabel(parent), m_strLink(link) {
    if (autoDelete) setAttribute(Qt::WA_DeleteOnClose);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    ApplyColour();
}

void CStaticLink::ApplyColour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color);
    setPalette(p);
}

bool CStaticLink::SubclassDlgItem(int controlId, QWidget* dialog, const QString& link) {
    m_strLink = link;
    auto* old = qobject_cast<QLabel*>(dialog ? FindControl(dialog, controlId) : nullptr);
    if (!old) return false;
    QWidget* parent = old->parentWidget();
    setParent(parent);
    setText(link.isEmpty() ? old->text() : link);
    setAlignment(old->alignment());
    setGeometry(old->geometry());
    SetControlId(this, controlId);
    // replaceWidget hands back the layout item that held the old label, and the caller owns it.
    if (parent && parent->layout()) delete parent->layout()->replaceWidget(old, this);
    // The old label lives on until the event loop deletes it, so it gives up the id at once.
    SetControlId(old, 0);
    old->hide();
    old->deleteLater();
    show();
    return true;
}

void CStaticLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The caption becomes the link at the first click and stays so if the caption changes later.
    if (m_strLink.isEmpty()) m_strLink = text();
    if (m_strLink.isEmpty()) return;
    if (!NavigateLink(m_strLink)) {
        QApplication::beep();
        return;
    }
    m_color = kVisited;
    ApplyColour();
    update();
}

}  // namespace nvx
