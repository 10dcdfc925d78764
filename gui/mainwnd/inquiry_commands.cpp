// The host menu's inquiry commands: the diagnostic test, the totals and
// report totals that prompt for a value, the chain totals and the totals
// of a day, each on the processors whose modules answer them.
#include "mainwnd/inquiry_commands.h"

#include "app/message_box.h"
#include "app/resources.h"
#include "dialogs/inquiry_dialogs.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

// Makes a window title from a menu text by taking out its first '&', which marks the shortcut
// letter: "&Totals" becomes "Totals". A text without '&' comes back as it is, and a second '&'
// would stay.
QString Title(int id) {
    QString t = ResString(id);
    const qsizetype amp = t.indexOf('&');
    if (amp >= 0) t.remove(amp, 1);
    return t;
}

}  // namespace

// The handlers run long after this function has returned, so they hold the frame's pointer and
// copies of the small helpers below, not references to locals. The helpers look at the view on
// each call, which lets the enabled state follow the page and processor of the moment. With no
// view they give -1 and '-', values that match none of the tests, so the commands are then
// disabled.
void InstallInquiryCommands(CMainFrame& frame) {
    CMainFrame* f = &frame;
    auto send = [f](const QString& request, const QString& title) {
        f->SendEngineRequest(request, title, false);
    };
    auto redraw = [f] {
        if (f->m_pView) f->m_pView->m_bActivated = 1;
    };
    auto page = [f] { return f->m_pView ? f->m_pView->m_nPaymentType : -1; };
    auto credit = [f] { return f->m_pView ? f->m_pView->m_chCreditProcessor : '-'; };
    auto debit = [f] { return f->m_pView ? f->m_pView->m_chDebitProcessor : '-'; };

    f->SetCommand(31865, {[f, send, redraw] {
                              CDiagTestDlg dlg(f, 0, send);
                              dlg.DoModal();
                              redraw();
                          },
                          [page, credit, debit] {
                              // The processor tested is the one of the page in front: credit on
                              // page 0, debit on page 1. A debit processor '^' does not enable the
                              // test while the credit page shows.
                              return (page() == 0 && (credit() == '^' || credit() == 'z')) ||
                                     (page() == 1 && (debit() == '^' || debit() == 'z'));
                          },
                          nullptr});
    // Report totals: on the credit page of processor "^" the value the
    // prompt asks for goes with "Cr".
    f->SetCommand(31867, {[f, page, credit, redraw] {
                              if (ShowMessageBox(ResString(14718), BoxIcon::Question,
                                                 BoxButtons::OkCancel) != BoxOk)
                                  return;
                              // The page and processor are looked at again once the message box
                              // has closed. If they no longer match, or the prompt is cancelled,
                              // control falls through to redraw(); an accepted prompt runs the
                              // inquiry and returns before it.
                              if (page() == 0 && credit() == '^') {
                                  CDiagTestDlg dlg(f, 1, nullptr);
                                  if (dlg.DoModal() == QDialog::Accepted) {
                                      f->RunInquiry(InquiryLine({QStringLiteral("Cr"), dlg.m_strSecond}),
                                                    Title(14715));
                                      return;
                                  }
                              }
                              redraw();
                          },
                          [page, credit] { return page() == 0 && credit() == '^'; }, nullptr});
    f->SetCommand(31868, {[f, send] {
                              NVXWellsChainTotalsDlg dlg(f, f->ToolTipsOn(), send);
                              dlg.DoModal();
                          },
                          [page, credit] { return page() == 0 && credit() == 'W'; }, nullptr});
    for (const auto& [command, stringId] : {std::pair<int, int>{31869, 14749}, {31870, 14750}}) {
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
        // Each handler keeps its own: 31869 goes with 14749, 31870 with 14750.
        const int id = stringId;
        f->SetCommand(command, {[f, send, id] {
                                    NVXEfsTotalsDlg dlg(f, send);
                                    dlg.SetTotalsType(id);
                                    dlg.DoModal();
                                },
                                [page, credit] { return page() == 0 && credit() == 'G'; }, nullptr});
    }
}

// On cancel the caller's value is left untouched, so it may only be relied on after true.
bool TotalsValuePrompt(CMainFrame& frame, QString& value) {
    CDiagTestDlg dlg(&frame, 1, nullptr);
    if (dlg.DoModal() != QDialog::Accepted) return false;
    value = dlg.m_strSecond;
    return true;
}

}  // namespace nvx
