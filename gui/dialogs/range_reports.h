// The debit and check report dialogs: like the credit report, a date range
// (today or the pickers), a choice of types (all or some), a detail letter
// and filters of their own, sent as one report request and shown or
// printed by the common report run.
#pragma once
#include <QPointer>
#include <vector>

#include "dialogs/report_dialogs.h"

class QDateEdit;

namespace nvx {

// What tells one range report dialog from another: its controls and texts.
struct RangeReportLayout {
    int templateId;
    int from, to;            // the picker placeholders
    int today, range;        // the date-range radios
    int allTypes, someTypes; // the type radios
    int detail0, detailCheck;
    int view, print, printerLabel, printerEdit;
    int ok, cancel;
    int codeId, titleId;
    // The type boxes in the order their letters go, and the letters the
    // all-types radio sets.
    std::vector<std::pair<int, char>> types;
    const char* allTypesPreset;
};

class CRangeReportDlg : public CReportDialog {
    Q_OBJECT
  public:
    CRangeReportDlg(QWidget* parent, ReportContext ctx, RangeReportLayout layout);
    QString TypeLetters() const;
    QString DetailLetter() const;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;
    // The dialog's own checks of its filters (false keeps it open, the
    // message shown and the field focused) and the values after the detail
    // letter.
    virtual bool CheckFilters() = 0;
    virtual QStringList FilterValues() const = 0;
    // The type value of the request.
    virtual QString TypeValue() const { return TypeLetters(); }
    // The fields checked when the clerk leaves them for another control of
    // the dialog (not for Cancel), and the check of one (false: refused,
    // the message shown and the field focused).
    virtual std::vector<int> LeaveCheckedFields() const { return {}; }
    virtual bool CheckField(int /*id*/) { return true; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shows text as a message, focuses the control and selects its text.
    bool Refuse(int control, const QString& text);
    QString Text(int id) const;

    RangeReportLayout m_layout;

  private:
    void OnTypesClicked();
    void OnRangeClicked();
    QPointer<QDateEdit> m_from, m_to;
};

class CDebitReportDlg : public CRangeReportDlg {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 5028;
    enum { IDC_TEXT1 = 6110, IDC_TEXT2 = 6111, IDC_AMOUNT1 = 6112, IDC_AMOUNT2 = 6119 };
    explicit CDebitReportDlg(QWidget* parent, ReportContext ctx);

  protected:
    bool CheckFilters() override;
    QStringList FilterValues() const override;
    QString TypeValue() const override;

  private:
    double m_amount1 = 0, m_amount2 = 0;
};

class CCheckReportDlg : public CRangeReportDlg {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 5027;
    enum {
        IDC_STATE = 6202,
        IDC_TRANSIT = 6210,
        IDC_ACCOUNT = 6200,
        IDC_CHECKNO = 6201,
        IDC_TEXT1 = 6208,
        IDC_TEXT2 = 6209,
        IDC_BIRTH = 6212,
        IDC_LICENSE = 6205,
        IDC_AMOUNT = 6211,
    };
    explicit CCheckReportDlg(QWidget* parent, ReportContext ctx);

  protected:
    bool CheckFilters() override;
    QStringList FilterValues() const override;
    std::vector<int> LeaveCheckedFields() const override;
    bool CheckField(int id) override;

  private:
    double m_amount = 0;
};

}  // namespace nvx
