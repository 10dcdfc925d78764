// The main window's tool bar and status bar.
//
// NVXToolbar: a fixed row of command buttons (their images from tool bar
// resource 10 of the bundle) and, at its right end, an info box naming the
// selected payment-type page. NVXStatusBar: a message pane, a date pane and
// a time pane, the last two refreshed every second with the main frame's
// date and time pictures.
#pragma once
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <functional>

namespace nvx {

class NVXInfoBox;

class NVXToolbar : public QToolBar {
    Q_OBJECT
  public:
    // Control ids of the bar and of its info box.
    static constexpr int kBarId = 32927;
    static constexpr int kInfoBoxId = 32928;
    static constexpr int kInfoBoxWidth = 200;

    explicit NVXToolbar(QWidget* parent = nullptr);
    // Builds the buttons (each runs the command through the handler) and
    // the info box; false when the info box could not be made.
    bool Create(const std::function<void(int command)>& handler);
    // The info box shows the name of page 0 to 3, nothing for any other.
    void ShowPaymentType(unsigned index);
    NVXInfoBox* InfoBox() const { return m_infoBox; }
    // The button of a command, or null.
    QAction* Button(int command) const;

  private:
    NVXInfoBox* m_infoBox = nullptr;
};

class NVXStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    static constexpr int kBarId = 59393;
    // The date and time pictures are read at every tick.
    using Pictures = std::function<void(QString& date, QString& time)>;

    explicit NVXStatusBar(QWidget* parent, Pictures pictures);
    // Sizes the pane to the text and shows it at once.
    void SetPaneWidthAndText(int pane, const QString& text);
    QString PaneText(int pane) const;
    // One tick: today's date and the time in their panes.
    void OnTimer();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    QLabel* m_panes[3];
    Pictures m_pictures;
    int m_nTimer = 0;
};

// A date or time picture of the frame's settings ("MM/dd/yyyy",
// "hh:mm tt") as a Qt format.
QString DatePictureToQt(const QString& picture);
QString TimePictureToQt(const QString& picture);

}  // namespace nvx
