// Card reading from a keyboard-wedge reader: the reader types the tracks as
// keys. One application-wide event filter watches every key of the program,
// recognises the start of a track by its character (";" track 2, "%" and "!"
// track 1), swallows the keys while a track is read, and decides from the
// number of keys and their timing whether a card or a person typed them: a
// track is at least 21 keys, no gap above 1000 ms, a whole swipe within
// 6000 ms. Keys that were not a card go back to the edit field that had the
// focus, at the selection it had. Times come from the program's clock.
#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QKeyEvent;
class QWidget;

namespace nvx {

class CNVXgui32View;

class SwipeCapture : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMinTrackKeys = 21;
    static constexpr int64_t kMaxKeyGapMs = 1000;
    static constexpr int64_t kMaxSwipeMs = 6000;
    static constexpr int kTimerMs = 2000;

    explicit SwipeCapture(CNVXgui32View* view);
    ~SwipeCapture() override;

    // Installs the capture for the view on the application (once per view).
    static SwipeCapture* Install(CNVXgui32View* view);

    bool Capturing() const { return m_bCapturing; }
    // The capture timer's tick: gives up a capture that ran out of time.
    void OnTimer();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct KeyInput {
        QChar ch;
        bool hasChar = false;
        int repeat = 1;
        QPointer<QWidget> control;
        int selStart = 0;
        int selEnd = 0;
    };
    bool ProcessKeyPress(QKeyEvent* key);
    void Record(QKeyEvent* key);
    void GiveBack();
    void CompleteTrack();

    CNVXgui32View* m_pView;
    QList<KeyInput> m_keys;
    bool m_bCapturing = false;
    bool m_bNewSwipe = false;
    bool m_bSwallowEnter = false;
    int64_t m_startMs = 0;
    int64_t m_lastKeyMs = 0;
    bool m_bStarted = false;
    QTimer m_timer;
};

}  // namespace nvx
