// Print Receipt (command 31895): one more copy of the last approved
// transaction's receipt, on demand, while its approval is on the panel.
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {
constexpr int kPrintReceiptCommand = 31895;

bool ApprovalLetter(QChar c) { return c == 'Y' || c == 'Q' || c == 'B' || c == 'C'; }
}  // namespace

void CMainFrame::InstallReceiptCommand() {
    SetCommand(kPrintReceiptCommand, {[this] {
                                          if (m_pView) m_pView->PrintReceipt(nullptr, true);
                                      },
                                      [this] {
                                          CNVXgui32View* v = m_pView;
                                          if (!v || m_bBatchEditMode) return false;
                                          if (v->m_nPaymentType != CNVXgui32View::kCredit &&
                                              v->m_nPaymentType != CNVXgui32View::kDebit)
                                              return false;
                                          // The panel still shows the approval the receipt is of.
                                          return v->m_pResponse &&
                                                 !v->m_pResponse->Text().trimmed().isEmpty() &&
                                                 !v->m_strLastAnswer.isEmpty() &&
                                                 ApprovalLetter(v->m_strLastAnswer.at(0));
                                      },
                                      nullptr});
}

}  // namespace nvx
