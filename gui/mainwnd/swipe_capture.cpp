/*
 * Tells a card reader that types like a keyboard from a person typing, and hands the tracks read
 * to the view. A filter on the whole application holds back the keys from a start character on. If
 * they come fast enough and reach an end character, CompleteTrack sorts the track into the view's
 * card or identity record; if not, GiveBack puts them into the fields they were meant for. The
 * start time and the last key's time outlive a single track, so that several tracks can be joined
 * into one swipe.
 */
#include "mainwnd/swipe_capture.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "mainwnd/form_view.h"
#include "platform/clock.h"

namespace nvx {

namespace {

// A monotonic clock, so that setting the system time cannot stretch or cut the limits below.
int64_t NowMs() { return platform::GetClock().MonotonicMs(); }

bool IsStartChar(const QString& text) {
    return text == QLatin1String(";") || text == QLatin1String("%") || text == QLatin1String("!");
}

bool IsEnter(const QKeyEvent* k) { return k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter; }

// The enabled edit field that has the focus: a line edit, or the edit part
// of a combo box.
QLineEdit* FocusedEdit() {
    auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!e) {
        if (auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget()))
            e = combo->lineEdit();
    }
    // A combo box that is not editable has no line edit, so e can still be null here.
    return e && e->isEnabled() && !e->isReadOnly() ? e : nullptr;
}

}  // namespace

SwipeCapture::SwipeCapture(CNVXgui32View* view) : QObject(view), m_pView(view) {
    m_timer.setInterval(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &SwipeCapture::OnTimer);
}

SwipeCapture::~SwipeCapture() {
    if (qApp) qApp->removeEventFilter(this);
}

SwipeCapture* SwipeCapture::Install(CNVXgui32View* view) {
    if (!view || !qApp) return nullptr;
    // A second call for the same view returns the filter already there; two of them would both
    // judge the same keys.
    if (auto* existing = view->findChild<SwipeCapture*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    auto* capture = new SwipeCapture(view);
    qApp->installEventFilter(capture);
    return capture;
}

bool SwipeCapture::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    // A key passed on is offered again to the parents of its widget; it is
    // judged once, where it first arrives: at the focused widget.
    QWidget* focus = QApplication::focusWidget();
    // With no focused widget, the window itself is the one place where a key is judged.
    if (focus ? watched != focus : !static_cast<QWidget*>(watched)->isWindow()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift goes through unrecorded: the Shift needed for '%' must not count towards the length of
    // the track or end a capture.
    if (key->key() == Qt::Key_Shift) return false;
    if (type == QEvent::KeyRelease) {
        if (m_bCapturing) return true;
        // When Enter itself ended the track, its press was held back, so its release is held back
        // too.
        if (m_bSwallowEnter && IsEnter(key)) return NowMs() - m_startMs <= kMaxSwipeMs;
        return false;
    }
    return ProcessKeyPress(key);
}

// True means the key is held back from its widget.
bool SwipeCapture::ProcessKeyPress(QKeyEvent* key) {
    const int64_t now = NowMs();
    if (!m_bCapturing) {
        if (m_bSwallowEnter) {
            // The flag serves one press only. An Enter the reader sends after the track's end is
            // dropped, so it cannot set off a button; a different key uses up the flag and is
            // judged as usual.
            m_bSwallowEnter = false;
            if (IsEnter(key) && now - m_startMs <= kMaxSwipeMs) return true;
        }
        if (!IsStartChar(key->text())) return false;
        m_bCapturing = true;
        // A start character soon after the previous track continues that swipe. m_startMs is then
        // kept, so the time limit covers all tracks of the swipe together.
        if (!m_bStarted || now - m_startMs > kMaxSwipeMs || now - m_lastKeyMs > kMaxKeyGapMs) {
            m_startMs = now;
            m_bNewSwipe = true;
        } else {
            m_bNewSwipe = false;
        }
        m_bStarted = true;
        m_lastKeyMs = now;
        m_timer.start();
        m_keys.clear();
        Record(key);
        return true;
    }
    // Recorded before the tests, so the end character belongs to the track and a key that comes
    // too late is given back with the others.
    Record(key);
    const bool end = key->text() == QLatin1String("?") || IsEnter(key);
    if (end && m_keys.size() >= kMinTrackKeys) {
        CompleteTrack();
        return true;
    }
    // An end character reaches this point only when too few keys came before it for a track.
    if (now - m_startMs > kMaxSwipeMs || now - m_lastKeyMs > kMaxKeyGapMs || end) {
        GiveBack();
        return true;
    }
    m_lastKeyMs = now;
    return true;
}

void SwipeCapture::Record(QKeyEvent* key) {
    KeyInput k;
    const QString text = key->text();
    // Enter has no printable character: it counts as a key but adds nothing to the text.
    k.hasChar = text.size() == 1 && text.at(0).unicode() >= 32 && text.at(0).unicode() <= 126;
    if (k.hasChar) k.ch = text.at(0);
    k.repeat = std::max(1, key->count());
    if (QLineEdit* e = FocusedEdit()) {
        k.control = e;
        if (e->hasSelectedText()) {
            k.selStart = e->selectionStart();
            k.selEnd = e->selectionEnd();
        } else {
            k.selStart = k.selEnd = e->cursorPosition();
        }
    }
    m_keys.append(k);
}

// ProcessKeyPress checks the limits only when another key comes. Without the timer, a single ';'
// typed by hand would stay held back until then.
void SwipeCapture::OnTimer() {
    if (!m_bCapturing) {
        m_timer.stop();
        return;
    }
    const int64_t now = NowMs();
    if (now - m_startMs > kMaxSwipeMs || now - m_lastKeyMs > kMaxKeyGapMs) {
        GiveBack();
        m_timer.stop();
    }
}

void SwipeCapture::GiveBack() {
    // The capture is ended and the list emptied before any text is inserted, since insert() sends
    // signals whose receivers should find no capture under way.
    m_bCapturing = false;
    m_lastKeyMs = NowMs();
    const QList<KeyInput> keys = m_keys;
    m_keys.clear();
    // Each round takes a run of keys with the same field and inserts it in one go. With "abcdef"
    // in the field, 2 to 5 selected and ";12" held back, the result is "ab;12f". A field deleted
    // meanwhile gives a null pointer, and its keys are dropped.
    for (int i = 0; i < keys.size();) {
        QPointer<QWidget> control = keys[i].control;
        int j = i;
        QString text;
        while (j < keys.size() && keys[j].control == control) {
            if (keys[j].hasChar) text += QString(keys[j].repeat, keys[j].ch);
            ++j;
        }
        auto* e = qobject_cast<QLineEdit*>(control.data());
        if (e && e->isEnabled()) {
            // The field did not change while its keys were held back: the
            // selection of the group's first key is still the right place.
            e->setSelection(keys[i].selStart, keys[i].selEnd - keys[i].selStart);
            if (keys[i].selStart == keys[i].selEnd) e->setCursorPosition(keys[i].selStart);
            e->insert(text);
        }
        i = j;
    }
}

void SwipeCapture::CompleteTrack() {
    m_bCapturing = false;
    m_bSwallowEnter = true;
    m_lastKeyMs = NowMs();
    QString track;
    for (const KeyInput& k : m_keys)
        if (k.hasChar) track += k.ch;
    m_keys.clear();
    if (!m_pView) return;
    CardSwipeData& card = m_pView->m_swipe;
    IdSwipeData& id = m_pView->m_idSwipe;
    // A licence or identity card is read on the check page only: with credit
    // or debit selected its tracks are dropped.
    const bool idPage = m_pView->m_nPaymentType != CNVXgui32View::kCredit &&
                        m_pView->m_nPaymentType != CNVXgui32View::kDebit;
    const QChar first = track.at(0);
    if (first == '%' || first == '!') {
        const QChar second = track.size() > 1 ? track.at(1) : QChar();
        // A new swipe starting "%B" begins a card; with another second character it begins an
        // identity record. A '%' track that continues a swipe is the identity card's third, which
        // completes it: it is parsed, applied and cleared.
        if (m_bNewSwipe && (second == 'A' || second == 'B' || second == '0')) {
            card.Clear();
            card.track1 = track;
        } else if (m_bNewSwipe) {
            id.Clear();
            if (idPage) id.fields[IdSwipeData::Track1] = track;
        } else if (idPage) {
            id.fields[IdSwipeData::Track3] = track;
            id.Parse();
            m_pView->ApplySwipe(3);
            id.Clear();
        }
        return;
    }
    // Tested before the payment card branch, so such a track is not taken for a card's track 2,
    // even where it is dropped.
    if (track.contains(QLatin1String(";600")) || track.contains(QLatin1String(";636"))) {
        if (idPage) id.fields[IdSwipeData::Track2] = track;
        return;
    }
    // Without this, a track 2 left from an earlier swipe would make the new one count as track 3.
    if (m_bNewSwipe) card.Clear();
    if (card.track2.isEmpty()) {
        card.track2 = track;
        card.Parse();
        m_pView->ApplySwipe(1);
        // With track 1 present the record is done with. Without it, track 2 stays, so that the
        // next track of the same swipe is stored as track 3.
        if (!card.track1.isEmpty()) card.Clear();
    } else {
        card.track3 = track;
        m_pView->ApplySwipe(1);
        card.Clear();
    }
}

}  // namespace nvx
