/*
 * Shows status text in a read-only box that takes no focus. The setters store a colour and pass
 * both colours to the palette through ApplyColours, which the constructor also calls for the
 * defaults.
 */
#include "app/info_box.h"

#include <QTextDocument>
#include <QTextOption>

namespace nvx {

NVXInfoBox::NVXInfoBox(QWidget* parent, bool multiLine) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!multiLine) {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    ApplyColours();
}

void NVXInfoBox::ApplyColours() {
    QPalette p = palette();
    // All three groups are set, so the colours stay the same when the window is inactive or the
    // box disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Base, m_background);
        p.setColor(g, QPalette::Window, m_background);
        p.setColor(g, QPalette::Text, m_text);
    }
    setPalette(p);
    viewport()->setAutoFillBackground(true);
    viewport()->update();
}

QColor NVXInfoBox::SetBackgroundColor(const QColor& colour) {
    const QColor old = m_background;
    m_background = colour;
    ApplyColours();
    return old;
}

QColor NVXInfoBox::SetTextColor(const QColor& colour) {
    const QColor old = m_text;
    m_text = colour;
    ApplyColours();
    return old;
}

void NVXInfoBox::CreateTextFont(const QString& face, int pointSize, int weight) {
    QFont f(face, pointSize);
    // Weights below 700, such as 600, come out normal.
    f.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    setFont(f);
}

void NVXInfoBox::SetCentered(bool centered) {
    // Changes a copy of the current option, so its other settings survive.
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(centered ? Qt::AlignHCenter : Qt::AlignLeft);
    document()->setDefaultTextOption(option);
}

void NVXInfoBox::SetText(const QString& text) {
    setPlainText(text);
    // Paints at once, so the text shows even if the caller keeps the event loop waiting.
    viewport()->repaint();
}

}  // namespace nvx
