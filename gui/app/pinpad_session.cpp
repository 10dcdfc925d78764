// The PIN-pad session of the program and the road of its swipes to the
// user-interface thread.
#include "app/pinpad_session.h"

#include <QApplication>
#include <QByteArray>
#include <QCursor>
#include <QMetaObject>
#include <QPointer>

#include "app/message_box.h"
#include "app/resources.h"
#include "nvxapi.h"

namespace nvx {

namespace {

PinPadSwipeHandler& Handler() {
    static PinPadSwipeHandler handler;
    return handler;
}

// The start-up option the program asks of the pad.
constexpr int kStartOption = 1;

class WaitCursor {
  public:
    WaitCursor() {
        if (qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (qApp) QApplication::restoreOverrideCursor();
    }
};

}  // namespace

void SetPinPadSwipeHandler(PinPadSwipeHandler handler) { Handler() = std::move(handler); }

void PinPadSwipeCallback(int /*session*/, const char* text) {
    if (!text || !qApp) return;
    // The library wipes its text when we return, and we are on its poll
    // thread: copy now, read it on the user-interface thread.
    const QString copy = QString::fromLatin1(text);
    QMetaObject::invokeMethod(
        qApp,
        [copy] {
            if (Handler()) Handler()(copy);
        },
        Qt::QueuedConnection);
}

int OpenPinPadSession(int deviceType, const QString& port, int currentHandle) {
    if (deviceType != 1 && deviceType != 2) return currentHandle;
    WaitCursor wait;
    if (currentHandle != 0) nvxSerDevEndSession(currentHandle);
    // An ended session keeps its number with the caller until a new one
    // replaces it; ending it again is answered as an unknown session.
    if (port.isEmpty()) return currentHandle;
    const QByteArray name = port.toLocal8Bit();
    const int session = nvxSerDevBeginSession(name.constData(), deviceType, kStartOption);
    if (session < 0) {
        const int id = session == NVXAPI_START_NO_ANSWER ? 12037
                       : session == NVXAPI_PORT_REFUSED  ? 12036
                                                         : 12035;
        ShowMessageBox(ResString(id), BoxIcon::Exclamation);
        return 0;
    }
    nvxSerDevCallbackIs(session, &PinPadSwipeCallback);
    nvxSerDevActivateCardSwipe(session);
    return session;
}

void EndPinPadSession(int handle) {
    if (handle != 0) nvxSerDevEndSession(handle);
}

PinPadTracks SplitPinPadSwipe(const QString& text) {
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 32 && c.unicode() <= 126) s += c;
    s = s.trimmed();
    PinPadTracks t;
    if (s.isEmpty()) return t;
    qsizetype p = -1;
    for (qsizetype i = 0; i < s.size() && p < 0; ++i)
        if (s[i] == '%' || s[i] == '!') p = i;
    if (p < 0) {
        const qsizetype a = s.indexOf(';');
        if (a < 0) return t;
        const qsizetype q = s.indexOf('?', a);
        if (q < 0) {
            t.track2 = s.mid(a);
            return t;
        }
        t.track2 = s.mid(a, q - a + 1);
        const qsizetype b = s.indexOf(';', q);
        if (b >= 0) t.track3 = s.mid(b);
        return t;
    }
    const qsizetype semi = s.indexOf(';', p);
    if (semi < 0) {
        const qsizetype q = s.indexOf('?', p + 1);
        t.track1 = q < 0 ? s.mid(p) : s.mid(p, q - p + 1);
        return t;
    }
    t.track1 = s.mid(p, semi - p);
    qsizetype next = -1;
    for (qsizetype i = semi; i < s.size() && next < 0; ++i)
        if (s[i] == '%' || s[i] == '!') next = i;
    t.track2 = next < 0 ? s.mid(semi) : s.mid(semi, next - semi);
    if (next >= 0) t.track3 = s.mid(next);
    return t;
}

}  // namespace nvx
