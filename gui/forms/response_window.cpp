/*
 * Runs the answer panel: lines are appended one at a time to a single text box, and the box's
 * colour is worked out again from its first line after an append or a clear. A decoded reply goes
 * in by the same append path, so its first line decides the colour only when the box was empty
 * before. The first-line tests look for the resource strings that the reply decoder puts in front
 * of its lines, so both sides must keep the same string ids. Set-up picks the layout from the
 * picture's shape, and arranging and painting depend on that choice.
 */
#include "forms/response_window.h"

#include <QPainter>

#include "app/control_ids.h"
#include "app/info_box.h"
#include "app/resources.h"
#include "forms/card_records.h"
#include "forms/sale_texts.h"

namespace nvx {

namespace {
constexpr int kTemplate = 5022;
constexpr int kTextBox = 5361;
constexpr int kCaption = 10438;
constexpr int kPicture = 163;
constexpr int kGap = 5;
}  // namespace

CMuResponse::CMuResponse(QWidget* view) : NXDialog(kTemplate, view, false) {}

QWidget* CMuResponse::CreateControl(const DlgItem& item, QWidget* parent) {
    // TextBox() casts the control to this class; made as another class, the cast would give null
    // and the text calls would quietly do nothing.
    if (item.id == kTextBox) return new NVXInfoBox(parent, true);
    return nullptr;
}

NVXInfoBox* CMuResponse::TextBox() const { return qobject_cast<NVXInfoBox*>(GetDlgItem(kTextBox)); }

void CMuResponse::ShowReply(const QString& reply, FoundTransaction* record, bool stored,
                            bool addressCheck, bool processorV) {
    // The card name is field text 5 of the record, from which the decoder picks CVV2 or CVC2.
    // Without a record the pointer is null and the decoder names both.
    const DecodedReply d = DecodeReply(reply, stored, record ? &record->fieldTexts[5] : nullptr,
                                       addressCheck, processorV);
    for (const QString& line : d.lines) AddText(line);
    // The lines are on the panel by now, so an answer without a record is still shown. With a
    // record, its four texts are overwritten even when the decoded ones are empty.
    if (!record) return;
    record->fieldTexts[14] = d.approvalCode;
    record->fieldTexts[15] = d.replyText;
    record->fieldTexts[16] = d.addressText;
    record->text1 = d.cvvText;
}

bool CMuResponse::HasApprovalText() const {
    const QString first = Text().section(QLatin1String("\r\n"), 0, 0).left(30).trimmed();
    // Text 11259, one that AnswerLook counts as declined, rules the line out wherever it stands in
    // the first 30 characters, before the approval text is looked for at the start.
    if (first.isEmpty() || first.contains(ResString(11259).trimmed())) return false;
    return first.startsWith(ResString(11258).trimmed());
}

CMuResponse::Look CMuResponse::AnswerLook() const {
    const QString first = Text().section(QLatin1String("\r\n"), 0, 0).trimmed();
    if (first.isEmpty()) return Look::Waiting;
    // AddText stores trimmed lines, so the resource text is trimmed as well: one ending in a blank
    // would not match a line that holds nothing else.
    for (int id : {11258, 11263})
        if (first.startsWith(ResString(id).trimmed())) return Look::Approved;
    for (int id : {11259, 11260, 11261, 11381})
        if (first.startsWith(ResString(id).trimmed())) return Look::Declined;
    return Look::Waiting;
}

QColor CMuResponse::LookColour(Look look) {
    switch (look) {
        case Look::Approved:
            return QColor(0, 128, 0);
        case Look::Declined:
            return QColor(192, 0, 0);
        case Look::Waiting:
            break;
    }
    return QColor(128, 128, 128);
}

void CMuResponse::FollowAnswer() {
    NVXInfoBox* box = TextBox();
    if (!box) return;
    const QColor colour = LookColour(AnswerLook());
    if (box->palette().color(QPalette::Base) != colour) box->SetBackgroundColor(colour);
}

QString CMuResponse::Text() const {
    NVXInfoBox* box = TextBox();
    return box ? box->Text() : QString();
}

bool CMuResponse::OnInitDialog() {
    NXDialog::OnInitDialog();
    m_picture = LoadBitmapResource(kPicture);
    // A missing or square picture gives layout 0. Until this assignment the value is -1, which
    // keeps paintEvent from drawing.
    m_nLayout = !m_picture.isNull() && m_picture.height() > m_picture.width() ? 1 : 0;
    if (NVXInfoBox* box = TextBox()) {
        box->SetText(QString());
        box->SetBackgroundColor(QColor(128, 128, 128));
        box->SetTextColor(QColor(255, 255, 255));
        QFont f = font();
        f.setBold(true);
        box->setFont(f);
    }
    return true;
}

void CMuResponse::AddText(const QString& text) {
    const QString line = text.trimmed();
    NVXInfoBox* box = TextBox();
    if (line.isEmpty() || !box) return;
    // Trimming the old text leaves exactly one CR LF before the new line, so the line ends that
    // AnswerLook and HasApprovalText split at stay regular.
    QString all = box->Text().trimmed();
    if (!all.isEmpty()) all += "\r\n";
    all += line;
    box->SetText(all);
    FollowAnswer();
}

void CMuResponse::ClearText() {
    if (NVXInfoBox* box = TextBox()) box->SetText(QString());
    // With the box emptied there is no first line, and the colour falls back to the waiting grey.
    FollowAnswer();
}

void CMuResponse::SetBackgroundColor(const QColor& colour) {
    // The colour is not remembered: the next line added or the next clear works it out from the
    // first line again.
    if (NVXInfoBox* box = TextBox()) box->SetBackgroundColor(colour);
}

void CMuResponse::ArrangeControls() {
    NVXInfoBox* box = TextBox();
    QWidget* caption = GetDlgItem(kCaption);
    if (!box) return;
    const QRect client = rect();
    QRect text = box->geometry();
    if (m_nLayout == 1) {
        text.setBottom(client.bottom() - kGap);
        box->setGeometry(text);
        m_rcPicture = QRect(QPoint(text.right() + kGap, client.top() + kGap),
                            QPoint(client.right() - kGap, client.bottom() - kGap));
    } else {
        // The box gets the same margin on the right as on the left: a panel 300 wide has right()
        // 299, so a box at left 10 becomes 299 - 20 = 279 wide. The lower bound of 0 keeps a very
        // narrow panel from giving a negative width.
        const int width = client.right() - 2 * text.left();
        text.setWidth(std::max(width, 0));
        box->setGeometry(text);
        if (caption) {
            QRect c = caption->geometry();
            c.setWidth(std::max(client.right() - 2 * c.left(), 0));
            caption->setGeometry(c);
        }
        m_rcPicture = QRect(QPoint(text.left(), text.bottom() + kGap),
                            QPoint(client.right() - 2 * text.left(), client.bottom() - kGap));
    }
    update();
}

void CMuResponse::paintEvent(QPaintEvent* event) {
    NXDialog::paintEvent(event);
    if (m_nLayout < 0 || m_picture.isNull()) return;
    // The picture is not scaled or clipped; it is left out when its area is too small in either
    // direction, and centred otherwise.
    if (m_rcPicture.width() < m_picture.width() || m_rcPicture.height() < m_picture.height())
        return;
    QPainter p(this);
    p.drawPixmap(m_rcPicture.left() + (m_rcPicture.width() - m_picture.width()) / 2,
                 m_rcPicture.top() + (m_rcPicture.height() - m_picture.height()) / 2, m_picture);
}

}  // namespace nvx
