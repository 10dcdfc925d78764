/*
 * Fills the main window's command bar and keeps the date and time in the status bar current. The
 * buttons come from a fixed table and their pictures from a text resource of the bundle; a click
 * hands the button's command number to the handler given at creation. The status bar runs on a
 * one-second timer: a tick asks a callback for the date and time pictures, converts them to Qt
 * formats and fits the panes to the new texts.
 */
#include "mainwnd/bars.h"

#include <QDateTime>
#include <QLayout>
#include <QFontMetrics>
#include <QLocale>

#include "app/control_ids.h"
#include "app/info_box.h"
#include "app/resources.h"

namespace nvx {

namespace {

// The buttons in order; 0 is a separator. Position 24 holds the info box.
constexpr int kButtons[] = {31770, 31771, 31772, 0,     31890, 31891, 0, 31832, 0, 31773, 0, 31911,
                            0,     31895, 0,     57670, 0,     0,     0, 0,     0, 0,     0, 0};
constexpr int kToolBarResource = 10;
constexpr int kPaymentTypeNames[] = {StringId(13003), StringId(13004), StringId(13005),
                                     StringId(13006)};

// The image of each command: "command bitmap" lines of the tool bar
// resource.
QHash<int, int> ToolBarImages() {
    QHash<int, int> images;
    const QByteArray text =
        ReadBundleFile(QStringLiteral("toolbar"), QString::number(kToolBarResource) + ".txt");
    for (const QByteArray& raw : text.split('\n')) {
        const QList<QByteArray> parts = raw.trimmed().split(' ');
        // Splitting at single blanks means that two blanks between the numbers make a third, empty
        // part, and the line is skipped. When a command occurs twice, the later line replaces the
        // earlier one.
        if (parts.size() != 2 || raw.trimmed().startsWith('#')) continue;
        bool ok1 = false, ok2 = false;
        const int command = parts[0].toInt(&ok1);
        const int bitmap = parts[1].toInt(&ok2);
        if (ok1 && ok2) images.insert(command, bitmap);
    }
    return images;
}

// Runs of one picture letter, translated by the table; quoted text kept.
QString ConvertPicture(const QString& picture, const std::function<QString(QChar, int)>& run) {
    QString out;
    for (qsizetype i = 0; i < picture.size();) {
        const QChar c = picture.at(i);
        // Quoted text is copied with its quotes, which mean the same in a Qt format. If the
        // closing quote is absent, everything up to the end counts as quoted.
        if (c == '\'') {
            const qsizetype end = picture.indexOf('\'', i + 1);
            const qsizetype stop = end < 0 ? picture.size() : end + 1;
            out += picture.mid(i, stop - i);
            i = stop;
            continue;
        }
        qsizetype j = i;
        while (j < picture.size() && picture.at(j) == c) ++j;
        // "MM/dd/yyyy" arrives here as five runs: M twice, a slash, d twice, a slash, y four
        // times.
        out += run(c, static_cast<int>(j - i));
        i = j;
    }
    return out;
}

}  // namespace

QString DatePictureToQt(const QString& picture) {
    return ConvertPicture(picture, [](QChar c, int n) -> QString {
        // Four letters are Qt's longest day and month form, the full name, so longer runs are cut
        // to that.
        if (c == 'd') return QString(std::min(n, 4), 'd');
        if (c == 'M') return QString(std::min(n, 4), 'M');
        if (c == 'y') return n <= 2 ? QString(n == 1 ? 1 : 2, 'y') : QStringLiteral("yyyy");
        if (c == 'g') return QString();  // eras are not shown
        // Letters without a meaning in a date picture are quoted; bare, Qt could read them as
        // format letters of its own.
        if (c.isLetter()) return "'" + QString(n, c) + "'";
        return QString(n, c);
    });
}

QString TimePictureToQt(const QString& picture) {
    return ConvertPicture(picture, [](QChar c, int n) -> QString {
        if (c == 'h') return QString(std::min(n, 2), 'h');
        if (c == 'H') return QString(std::min(n, 2), 'H');
        if (c == 'm') return QString(std::min(n, 2), 'm');
        if (c == 's') return QString(std::min(n, 2), 's');
        // Qt reads t as the time zone, so the marker must be translated. The AP also makes Qt
        // count h from 1 to 12: "hh:mm tt" becomes "hh:mm AP" and shows 14:05 as 02:05 with the
        // afternoon marker.
        if (c == 't') return QStringLiteral("AP");
        if (c.isLetter()) return "'" + QString(n, c) + "'";
        return QString(n, c);
    });
}

NVXToolbar::NVXToolbar(QWidget* parent) : QToolBar(parent) {
    SetControlId(this, kBarId);
    setObjectName(QStringLiteral("NVXToolbar"));
    setMovable(false);
    setFloatable(false);
}

bool NVXToolbar::Create(const std::function<void(int command)>& handler) {
    const QHash<int, int> images = ToolBarImages();
    // The empty places of the button table only keep groups apart: one
    // divider between two groups, none in a row.
    bool divided = true;
    for (int command : kButtons) {
        // The row of zeros after the last button thus yields a single divider, and it stands
        // before the info box added below.
        if (command == 0) {
            if (!divided) addSeparator();
            divided = true;
            continue;
        }
        divided = false;
        QAction* a = addAction(QString());
        a->setData(command);
        // A command without a line in the resource is looked up as 0. If no picture comes back,
        // the button shows its command number and can still be used.
        const QPixmap image = LoadBitmapResource(images.value(command));
        if (!image.isNull())
            a->setIcon(QIcon(image));
        else
            a->setText(QString::number(command));
        // The lambda holds its own copy of the handler, but whatever that handler refers to must
        // live as long as the buttons do.
        connect(a, &QAction::triggered, this, [handler, command] {
            if (handler) handler(command);
        });
    }
    m_infoBox = new NVXInfoBox(this);
    SetControlId(m_infoBox, kInfoBoxId);
    m_infoBox->setFixedSize(kInfoBoxWidth, 23);
    m_infoBox->setFrameShape(QFrame::Panel);
    m_infoBox->setFrameShadow(QFrame::Sunken);
    const QPalette system = palette();
    m_infoBox->SetBackgroundColor(system.color(QPalette::Active, QPalette::Highlight));
    m_infoBox->SetTextColor(system.color(QPalette::Active, QPalette::HighlightedText));
    m_infoBox->SetCentered(true);
    m_infoBox->SetText(QString());
    addWidget(m_infoBox);
    return true;
}

QAction* NVXToolbar::Button(int command) const {
    // Dividers and the info box are actions too and carry no data, which reads as 0; looking for
    // command 0 would therefore find one of them and not null.
    for (QAction* a : actions())
        if (a->data().toInt() == command) return a;
    return nullptr;
}

void NVXToolbar::ShowPaymentType(unsigned index) {
    if (!m_infoBox) return;
    // The index is unsigned, so a negative page number arrives as a very large one and clears the
    // box.
    m_infoBox->SetText(index < 4 ? ResString(kPaymentTypeNames[index]) : QString());
}

NVXStatusBar::NVXStatusBar(QWidget* parent, Pictures pictures)
    : QStatusBar(parent), m_pictures(std::move(pictures)) {
    SetControlId(this, kBarId);
    for (int i = 0; i < 3; ++i) {
        m_panes[i] = new QLabel(this);
        m_panes[i]->setFrameShape(QFrame::Panel);
        m_panes[i]->setFrameShadow(QFrame::Sunken);
    }
    // The message pane takes all the spare width; the other two are permanent widgets, which stay
    // at the right edge and are not covered by temporary messages.
    addWidget(m_panes[0], 1);
    addPermanentWidget(m_panes[1]);
    addPermanentWidget(m_panes[2]);
    // The first tick comes a second later, so the date and time panes are empty until then unless
    // OnTimer is called directly.
    m_nTimer = startTimer(1000);
}

void NVXStatusBar::SetPaneWidthAndText(int pane, const QString& text) {
    if (pane < 0 || pane > 2) return;
    if (pane > 0) {
        const QFontMetrics fm(m_panes[pane]->font());
        // The width covers the text, the frame on both sides and 6 pixels of air: a text of 60
        // with a frame of 1 gives 60 + 2 + 6 = 68. Pane 0 is left out because it stretches.
        m_panes[pane]->setFixedWidth(fm.horizontalAdvance(text) + 2 * m_panes[pane]->frameWidth() +
                                     6);
    }
    m_panes[pane]->setText(text);
    // Place the panes now: a wider date or time must never be drawn past the
    // bar's edge until the deferred layout pass comes round.
    if (QLayout* l = layout()) l->activate();
    m_panes[pane]->repaint();
}

QString NVXStatusBar::PaneText(int pane) const {
    return pane >= 0 && pane <= 2 ? m_panes[pane]->text() : QString();
}

void NVXStatusBar::OnTimer() {
    QString date = QStringLiteral("MM/dd/yyyy"), time = QStringLiteral("hh:mm tt");
    // The two defaults stand when there is no callback or when it leaves them alone.
    if (m_pictures) m_pictures(date, time);
    // Both panes use one reading of the clock, so at midnight a new date cannot appear beside the
    // old day's time.
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    SetPaneWidthAndText(1, locale.toString(now.date(), DatePictureToQt(date)).left(256));
    SetPaneWidthAndText(2, locale.toString(now.time(), TimePictureToQt(time)).left(256));
}

void NVXStatusBar::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_nTimer) OnTimer();
    QStatusBar::timerEvent(event);
}

}  // namespace nvx
