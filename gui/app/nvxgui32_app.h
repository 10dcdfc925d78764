// CNVXgui32App: the application object of norvalex, holding what the rest
// of the program reads through it: the engine request wrapper and its last
// answer, the values of the command line, the working directory and
// settings file, and the setup values the engine reports at start.
//
// ProcessRequest is the one place in the program that calls the engine's
// D32NXProcess. Before the first request it sends the engine's
// initialisation request with the normalised switch string, and before any
// request the option requests ("UX" debug, "UD" training, "BB" offline) of
// the options that changed since they were last sent. A request started
// while another is under way (from a handler that ran while the wrapper let
// the windows live) is not sent: it returns kRequestBusy.
//
// InitInstance brings the program up in a fixed order (bundle, single
// copy, log-in, command line, main frame and view, engine, merchants, setup
// values, forms, main window) and ExitInstance releases what it took. What
// start-up needs of the main window and the dialogs it reaches through
// StartupHost; the main frame hands it its state through FrameState.
#pragma once
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace nvx {

// What the wrapper and its companions read and set of the main frame.
class FrameState {
  public:
    virtual ~FrameState() = default;
    virtual bool IsRemoteMode() const = 0;
    virtual void SetRemoteMode(bool on) = 0;
    virtual bool IsMultiMerchant() const = 0;
    virtual void SetMultiMerchant(bool on) = 0;
    // The three mode options that travel to the engine, 0 or 1.
    virtual int DebugOption() const = 0;
    virtual int TrainingOption() const = 0;
    virtual int OfflineOption() const = 0;
    // The four-character number of the current merchant.
    virtual QString CurrentMerchant() const = 0;
    virtual void SetCurrentMerchantName(const QString& name) = 0;
    // The first entry of the merchant list: number and name run together.
    virtual void SetFirstMerchantEntry(const QString& entry) = 0;
    // The frame's status line, and the first pane of its status bar
    // (repainted at once).
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetStatusPane(const QString& text) = 0;
    virtual void UpdateModeIndicator() = 0;
};

// A frame state of plain values: what the wrapper sees before the main
// frame exists, and what tests set.
class PlainFrameState : public FrameState {
  public:
    bool remote = false;
    bool multiMerchant = false;
    int debug = 0;
    int training = 0;
    int offline = 0;
    QString merchant;
    QString merchantName;
    QString firstMerchantEntry;
    QString statusText;
    QString statusPane;
    int modeIndicatorUpdates = 0;

    bool IsRemoteMode() const override { return remote; }
    void SetRemoteMode(bool on) override { remote = on; }
    bool IsMultiMerchant() const override { return multiMerchant; }
    void SetMultiMerchant(bool on) override { multiMerchant = on; }
    int DebugOption() const override { return debug; }
    int TrainingOption() const override { return training; }
    int OfflineOption() const override { return offline; }
    QString CurrentMerchant() const override { return merchant; }
    void SetCurrentMerchantName(const QString& name) override { merchantName = name; }
    void SetFirstMerchantEntry(const QString& entry) override { firstMerchantEntry = entry; }
    void SetStatusText(const QString& text) override { statusText = text; }
    void SetStatusPane(const QString& text) override { statusPane = text; }
    void UpdateModeIndicator() override { ++modeIndicatorUpdates; }
};

// What start-up asks of the subsystems above the application core: the
// document template's frame and view, the splash and tip windows, the
// start-up log-in.
class StartupHost {
  public:
    virtual ~StartupHost() = default;
    // The log-in; false ends the start-up without a message.
    virtual bool CheckStartupPassword() = 0;
    // Creates the main frame and the view, hidden; the view's initial update
    // (the frame's settings, the merchant table) runs. false when it fails.
    virtual bool OpenDocument() = 0;
    // The main frame's state, once it exists.
    virtual FrameState* Frame() = 0;
    // The directory that was current when the view was first shown.
    virtual QString StartDirectory() = 0;
    virtual bool CreateSplash() = 0;
    virtual void DestroySplash() = 0;
    // Checks the merchant list with the engine; 1 when one was accepted.
    virtual int ValidateMerchants() = 0;
    // The view's engine paths and its transaction forms for the mode
    // letters; 1 on success.
    virtual int QueryEnginePaths() = 0;
    virtual int BuildTransactionForms(char industry, char credit, char debit, char check) = 0;
    virtual void ShowMainWindow() = 0;
    // The tip of the day: at start-up only when it is to appear then.
    virtual void ShowTipOfTheDay(bool atStartup) = 0;
    // Selects the first transaction tab once the event loop runs.
    virtual void PostSelectFirstTab() = 0;
};

class CNVXgui32App {
  public:
    // Result of a request refused because another one is under way.
    static constexpr int kRequestBusy = 1054;
    // Result of a request in remote mode when no card-server exchange is
    // there to carry it.
    static constexpr int kRemoteExchangeFailed = 1053;
    // Answer length of the wrapper's own requests.
    static constexpr int kOwnAnswerLength = 64;

    CNVXgui32App();
    ~CNVXgui32App();
    CNVXgui32App(const CNVXgui32App&) = delete;
    CNVXgui32App& operator=(const CNVXgui32App&) = delete;

    // The main frame's state; null falls back to a plain state of its own.
    void SetFrameState(FrameState* frame) { m_pFrame = frame; }
    FrameState* Frame() { return m_pFrame ? m_pFrame : &m_plainFrame; }

    // Receives each status text of a request sent with status display.
    void SetStatusHandler(std::function<void(const QString&)> handler) {
        m_statusHandler = std::move(handler);
    }
    // Carries requests in remote mode (the card-server exchange); returns 0
    // and the answer, or an error code.
    using RemoteExchange = std::function<int(const QString& request, QString& answer, bool batch)>;
    void SetRemoteExchange(RemoteExchange exchange) { m_remoteExchange = std::move(exchange); }

    // Sends one request line and returns 0 with the engine's answer,
    // untrimmed, in answer; any other result leaves answer untouched. The
    // answer buffer holds answerLength - 1 characters.
    int ProcessRequest(const QString& request, QString& answer, int answerLength,
                       bool statusDisplay, bool batch, bool optionsOnly);
    // The engine's version text ("UI","0"), cached per mode; empty when the
    // engine does not give one.
    QString GetEngineVersion();
    // True while a request is with the engine (or the card server).
    bool IsRequestRunning() const { return m_bRequestRunning; }
    // 1 when the current merchant is selected in the engine (or the frame is
    // not in multi-merchant mode), else 0 with multi-merchant mode off.
    int SelectEngineMerchant();
    // 1 when the engine can take requests (after the settings changed).
    int EnsureEngineReady();

    // Reads the command line into the switch members and the normalised
    // switch string; returns the settings-file name of switch P.
    QString ParseCommandLine(const QString& commandLine);

    // Start-up and shut-down. InitInstance returns false when the program is
    // to end at once (the reason has been shown, except for a refused
    // log-in).
    void SetStartupHost(StartupHost* host) { m_pHost = host; }
    bool InitInstance(const QString& commandLine);
    int ExitInstance();
    // Registers the bundle once; 1 when it is registered.
    int LoadResourceLibrary();
    // Where the bundle is looked for (beside the program unless set).
    void SetBundlePath(const QString& path) { m_strBundlePath = path; }
    QString BundlePath() const;
    // The lock file that keeps a second copy from starting.
    static QString SingleInstanceLockPath();

    // The seventeen setup queries and the forms built on them; 1 when all
    // values were taken and the forms were built.
    int QuerySetupValues();

    // The card server on this machine, when the engine is to use one: started
    // at the end of start-up and after the setup changed, stopped at exit
    // when this program started it.
    void StartVaskoServer();
    void StopVaskoServer();

    // Engine state and the last answer.
    QString m_strLastAnswer;
    int m_bEngineReady = 0;

    // Command line.
    QString m_strSwitches;
    QString m_strCommandLog;
    QString m_strWorkDir;
    QString m_strSetFile;
    QString m_strMerchantSwitch;
    int m_nStation = 0;
    QString m_strStationLetter;
    QString m_strStationPath;
    int m_bSwitchD = 0;
    int m_bSwitchX = 0;
    int m_bGuiDebug = 0;
    int m_bDemoSwipes = 0;

    QString m_strEngineVersion;
    QString m_strRemoteEngineVersion;

    // Setup values the engine reports at start; the marks 3, -1 and "not
    // set" (-1) say that the engine has not been asked yet.
    double m_dMaxAmount = 0.0;
    int m_bAddressCheck = 3;
    int m_nAmountMode = -1;
    int m_nSetup27 = 0;
    int m_bSetup28 = 3;
    int m_nDateFormat = -1;
    double m_dDebitFee = 0.0;
    int m_bRecurringField = -1;
    int m_bDeferredField = -1;
    int m_bDebtPaymentField = -1;
    int m_bStartCardServer = 0;
    int m_bCardServerStarted = 0;
    int m_bCashBack = -1;
    int m_bTaxRange = 0;

  private:
    // The industry letter and the processor letters of credit, debit and
    // check, as the setup queries found them.
    struct ModeLetters {
        char letter[4] = {'-', '-', '-', '-'};
    };
    bool TakeSetupValue(int order, const QString& value, ModeLetters& m);
    bool OpenSettingsFile();

    int CallEngine(const QString& request, QString& text, int answerLength, bool withCallback);
    static int StatusTrampoline(const char* text);

    StartupHost* m_pHost = nullptr;
    QString m_strBundlePath;
    bool m_bResourceLoaded = false;
    std::unique_ptr<QLockFile> m_hSingleInstance;
    FrameState* m_pFrame = nullptr;
    PlainFrameState m_plainFrame;
    std::function<void(const QString&)> m_statusHandler;
    RemoteExchange m_remoteExchange;
    bool m_bRequestRunning = false;
    // True from the start of InitInstance until the main window is shown:
    // no window of the program's is up yet whose messages a request must
    // let through for a while.
    bool m_bStarting = false;
    // The option values last sent; 3 never matches, so the first request
    // sends all three.
    int m_lastSentOption[3] = {3, 3, 3};
};

// The application object, or null before it exists.
CNVXgui32App* NvxApp();

// The largest amount of the setup query: its digits are hundredths
// ("12345" 123.45, "5" 0.05).
double SetupAmountFromHundredths(const QString& value);

}  // namespace nvx
