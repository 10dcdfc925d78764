// The small windows around the main window: the splash picture shown while
// the program starts, the please-wait box, a progress box its owner
// advances, and the tip of the day, read one tip at a time from tips.txt,
// which remembers in the profile (section "Tip") where it stopped and
// whether it is to appear at start.
#pragma once
#include <QDialog>
#include <QFile>
#include <QSplashScreen>

#include "app/dialog_base.h"

class QProgressBar;

namespace nvx {

class CMySplashWnd : public QSplashScreen {
    Q_OBJECT
  public:
    CMySplashWnd();
    // The picture is part of the program itself, so the splash shows even
    // when the bundle is missing; false when the window cannot be made.
    bool Create(QWidget* parent, bool visible);
};

class CPleaseWait : public QDialog {
    Q_OBJECT
  public:
    explicit CPleaseWait(QWidget* mainWindow);
    // Makes the window from template 5061.
    bool Create();
};

class CProgressOperation : public QDialog {
    Q_OBJECT
  public:
    explicit CProgressOperation(QWidget* parent);
    bool Create();
    // The bar's range 0 to the bound, position 0, and the timer started.
    void Start(int upperBound);
    void SetPosition(int position) { m_nPosition = position; }
    int Position() const { return m_nPosition; }
    // One tick: shows the position; at 100 (whatever the bound) the box
    // ends.
    void OnTick();

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    void StartTimer();
    void StopTimer();
    QProgressBar* m_bar = nullptr;
    int m_nPosition = 0;
    int m_nUpper = 100;
    int m_nTimer = 0;
};

class CTipDlg : public NXDialog {
    Q_OBJECT
  public:
    // The tips file: tips.txt in the start directory (given a parent) or
    // in the current directory.
    CTipDlg(QWidget* parent, const QString& startDirectory);
    ~CTipDlg() override;

    bool ShowAtStartup() const { return m_bStartup; }
    QString TipText() const { return m_strTip; }
    // Reads the next tip (at the end of the file the search goes on from
    // its start) into the text; an empty text when the file holds none.
    void GetNextTipString(QString& tip);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_bStartup = true;
    QString m_strTip;
    QFile m_file;
};

}  // namespace nvx
