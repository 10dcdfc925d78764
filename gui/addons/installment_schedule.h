// What the form view hosts for installments: the schedule list (control
// 6403) with the schedule file behind it, and the VAT choice text the entry
// dialogs share. The view keeps one of these as a child object.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

namespace nvx {

class InstallmentSchedule : public QObject {
    Q_OBJECT
  public:
    // The schedule of the view (made on first use, over its list).
    static InstallmentSchedule* Of(QWidget* view, QTreeWidget* list);
    InstallmentSchedule(QObject* owner, QTreeWidget* list);

    // Composes the file's path in the start directory from the training
    // option and the merchant, empties the list and loads the file into it
    // (a missing file is created empty). false after message 13021 when
    // the file cannot be opened; the list then stays empty.
    bool OpenInstallmentSchedule(const QString& startDir, bool training, bool multiMerchant,
                                 const QString& merchant, int dateFormat);
    // Every change of the list is stored soon after it is made (once the
    // schedule loaded). Stores the list into the file (written beside the
    // old one and renamed over it); with setDateFormat the list's dates are read in dateFormat
    // from now on. A schedule that never loaded is not stored, so a file
    // that could not be read is never replaced by an empty list; one that
    // is in the file as it stands is not written again. false
    // after message 13021 when the file cannot be written.
    bool ResetInstallmentPanel(bool setDateFormat, int dateFormat);

    QTreeWidget* List() const { return m_listInstallments; }
    QString m_strInstallmentFile;
    // The date format the list's last-payment dates are written in.
    int m_nDateFormat = 0;

  private:
    QPointer<QTreeWidget> m_listInstallments;
    bool m_bLoaded = false;
    // A store of the changed list waits for the event loop.
    bool m_bStorePending = false;
    // The file's bytes as last loaded or stored.
    QByteArray m_stored;
};

// Moves the plans of the schedule file from into the schedule file to (a
// plan the same as one there already is not doubled): to is written whole
// first, then from is emptied, so a failure between the two leaves the
// plans in both files, never in none. The number of plans moved; -1 after
// message 13021 naming the file that could not be read or written. Links
// under either name are refused.
int MoveSchedulePlans(const QString& from, const QString& to);
// Whether the schedule file holds a plan.
bool ScheduleHoldsPlans(const QString& path);

// The VAT choice text: each rate followed by a line feed, the first '.' of
// each a ',' in the amount modes with a decimal comma (1 and 3).
QString BuildVatRateChoices(const QStringList& rates, int amountMode);

}  // namespace nvx
