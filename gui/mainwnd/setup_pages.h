// The pages of the setup sheet (command 31907): modes, clerks, substation,
// receipt, device and clock; the clerk's name dialog of the clerks page
// and the directory picker of the substation page. Each page edits values
// the main frame or the view keeps; it copies them back on the sheet's OK
// only when the clerk changed something on it (its modified flag).
#pragma once
#include <QFileDialog>
#include <QStringList>

#include "app/dialog_base.h"

class QListWidget;

namespace nvx {

class CMainFrame;

// A folder chosen in the system's file dialog turned folder picker: only
// folders show, the OK button chooses the folder being shown.
class CFileDialogDir : public QFileDialog {
    Q_OBJECT
  public:
    CFileDialogDir(QWidget* parent, const QString& startDirectory);
    int DoModal();
    QString Directory() const { return m_strDirectory; }

  private:
    QString m_strDirectory;
};

// Common to the pages: the frame, and the flag that something changed.
class CSetupPage : public NXPropertyPage {
    Q_OBJECT
  public:
    CSetupPage(int templateId, CMainFrame* frame);
    bool Modified() const { return m_bModified; }

  protected:
    void SetModified() { m_bModified = true; }
    CMainFrame* m_pFrame;
    bool m_bModified = false;
};

class CPageModes : public CSetupPage {
    Q_OBJECT
  public:
    explicit CPageModes(CMainFrame* frame);
    bool OnInitDialog() override;
    void OnOK() override;

  protected:
    bool OnPageCommand(int id, int code) override;
};

class CPageClerks : public CSetupPage {
    Q_OBJECT
  public:
    explicit CPageClerks(CMainFrame* frame);
    bool OnInitDialog() override;
    void OnOK() override;
    QStringList Names() const;

  protected:
    bool OnPageCommand(int id, int code) override;

  private:
    void OnAddClerk();
    void OnEditClerk();
    void OnDeleteClerk();
    // The row of a name equal to name ignoring case, other than skip; -1.
    int FindName(const QString& name, int skip) const;
    void EnableEditing(bool on);
    QListWidget* m_list = nullptr;
};

class CPageSubstation : public CSetupPage {
    Q_OBJECT
  public:
    explicit CPageSubstation(CMainFrame* frame);
    bool OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;

  protected:
    bool OnPageCommand(int id, int code) override;

  private:
    void EnableControls();
    void OnBrowseStationDir();
    bool m_bOn = false;
    int m_nStation = 0;
    QString m_strDirectory;
    QString m_strLetter;
};

class CPageReceipt : public CSetupPage {
    Q_OBJECT
  public:
    explicit CPageReceipt(CMainFrame* frame);
    bool OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;

  protected:
    bool OnPageCommand(int id, int code) override;

  private:
    int m_nCopies = 1;
};

class CPageDevice : public CSetupPage {
    Q_OBJECT
  public:
    explicit CPageDevice(CMainFrame* frame);
    bool OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;

  protected:
    bool OnPageCommand(int id, int code) override;

  private:
    // The device type the radio group shows (0 none, 1 to 4).
    int CheckedType() const;
    void OnDeviceTypeChanged();
    bool m_bConfigured = false;
    QString m_strPort;
};

class CPageClock : public CSetupPage {
    Q_OBJECT
  public:
    explicit CPageClock(CMainFrame* frame);
    static const QStringList& DatePatterns();
    static const QStringList& TimePatterns();
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void OnOK() override;

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    QListWidget* m_dates = nullptr;
    QListWidget* m_times = nullptr;
    int m_nTimer = 0;
    int m_nSeenDate = -1;
    int m_nSeenTime = -1;
};

}  // namespace nvx
