/*
 * Builds the main window with its view and passes the application's startup steps on to them.
 * OpenDocument has to succeed first: until then the calls that need the frame or view return 0, an
 * empty string or nothing. The frame is owned here, while the view belongs to the frame and is
 * held as a plain pointer.
 */
#include "mainwnd/doc_template.h"

#include <QLayout>

#include "dialogs/passwords.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/small_windows.h"

namespace nvx {

NvxDocTemplate::NvxDocTemplate(CNVXgui32App* app) : m_pApp(app) {}

// The application's pointer is cleared before the frame is destroyed, but only if it still names
// this frame.
NvxDocTemplate::~NvxDocTemplate() {
    m_pSplash.reset();
    if (m_pApp && m_pFrame && m_pApp->Frame() == m_pFrame.get()) m_pApp->SetFrameState(nullptr);
    m_pFrame.reset();
}

// Without the nvx:: qualifier the method would call itself without end.
bool NvxDocTemplate::CheckStartupPassword() { return nvx::CheckStartupPassword(); }

bool NvxDocTemplate::OpenDocument() {
    m_pFrame = std::make_unique<CMainFrame>(m_pApp);
    if (!m_pFrame->PreCreateWindow() || !m_pFrame->OnCreate()) {
        m_pFrame.reset();
        return false;
    }
    m_pView = new CNVXgui32View(m_pFrame.get());
    if (!m_pView->m_tabCredit) {
        m_pFrame.reset();
        // The view goes with its frame, so the pointer is cleared for later null tests.
        m_pView = nullptr;
        return false;
    }
    m_pFrame->setCentralWidget(m_pView);
    // The frame is hidden; its layout still gives the view its size before
    // the view lays out its controls.
    m_pFrame->layout()->activate();
    m_pView->OnInitialUpdate();
    m_pView->OnActivateView(true);
    return true;
}

FrameState* NvxDocTemplate::Frame() { return m_pFrame.get(); }

QString NvxDocTemplate::StartDirectory() { return m_pFrame ? m_pFrame->m_strStartDir : QString(); }

bool NvxDocTemplate::CreateSplash() {
    m_pSplash = std::make_unique<CMySplashWnd>();
    if (!m_pSplash->Create(m_pFrame.get(), true)) {
        m_pSplash.reset();
        return false;
    }
    return true;
}

void NvxDocTemplate::DestroySplash() { m_pSplash.reset(); }

int NvxDocTemplate::ValidateMerchants() { return m_pFrame ? m_pFrame->ValidateMerchants() : 0; }

int NvxDocTemplate::QueryEnginePaths() { return m_pView ? m_pView->QueryEnginePaths() : 0; }

int NvxDocTemplate::BuildTransactionForms(char industry, char credit, char debit, char check) {
    return m_pView ? m_pView->BuildTransactionForms(industry, credit, debit, check) : 0;
}

void NvxDocTemplate::ShowMainWindow() {
    if (!m_pFrame) return;
    m_pFrame->show();
    m_pFrame->UpdateCommandUI();
}

void NvxDocTemplate::ShowTipOfTheDay(bool atStartup) {
    if (!m_pFrame) return;
    CTipDlg tip(m_pFrame.get(), m_pFrame->m_strStartDir);
    // The stored choice counts only at startup; a direct request always shows the tip.
    if (!atStartup || tip.ShowAtStartup()) tip.DoModal();
}

// Queued, so it runs from the event loop after the current work; Qt drops it if the view is
// destroyed first.
void NvxDocTemplate::PostSelectFirstTab() {
    if (CNVXgui32View* view = m_pView)
        QMetaObject::invokeMethod(
            view, [view] { view->OnSelectFirstTab(); }, Qt::QueuedConnection);
}

}  // namespace nvx
