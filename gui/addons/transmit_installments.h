// CTransmitInstallments: the second page of the installment tab. One button
// sends every payment of the schedule that is due today as a sale to the
// engine, card brand by card brand, writes the new payment count and date
// into each approved row and stores the schedule after each of them, so a
// run that is cut short can never charge a customer twice. A host that
// does not answer stops the run.
//
// The rules that decide whether a row is due are plain functions below, so
// that they can be checked against a calendar without a window.
#pragma once
#include <QDate>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/dialog_base.h"

class QLineEdit;
class QProgressBar;
class QTreeWidget;

namespace nvx {

class FormInfo;

// Number of half-month dates (the 1st and the 15th) passed from start to
// today.
int CountHalfMonths(const QDate& start, const QDate& today);
// 1 when the schedule (a letter W, S, B, M, Q, H, Y or a number of days)
// has a payment due today for a plan begun on start with made payments.
int IsPaymentDue(const QString& schedule, const QDate& start, int made, const QDate& today);
// The start date of a row (value 8) in the date format (0 month-day-year, 1
// day-month-year, 2 year-month-day), or an invalid date.
QDate ReadScheduleDate(const QString& text, int dateFormat);

// The brand of an account: "V", "M", "D", "A", "JB", "O", or "X" for an
// account the card check refuses.
QString CardTypeLetter(const QString& account);
// 1 when a row of that brand is sent in the pass of that brand ("" is the
// pass of every other brand).
int CardMatchesPass(const QString& pass, const QString& brand);
// The line rebuilt with values 0 to last, value index replaced.
QString ReplaceField(const QString& line, int index, const QString& value, int last);
// The row's line in file order (values 5 and 6 exchanged from the list).
QString ScheduleRowLine(const QTreeWidget* list, int row);

// An answer of the engine that says the host never answered: the run
// stops there.
bool IsTimeOutAnswer(const QString& answer);

class CTransmitInstallments : public NXDialog {
    Q_OBJECT
  public:
    // Control ids of the page.
    enum {
        IDC_TRANSMIT = 6700,
        IDC_PROGRESS = 6702,
        IDC_PROCESSED = 6703,
        IDC_ROWS = 6704,
        IDC_APPROVED = 6705,
        IDC_NOTSENT = 6707,
        IDC_STATUS = 6709,
    };
    // What the page needs of the view it belongs to.
    struct Owner {
        QTreeWidget* list = nullptr;
        std::function<FormInfo*()> creditForms;
        // Stores the schedule file; called after every approved row and
        // at the end of a run.
        std::function<void()> saveSchedule;
        // The view's first mode letter (the industry).
        char industry = '-';
        // Called when a batch transmission was approved.
        std::function<void()> batchApproved;
        // Called with true as a run starts and false as it ends: the
        // schedule's list, its entry panel and their tabs take no change
        // while the run writes its rows (window messages run between its
        // requests).
        std::function<void(bool running)> holdSchedule;
    };
    // Sends one request line and gives the engine's answer: 0 or an error
    // code, like the application's request wrapper (its default).
    using EngineLink = std::function<int(const QString& request, QString& answer, int room)>;

    CTransmitInstallments(QWidget* parentView, Owner owner);
    void SetEngineLink(EngineLink link) { m_link = std::move(link); }

    void OnTransmit();
    void TransmitDuePayments();
    // 1 when the row's payment is due today: not paid today, card not
    // expired, a valid start date, the schedule's rule, payments left.
    int IsRowDue(const QString& line) const;
    int SendPayment(const QString& line, int count);
    void TransmitBatch();
    int ExchangeInstallmentState(int kind);
    void ShowCurrentRow(const QString& line);
    void SetProgressRange(int rows);
    void StepProgress(bool approved);
    void ResetCounters();

    int m_nNotSent = 0;
    int m_nApproved = 0;
    int m_nProcessed = 0;
    int m_nRows = 0;
    QString m_strStatus;
    QChar m_chInstallmentState;
    bool m_bFollowUpApproved = false;
    // The row being sent, in file order.
    QString m_strCurrentRow;
    // Every request the run sent, in order (the page shows the last).
    QStringList m_arrSent;
    // The approved payments whose plan the schedule no longer held, as the
    // clerk was told of them.
    QStringList m_arrUnrecorded;

  protected:
    void OnOK() override {}
    void OnCancel() override {}

  private:
    void UpdateControls();
    // An approved payment whose plan is gone from the list: told and logged.
    void ReportUnrecordedPayment(const QString& line);
    int Send(const QString& request, QString& answer, int room);

    Owner m_owner;
    EngineLink m_link;
    int m_nProgressStep = 0;
    bool m_bRunning = false;
    QPointer<QLineEdit> m_editNotSent, m_editApproved, m_editProcessed, m_editRows, m_editStatus;
    QPointer<QProgressBar> m_progress;
};

}  // namespace nvx
