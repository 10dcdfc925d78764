// The main frame's PIN-pad session and the view's reading of the swipes the
// pad delivers.
#include "app/pinpad_session.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

void CMainFrame::OpenPinPadSession() {
    // Swipes of any session go to the program's view of the moment.
    SetPinPadSwipeHandler([](const QString& text) {
        if (g_pMainView) OnPinPadSwipe(*g_pMainView, text);
    });
    m_hPinPadSession = nvx::OpenPinPadSession(m_nPinPadType, m_strPinPadPort, m_hPinPadSession);
}

void OnPinPadSwipe(CNVXgui32View& view, const QString& text) {
    const PinPadTracks t = SplitPinPadSwipe(text);
    if (t.track1.isEmpty() && t.track2.isEmpty()) return;
    CardSwipeData& card = view.m_swipe;
    const QChar format = t.track1.size() > 1 ? t.track1.at(1) : QChar();
    if (t.track1.isEmpty() || format == 'A' || format == 'B' || format == '0') {
        card.Clear();
        if (t.track1.isEmpty()) {
            card.track2 = t.track2;
            card.track3 = t.track3;
        } else {
            card.track1 = t.track1;
            card.track2 = t.track2;
        }
        card.Parse();
        view.ApplySwipe(1);
        return;
    }
    // An identity card needs its third track; it is read on the check page
    // only.
    if (t.track3.isEmpty()) return;
    IdSwipeData& id = view.m_idSwipe;
    id.Clear();
    if (view.m_nPaymentType == CNVXgui32View::kCredit ||
        view.m_nPaymentType == CNVXgui32View::kDebit)
        return;
    id.fields[IdSwipeData::Track1] = t.track1;
    id.fields[IdSwipeData::Track2] = t.track2;
    id.fields[IdSwipeData::Track3] = t.track3;
    id.Parse();
    view.ApplySwipe(3);
}

}  // namespace nvx
