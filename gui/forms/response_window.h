// CMuResponse: the form view's response panel, where the clerk reads what
// happened: status lines while a request runs, and the frame's "done" and
// failure lines. A child panel on template 5022 with a caption, a text box
// of several lines (control 5361) and a picture (bitmap 163) beside or below
// the text.
//
// The decoding of an authorization answer into its lines comes with the
// transaction entry.
#pragma once
#include <QColor>
#include <QPixmap>
#include <QRect>

#include "app/dialog_base.h"

namespace nvx {

class NVXInfoBox;
struct FoundTransaction;

class CMuResponse : public NXDialog {
    Q_OBJECT
  public:
    explicit CMuResponse(QWidget* view);

    // Appends a line: the text trimmed; an empty text changes nothing; the
    // box's text and the new one are joined by CR LF.
    void AddText(const QString& text);
    // Empties the text box and repaints it at once.
    void ClearText();
    // Lays out caption, text box and picture in the panel's current size.
    void ArrangeControls();
    // The text box's colour (the mode colours of the view).
    void SetBackgroundColor(const QColor& colour);
    // Shows an approval answer as its lines (sale_texts.h decodes it) and
    // keeps its approval code, reply, address and card-verification texts
    // in the record when there is one.
    void ShowReply(const QString& reply, FoundTransaction* record, bool stored,
                   bool addressCheck = false, bool processorV = false);
    // The first line of the panel begins with the approval text.
    bool HasApprovalText() const;
    // What the panel's first line says, which its colour follows: an
    // approval (also a stored one) green, a decline, an unknown answer or a
    // failed request red, anything else (status lines while a request runs,
    // an empty panel) the neutral grey.
    enum class Look { Waiting, Approved, Declined };
    Look AnswerLook() const;
    static QColor LookColour(Look look);
    NVXInfoBox* TextBox() const;
    QString Text() const;

  protected:
    bool OnInitDialog() override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void FollowAnswer();

    QPixmap m_picture;
    // -1 before the panel is set up; 1 picture beside the text (taller than
    // wide), 0 below it.
    int m_nLayout = -1;
    QRect m_rcPicture;
};

}  // namespace nvx
