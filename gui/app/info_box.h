// NVXInfoBox: a read-only edit that shows status text in colours and a font
// of its owner's choice: the form view's mode line, the text of the view's
// response panel and the box at the end of the tool bar.
#pragma once
#include <QColor>
#include <QPlainTextEdit>

namespace nvx {

class NVXInfoBox : public QPlainTextEdit {
    Q_OBJECT
  public:
    // A one-line box, or a box of several lines.
    explicit NVXInfoBox(QWidget* parent = nullptr, bool multiLine = false);

    // Both return the colour they replace.
    QColor SetBackgroundColor(const QColor& colour);
    QColor SetTextColor(const QColor& colour);
    QColor BackgroundColor() const { return m_background; }
    QColor TextColor() const { return m_text; }
    // The box's font: a face, a size in points and a weight (700 bold).
    void CreateTextFont(const QString& face, int pointSize, int weight);

    // Lines centred instead of left-aligned.
    void SetCentered(bool centered);
    QString Text() const { return toPlainText(); }
    void SetText(const QString& text);

  private:
    void ApplyColours();

    // Light cyan on black until the owner chooses.
    QColor m_background{128, 255, 255};
    QColor m_text{0, 0, 0};
};

}  // namespace nvx
