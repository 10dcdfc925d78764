// The program's one document template: the main frame with the form view
// in it, and what start-up needs of them and of the splash, tip and log-in
// windows. The application object's start-up calls these in its order;
// the program's main and the tests that start the program in-process make
// one and hand it to the application object.
#pragma once
#include <memory>

#include "app/nvxgui32_app.h"

namespace nvx {

class CMainFrame;
class CNVXgui32View;
class CMySplashWnd;

class NvxDocTemplate : public StartupHost {
  public:
    explicit NvxDocTemplate(CNVXgui32App* app);
    ~NvxDocTemplate() override;

    CMainFrame* MainFrame() const { return m_pFrame.get(); }
    CNVXgui32View* View() const { return m_pView; }

    bool CheckStartupPassword() override;
    bool OpenDocument() override;
    FrameState* Frame() override;
    QString StartDirectory() override;
    bool CreateSplash() override;
    void DestroySplash() override;
    int ValidateMerchants() override;
    int QueryEnginePaths() override;
    int BuildTransactionForms(char industry, char credit, char debit, char check) override;
    void ShowMainWindow() override;
    void ShowTipOfTheDay(bool atStartup) override;
    void PostSelectFirstTab() override;

  private:
    CNVXgui32App* m_pApp;
    std::unique_ptr<CMainFrame> m_pFrame;
    CNVXgui32View* m_pView = nullptr;
    std::unique_ptr<CMySplashWnd> m_pSplash;
};

}  // namespace nvx
