// CStaticLink: a static text that is a hyperlink. A click opens its link
// text (or, without one, its caption) with the desktop; the text turns from
// the unvisited blue to the visited purple once a link opened, and a link
// that cannot be opened only beeps.
#pragma once
#include <QColor>
#include <QLabel>

namespace nvx {

// Opens a web address or a file with the desktop; false when nothing
// opened it.
bool NavigateLink(const QString& link);

class CStaticLink : public QLabel {
    Q_OBJECT

  public:
    static inline const QColor kUnvisited{0, 0, 255};
    static inline const QColor kVisited{128, 0, 128};

    explicit CStaticLink(const QString& link = QString(), bool autoDelete = false,
                         QWidget* parent = nullptr);
    // Takes the place of the dialog's static text with that id (its text,
    // place and id) with the link text given; false when there is none.
    bool SubclassDlgItem(int controlId, QWidget* dialog, const QString& link);

    QString m_strLink;
    QColor m_color = kUnvisited;

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void ApplyColour();
};

}  // namespace nvx
