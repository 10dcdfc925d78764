// The report dialogs: each chooses a report of the engine, names the file
// the engine writes it into, sends the request and shows the file in a
// viewer or prints it on the report printer. What a dialog needs of the
// main window comes in a ReportContext, so that the dialogs stay free of
// the frame.
//
// CSettlementReportDlg asks for a report that has no filters (a title and a
// request code chosen by its opener); CCreditReportDlg collects a date
// range, card types, a detail letter and filters for the credit report.
#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/dialog_base.h"

class QDateEdit;

namespace nvx {

struct ReportContext {
    // The data directory the program sees (ends with "/"); empty when the
    // engine's paths are not known.
    QString dataDirectory;
    bool substation = false;
    int station = 0;
    // The first character of the data directory as the engine sees it.
    QChar engineDrive;
    // The report printer's device name, empty when none is chosen.
    QString printerName;
    // The first two mode letters of the view and setup values 61 to 63.
    char industry = '-';
    char processor = '-';
    QString setup61, setup62, setup63;
    // Sends a request; with view set every completed call counts.
    std::function<int(const QString& request, const QString& title, bool view)> send;
    std::function<void(const QString& text)> setStatus;
    std::function<void(const QString& path)> print;
};

// The report file this station's reports go to, and its name in a request
// (with the engine's drive letter on a substation).
QString ReportFilePath(const ReportContext& ctx);
QString ReportEnginePath(const ReportContext& ctx);
// A request line: every value in double quotes, separated by commas.
QString ReportRequestLine(const QStringList& values);

// The base of the report dialogs: the output choice and the report run.
class CReportDialog : public NXDialog {
    Q_OBJECT
  public:
    CReportDialog(int templateId, QWidget* parent, ReportContext ctx, int viewRadio, int printRadio,
                  int printerLabel, int printerEdit);
    bool ViewChosen() const;
    QString m_strPrinterName;
    // The request line of the last run.
    QString m_strRequest;

  protected:
    bool OnInitDialog() override;
    // The output radios: the printer name shows with the print radio.
    void OnOutputClicked();
    // Checks, names and clears the file; false keeps the dialog open.
    bool PrepareReport();
    // Trims both dates; an empty one is named in a message and gets the
    // focus (false keeps the dialog open).
    static bool RequireDates(QString& from, QString& to, QWidget* fromCtrl, QWidget* toCtrl);
    // Closes the dialog, sends the request and shows or prints the file.
    void SendReport(const QString& request, const QString& title);
    // The common report run for dialogs without checks of their own.
    void RunReportRequest(const QString& title,
                          const std::function<QString(const QString& enginePath)>& build);
    bool OnDialogCommand(int id, int code) override;

    ReportContext m_ctx;
    int m_nViewRadio, m_nPrintRadio, m_nPrinterLabel, m_nPrinterEdit;
};

class CSettlementReportDlg : public CReportDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 5029;
    // titleId and codeId 0 leave the title or the code empty (the dialog
    // then does not set itself up).
    CSettlementReportDlg(QWidget* parent, ReportContext ctx, int titleId, int codeId);
    QString m_strTitle;
    QString m_strCode;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    int m_nCodeId;
};

class CCreditReportDlg : public CReportDialog {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 5026;
    enum {
        IDC_FROM = 6011,
        IDC_TO = 6012,
        IDC_TODAY = 6044,
        IDC_RANGE = 6045,
        IDC_ALLTYPES = 6046,
        IDC_SOMETYPES = 6047,
        IDC_DETAIL0 = 6013,
        IDC_DETAIL1 = 6014,
        IDC_DETAILCHECK = 6015,
        IDC_ACCOUNT = 6018,
        IDC_TEXT1 = 6016,
        IDC_TEXT2 = 6017,
        IDC_NAME = 6004,
        IDC_EXPIRY = 6003,
        IDC_AMOUNT = 6019,
        IDC_OPTION1 = 10507,
        IDC_OPTION2 = 10508,
        IDC_OPTION3 = 10509,
        IDC_VIEW = 6020,
        IDC_PRINT = 6021,
        IDC_OK = 10024,
        IDC_CANCELREPORT = 10223,
    };
    CCreditReportDlg(QWidget* parent, ReportContext ctx);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;
    void closeEvent(QCloseEvent* event) override;
    QWidget* CreateControl(const DlgItem& item, QWidget* parent) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnTypesClicked();
    void OnRangeClicked();
    bool CheckExpiry();
    // The check of one filter, made on OK and when the clerk leaves the
    // field for another control of the dialog (not for Cancel); false:
    // refused, the message shown and the field focused.
    bool CheckField(int id);
    QString TypeLetters() const;
    QString DetailLetter() const;
    QPointer<QDateEdit> m_from, m_to;
};

}  // namespace nvx
