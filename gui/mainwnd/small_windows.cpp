/*
 * Builds the small windows and drives the progress box and the tip dialog. The progress box polls:
 * its owner stores a position, and a timer carries it to the bar and closes the box once it is
 * high enough. The tip dialog opens its file and reads the first tip in the constructor, before
 * the controls are filled; OnInitDialog then shows the text. The open file's own read position
 * serves as the tip cursor, which the destructor stores in the profile for the next run.
 */
#include "mainwnd/small_windows.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <ctime>

#include "app/control_ids.h"
#include "app/engine_text.h"
#include "app/message_box.h"
#include "app/profile.h"
#include "app/program_files.h"
#include "app/resources.h"

namespace nvx {

namespace {

constexpr const char* kTipSection = "Tip";
constexpr const char* kTipStartup = "StartUp";
constexpr const char* kTipPosition = "FilePos";
constexpr const char* kTipStamp = "TimeStamp";
constexpr int kTipTemplate = 5001;
constexpr int kTipText = 5230;
constexpr int kTipShowAtStart = 5231;
constexpr int kTipNext = 5232;
constexpr int kTipPicture = 5233;
constexpr int kTipClose = 10031;
constexpr int kTipBitmap = 128;
// A tip line holds at most 999 characters, its line end included; a longer
// line is read in pieces.
constexpr qint64 kTipLineLimit = 1000;

constexpr int kProgressTemplate = 5066;
constexpr int kProgressBar = 10467;
constexpr int kProgressStart = 10468;
constexpr int kProgressStop = 10469;
constexpr int kProgressDone = 100;

// The standard local time text of a file's last change, without its line
// end ("Fri Dec 13 13:09:17 2026").
QString FileTimeStamp(const QString& path) {
    const QDateTime changed = QFileInfo(path).lastModified();
    const std::time_t t = static_cast<std::time_t>(changed.toSecsSinceEpoch());
    char buffer[64] = {};
    std::tm local{};
    // strftime returns 0 when the text does not fit the buffer; that and a time that cannot be
    // converted both give an empty stamp.
    if (!localtime_r(&t, &local) ||
        !std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &local))
        return QString();
    // The standard text pads the day with a blank, not a zero.
    return QString::fromLatin1(buffer);
}

// A line read from the file keeps its line end, so a blank line arrives as "\n" and is told by its
// first character. Lines that start with a blank, a tab or ';' are passed over as well.
bool IsTipLine(const QByteArray& line) {
    if (line.isEmpty()) return false;
    const char c = line.at(0);
    return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';';
}

}  // namespace

CMySplashWnd::CMySplashWnd() : QSplashScreen(QPixmap(QStringLiteral(":/norvalex/splash127.png"))) {}

bool CMySplashWnd::Create(QWidget* parent, bool visible) {
    Q_UNUSED(parent);
    if (pixmap().isNull()) return false;
    if (visible) {
        show();
        // repaint() draws at once; show() alone leaves the painting to the event loop, which may
        // not be running yet during start.
        repaint();
    }
    return true;
}

CPleaseWait::CPleaseWait(QWidget* mainWindow) : QDialog(mainWindow) { setModal(false); }

// False means the template could not be loaded; the dialog then has no controls.
bool CPleaseWait::Create() {
    DialogTemplate t;
    if (!LoadDialogTemplate(5061, t)) return false;
    CreateDialogControls(this, t);
    return true;
}

CProgressOperation::CProgressOperation(QWidget* parent) : QDialog(parent) {}

// The bar takes its range and value from the members, so a Start() or SetPosition() made before
// the controls exist is not lost. The bar and both buttons are optional: a template without one of
// them still gives a working box.
bool CProgressOperation::Create() {
    DialogTemplate t;
    if (!LoadDialogTemplate(kProgressTemplate, t)) return false;
    CreateDialogControls(this, t);
    m_bar = qobject_cast<QProgressBar*>(FindControl(this, kProgressBar));
    if (m_bar) {
        m_bar->setRange(0, m_nUpper);
        m_bar->setValue(m_nPosition);
    }
    if (auto* b = qobject_cast<QPushButton*>(FindControl(this, kProgressStart)))
        connect(b, &QPushButton::clicked, this, [this] {
            StartTimer();
            if (m_bar) m_bar->setValue(std::min(m_nPosition, m_bar->maximum()));
        });
    // Stop also puts the position back to 0, so a later press of the start button begins from an
    // empty bar unless the owner has set a new position meanwhile.
    if (auto* b = qobject_cast<QPushButton*>(FindControl(this, kProgressStop)))
        connect(b, &QPushButton::clicked, this, [this] {
            StopTimer();
            m_nPosition = 0;
            if (m_bar) m_bar->setValue(0);
        });
    return true;
}

// m_nTimer is 0 while no timer runs. The test keeps a second start from overwriting the id of a
// running timer, which could then no longer be killed.
void CProgressOperation::StartTimer() {
    if (m_nTimer == 0) m_nTimer = startTimer(1);
}

void CProgressOperation::StopTimer() {
    if (m_nTimer != 0) killTimer(m_nTimer);
    m_nTimer = 0;
}

void CProgressOperation::Start(int upperBound) {
    m_nUpper = upperBound;
    m_nPosition = 0;
    if (m_bar) {
        m_bar->setRange(0, upperBound);
        m_bar->setValue(0);
    }
    StartTimer();
}

void CProgressOperation::OnTick() {
    // QProgressBar ignores a value outside its range, so the position is cut to the maximum: with
    // a bound of 50, position 60 shows as 50 and the box stays open until the position reaches
    // 100.
    if (m_bar) m_bar->setValue(std::min(m_nPosition, m_bar->maximum()));
    if (m_nPosition >= kProgressDone) {
        StopTimer();
        close();
    }
}

void CProgressOperation::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_nTimer) OnTick();
}

CTipDlg::CTipDlg(QWidget* parent, const QString& startDirectory)
    : NXDialog(kTipTemplate, parent, true) {
    // The profile value is inverted: 0 means show at start. A missing entry reads as 0, so the
    // tips appear until the clerk turns them off.
    m_bStartup = GetProfileInt(kTipSection, kTipStartup, 0) == 0;
    const int position = GetProfileInt(kTipSection, kTipPosition, 0);
    QString dir = parent ? startDirectory : QDir::currentPath();
    if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
    m_file.setFileName(dir + kTipsFileName);
    // On failure the message takes the place of the tip and the file stays closed. The closed file
    // is the sign the other methods go by: no next tip is read, the button is disabled and no
    // position is stored.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_strTip = ResString(11008);
        return;
    }
    // A tips file changed since the last run starts again at its first tip.
    const QString stamp = FileTimeStamp(m_file.fileName());
    int start = position;
    // The stored position is a byte offset and means nothing in a file with other contents, so it
    // is dropped when the stamp differs.
    if (stamp != GetProfileString(kTipSection, kTipStamp)) {
        start = 0;
        WriteProfileString(kTipSection, kTipStamp, stamp);
    }
    if (!m_file.seek(start)) {
        ShowMessageBox(ResString(11009));
        m_strTip.clear();
        return;
    }
    GetNextTipString(m_strTip);
}

CTipDlg::~CTipDlg() {
    if (m_file.isOpen()) {
        // The position lies just behind the last tip read, so the next run opens with the tip that
        // follows it.
        WriteProfileInt(kTipSection, kTipPosition, static_cast<int>(m_file.pos()));
        m_file.close();
    }
}

// With the file closed the text is left as it was, which keeps the constructor's message.
// Otherwise the search runs from the current position and may go back to the start once. Starting
// behind the last tip, it meets the end, sets wrapped, seeks to 0 and finds the first tip; a file
// of nothing but ';' lines meets the end a second time and gives an empty text.
void CTipDlg::GetNextTipString(QString& tip) {
    if (!m_file.isOpen()) return;
    bool wrapped = false;
    for (;;) {
        if (m_file.atEnd()) {
            // Once round the whole file without a tip is enough.
            if (wrapped) {
                tip.clear();
                return;
            }
            wrapped = true;
            if (!m_file.seek(0)) {
                ShowMessageBox(ResString(11009));
                tip.clear();
                return;
            }
            continue;
        }
        const QByteArray line = m_file.readLine(kTipLineLimit);
        if (IsTipLine(line)) {
            tip = FromEngineText(line.constData(), static_cast<size_t>(line.size()));
            return;
        }
    }
}

bool CTipDlg::OnInitDialog() {
    NXDialog::OnInitDialog();
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(kTipText))) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(m_strTip);
    }
    if (auto* c = qobject_cast<QCheckBox*>(GetDlgItem(kTipShowAtStart))) c->setChecked(m_bStartup);
    if (!m_file.isOpen())
        if (QWidget* next = GetDlgItem(kTipNext)) next->setEnabled(false);
    if (QWidget* text = GetDlgItem(kTipText)) {
        QPalette p = text->palette();
        p.setColor(QPalette::Window, Qt::white);
        p.setColor(QPalette::Base, Qt::white);
        text->setPalette(p);
        // A label does not normally fill its background, so the white palette would not show
        // without this.
        text->setAutoFillBackground(true);
    }
    return true;
}

void CTipDlg::OnOK() {
    if (auto* c = qobject_cast<QCheckBox*>(GetDlgItem(kTipShowAtStart)))
        m_bStartup = c->isChecked();
    // Stored inverted, as the constructor reads it: a checked box writes 0.
    WriteProfileInt(kTipSection, kTipStartup, m_bStartup ? 0 : 1);
    BaseOK();
}

bool CTipDlg::OnDialogCommand(int id, int code) {
    if (code == kClicked && id == kTipNext) {
        GetNextTipString(m_strTip);
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(kTipText))) label->setText(m_strTip);
        return true;
    }
    // The close button goes through OnOK so that the state of the check box is stored.
    if (code == kClicked && id == kTipClose) {
        OnOK();
        return true;
    }
    return NXDialog::OnDialogCommand(id, code);
}

// The picture is painted on the dialog itself, in the rectangle of the picture control. The white
// fill must come before bitmap and caption, or it would cover them. In an area 300 wide with a
// bitmap 40 wide, the caption starts 44 from the left and has 256 left; without a bitmap it starts
// at 4 and is centred over the area's full height.
void CTipDlg::paintEvent(QPaintEvent* event) {
    NXDialog::paintEvent(event);
    QWidget* area = GetDlgItem(kTipPicture);
    if (!area) return;
    const QRect r = area->geometry();
    QPainter p(this);
    p.fillRect(r, Qt::white);
    const QPixmap bitmap = LoadBitmapResource(kTipBitmap);
    if (!bitmap.isNull())
        p.drawPixmap(r.topLeft(), bitmap, QRect(0, 0, r.width(), bitmap.height()));
    const int height = bitmap.isNull() ? r.height() : bitmap.height();
    p.drawText(
        QRect(r.left() + bitmap.width() + 4, r.top(), r.width() - bitmap.width() - 4, height),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, ResString(11007));
}

}  // namespace nvx
