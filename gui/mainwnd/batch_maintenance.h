// The batch menu's maintenance dialogs: a new batch number for one card
// type ("U1"), the batch of one card type deleted ("U3"), the open batch
// cleared with a value ("SF"), and a file sent over the transfer line with
// YMODEM ("TR"). Each closes before its request goes out through the main
// frame, which reports the outcome in its response panel.
#pragma once
#include <QString>
#include <QStringList>

#include "app/dialog_base.h"

namespace nvx {

class CMainFrame;

// The name a card-type letter has in the reset list (reset true) or the
// delete list; empty for a letter that gets no entry.
QString CardTypeEntryName(QChar letter, bool reset);

class CResetBatchDlg : public NXDialog {
    Q_OBJECT
  public:
    enum {
        IDC_CURRENT = 5661,
        IDC_TYPES = 5660,
        IDC_NUMBER = 5666,
        IDC_OK = 10004,
        IDC_CANCEL = 10201
    };
    explicit CResetBatchDlg(CMainFrame* frame);
    QString m_strBatchNumber;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnSelectionChanged();
    bool CheckNumber(QString& number);
    CMainFrame* m_pFrame;
    QString m_strLetters;
    QStringList m_arrValues;
};

class CDeleteBatchDlg : public NXDialog {
    Q_OBJECT
  public:
    enum { IDC_TYPES = 5650, IDC_OK = 10005, IDC_CANCEL = 10202 };
    explicit CDeleteBatchDlg(CMainFrame* frame);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    CMainFrame* m_pFrame;
};

class CClearBatchDlg : public NXDialog {
    Q_OBJECT
  public:
    enum { IDC_VALUE = 5641, IDC_OK = 10003, IDC_CANCEL = 10200 };
    explicit CClearBatchDlg(CMainFrame* frame);
    QString m_strValue;

  protected:
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;

  private:
    CMainFrame* m_pFrame;
};

class CYmodemSendDlg : public NXDialog {
    Q_OBJECT
  public:
    enum {
        IDC_PHONE = 5250,
        IDC_FILE = 5253,
        IDC_BROWSE = 5254,
        IDC_OK = 10021,
        IDC_CANCEL = 10220
    };
    explicit CYmodemSendDlg(CMainFrame* frame);
    QString m_strFile;
    QString m_strPhone;

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnDialogCommand(int id, int code) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CheckPhoneOnLeave();
    CMainFrame* m_pFrame;
};

// Commands 31790 (reset), 31791 (clear), 31792 (delete) and 31795
// (YMODEM send) of the batch menu.
void InstallBatchMaintenanceCommands(CMainFrame& frame);

}  // namespace nvx
