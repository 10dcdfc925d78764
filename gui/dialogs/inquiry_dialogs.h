// The host inquiry dialogs of the main window's host menu: the diagnostic
// test ("Ce", also the prompt for one two-character value), the chain
// totals ("Ct" with three values) and the totals of one day ("Ci" or "Ct"
// with a date). Each sends its request through the sender it is given,
// which shows the title and the engine's verdict.
#pragma once
#include <QPointer>
#include <functional>

#include "app/dialog_base.h"

class QDateEdit;

namespace nvx {

// Sends a request line under a title; the frame's SendEngineRequest.
using InquirySender = std::function<void(const QString& request, const QString& title)>;

// The request line of values, each in double quotes.
QString InquiryLine(const QStringList& values);

class CDiagTestDlg : public NXDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 5058;
    enum { IDC_VALUE = 10427, IDC_VALUE_LABEL = 10426, IDC_FIRST = 10428, IDC_FIRST_LABEL = 10429 };
    // Mode 0 sends "Ce" itself; mode 1 only prompts for the second value.
    CDiagTestDlg(QWidget* owner, int mode, InquirySender send);
    QString m_strFirst, m_strSecond;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    int m_nMode;
    InquirySender m_send;
};

class NVXWellsChainTotalsDlg : public NXDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 5062;
    enum { IDC_LEVEL = 10441, IDC_SEQUENCE = 10443, IDC_SELECTION = 10445 };
    NVXWellsChainTotalsDlg(QWidget* owner, bool toolTips, InquirySender send);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    bool m_bToolTips;
    InquirySender m_send;
};

class NVXEfsTotalsDlg : public NXDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 5063;
    enum { IDC_DATE = 10450 };
    NVXEfsTotalsDlg(QWidget* owner, InquirySender send);
    // 14749 gives "Ci", 14750 "Ct", any other id no code; the title is the
    // string's text.
    void SetTotalsType(int stringId);
    QString m_strCode, m_strTitle, m_strDate;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;

  private:
    InquirySender m_send;
    QPointer<QDateEdit> m_date;
};

}  // namespace nvx
