// Demonstration swipes: in training (or with the demo-swipe option) a key
// command lays the next card of DEMOACT.DEM on the entry page as if it had
// been swiped, so a clerk can practise without a reader or a real card.
#include <QApplication>
#include <QFile>

#include "app/line_fields.h"
#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "app/text_format.h"
#include "mainwnd/customer_files.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

constexpr const char* kDemoSwipeFile = "DEMOACT.DEM";
constexpr int kDemoTrack1 = 11282;
constexpr int kDemoTrack2 = 11283;

// The line the next demonstration swipe takes, for the life of the program.
int s_nDemoLine = 0;

// The swipe of the next line of the file, going round to the first line
// after the last; empty when the file is missing or holds no line.
QString NextDemoSwipe(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QStringList lines;
    for (QByteArray line : f.readAll().split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (!line.trimmed().isEmpty()) lines.append(QString::fromLatin1(line));
    }
    if (lines.isEmpty()) {
        s_nDemoLine = 0;
        return QString();
    }
    if (s_nDemoLine >= lines.size()) s_nDemoLine = 0;
    return GetQuotedField(lines.at(s_nDemoLine++), 2, true);
}

}  // namespace

void CNVXgui32View::OnDemoSwipes() {
    if (m_nPaymentType == kNone || (m_pMainFrame && m_pMainFrame->m_bBatchEditMode)) return;
    CNVXgui32App* app = NvxApp();
    const bool training = m_pMainFrame && m_pMainFrame->m_bTrainingMode;
    if (!training && !(app && app->m_bDemoSwipes)) return;
    QString dir = app ? app->m_strWorkDir : QString();
    if (!dir.isEmpty() && !dir.endsWith('/')) dir += '/';
    const QString swipe = NextDemoSwipe(dir + kDemoSwipeFile);
    m_swipe.Clear();
    if (swipe.isEmpty()) {
        m_swipe.track1 = FormatText(ResString(kDemoTrack1), {});
        m_swipe.track2 = FormatText(ResString(kDemoTrack2), {});
        m_swipe.Parse();
        ApplySwipe(1);
    } else {
        // A line without an end sentinel is no swipe.
        const qsizetype end = swipe.indexOf('?');
        if (end < 0) return;
        const QString first = swipe.left(end + 1);
        const QString rest = swipe.mid(end + 1);
        if (!first.contains('%') && !first.contains('!')) {
            m_swipe.track2 = first;
            m_swipe.track3 = rest;
        } else {
            m_swipe.track1 = first;
            m_swipe.track2 = rest;
        }
        // Both tracks are read before the card goes on the page, as one
        // swipe: a card the page refuses is refused once.
        if (m_swipe.track2.isEmpty() && m_swipe.track1.isEmpty()) return;
        m_swipe.Parse();
        ApplySwipe(1);
    }
    g_pLastFocus = QApplication::focusWidget();
    if (m_pFocusRing && g_pLastFocus) m_pFocusRing->SetCurrent(g_pLastFocus);
}

}  // namespace nvx
