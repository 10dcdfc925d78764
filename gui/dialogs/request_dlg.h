// NVXRequestDlg: shows a request line, all of it selected, before it goes
// to the engine, so that a technician can read what is sent. The line shown
// is the sender's copy; what the clerk does in the box never changes the
// request.
#pragma once
#include <QDialog>

namespace nvx {

class NVXRequestDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 5070;
    enum Control { kOk = 1, kCancel = 2, kRequestText = 10492 };

    // noCancel set: the Cancel button is off, the box only informs.
    NVXRequestDlg(const QString& request, QWidget* parent, bool noCancel = true);
    // Builds the box and runs it; QDialog::Rejected (the design's 2) when
    // the clerk cancels.
    int DoModal();

  private:
    bool Build();
    QString m_strRequest;
    bool m_bNoCancel;
};

}  // namespace nvx
