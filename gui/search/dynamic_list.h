// CDynamicListCtrl: the list of the open batch's stored transactions for
// one payment type (credit, debit or check), read straight from the
// engine's batch files. Card numbers are masked, stored expiry dates shown
// as month/year; a double click on a credit row opens the batch search
// with that row's values. The list also keeps the request and answer lines
// of the last transaction of the most recently written batch file, which
// time-stamp an update of the stored record.
#pragma once
#include <QFile>
#include <QString>
#include <QStringList>

#include "app/list_ctrl_ex.h"
#include "forms/card_records.h"

namespace nvx {

class FormInfo;
class SearchHost;

class CDynamicListCtrl : public CListCtrlEx {
    Q_OBJECT
  public:
    explicit CDynamicListCtrl(QWidget* parent = nullptr);
    ~CDynamicListCtrl() override;

    // Binds the list to a payment type (0 credit, 1 debit, 2 check): its
    // columns from that form set, then the rows.
    void SetupColumns(int paymentType, SearchHost* host);
    // Rebuilds the file list when the batch-file context changed (always
    // with force), then reloads the rows.
    void Refresh(bool force);
    // Reads the batch file of the request's card; 1 when it could be read
    // (the last lines are then filled when that file is the current one).
    int FindStoredTransaction(const QString& request);
    void LoadRows();
    // The double click on the focused row.
    void OnDoubleClick();

    QString LastRequestLine() const { return m_strLastRequest; }
    QString LastAnswerLine() const { return m_strLastAnswer; }
    QStringList Files() const { return m_files; }
    QString CurrentFile() const { return m_strCurrentFile; }
    BatchRecord& Record() { return m_record; }

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    bool ReadLine(QString& out);
    bool ParseRecord();
    void InsertRow();

    QString m_strLastRequest;
    QString m_strLastAnswer;
    SearchHost* m_pHost = nullptr;
    FormInfo* m_pForm = nullptr;
    int m_nPaymentType = -1;
    int m_nColumns = 0;
    int m_nRows = 0;
    ResultRow m_row;
    CardTypeTable m_context;
    QStringList m_files;
    QString m_strReading;
    QString m_strCurrentFile;
    QFile m_file;
    QString m_line1;
    QString m_line2;
    BatchRecord m_record;
    qint64 m_nLinePosition = 0;
};

}  // namespace nvx
