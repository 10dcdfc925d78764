// CMainFrame: the main window of norvalex around the form view: menu bar
// (menu 10 of the bundle), tool bar, status bar and title; and the keeper
// of the working state that is neither the view's nor the application's:
// the mode options that travel to the engine (debug, training, offline),
// remote mode and its station, the merchant list, the clerk list, the
// printers, the PIN-pad settings and the start directory.
//
// Commands reach the frame from the menu, the tool bar and accelerator
// table 10; a command with a password in the profile asks for it first
// (CommandAllowed). The frame's command table (m_commands) says for each
// command what runs and when it is enabled; a command without an entry
// stays disabled.
#pragma once
#include <QAction>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/dialog_base.h"
#include "app/nvxgui32_app.h"
#include "app/settings_model.h"
#include "app/tool_tips.h"
#include "forms/form_model.h"

class QMenu;

namespace nvx {

class CNVXgui32View;
class NVXToolbar;
class NVXStatusBar;
class CPleaseWait;
class CHotKeyTable;

class CMainFrame : public QMainWindow, public FrameState, public KeyTranslator, public HelpOptions {
    Q_OBJECT
  public:
    // The frame's housekeeping timer (one tick a second).
    static constexpr int kTimerHousekeeping = 10;

    explicit CMainFrame(CNVXgui32App* app);
    ~CMainFrame() override;

    // Window size (640 x 480 for small dialog units, else 800 x 560),
    // fixed; menu, tool bar, status bar and title. false when a bar could
    // not be made.
    bool PreCreateWindow();
    bool OnCreate();

    // ---- commands
    // One entry of the command table: what runs, and when the command is
    // enabled and checked (null: always enabled, never checked).
    struct Command {
        std::function<void()> run;
        std::function<bool()> enabled;
        std::function<bool()> checked;
    };
    void SetCommand(int id, Command command) { m_commands[id] = std::move(command); }
    // A command from the menu or the tool bar (code 0) or an accelerator
    // (code 1); true when something took it.
    bool OnCommand(int id, int code);
    // A command of the table, from any road: nothing when it is disabled,
    // the password when one is stored, then the command. false when the
    // table has no such command.
    bool RunTableCommand(int id);
    // 1 when the command may run: no password stored for it, or the clerk
    // gave it.
    int CommandAllowed(int id);
    // Enables and checks the menu items and tool-bar buttons by the table.
    void UpdateCommandUI();
    // The menu item of a command, or null.
    QAction* FindMenuItem(int id) const;
    // The texts of the menu bar's items, with their "&" markers.
    QStringList MenuBarLabels() const;
    QMenu* SubMenu(int position) const;

    // ---- services
    void SetStatusText(const QString& text) override;
    void SetStatusPane(const QString& text) override;
    void UpdateModeIndicator() override;
    void UpdateTitle();
    // Starts the one-second housekeeping timer (the view does, once shown).
    void StartHousekeeping();
    void OnTimer(int id);

    // ---- engine requests and inquiries (frame_requests.cpp)
    // The sender of the requests that belong to no transaction: shows the
    // title and the engine's verdict in the response panel; 1 when the
    // engine took the request and (unless quiet) answered "Y" or "Q". rest
    // receives the answer without its first letter on success.
    int SendEngineRequest(const QString& request, const QString& title, bool quiet,
                          QString* rest = nullptr);
    // A totals inquiry: the verdict in the panel, the answer in the start
    // directory's inquiry file, which is then opened.
    void RunInquiry(const QString& request, const QString& title);
    // The hourly request of waiting request files; at most one a clock hour.
    void OnHourlyCheck();
    void OnCheckConfigFile();
    void OnSendSD();
    // The merchant's customer list; the pages' customer choices follow its
    // changes.
    void OnCustomerList();
    void OnSubstationTest();
    void OnBatchTransmit();
    void OnSettlement();
    void OnOfflineGroup();
    int RestoreOfflineGroup();
    void TransmitOfflineGroup();
    void OnTransmitFollowUp();
    // After a transmission or follow-up: the list reloaded, the page redrawn.
    void RefreshAfterRequest();
    void OnDebitTotalsInquiry();
    void OnTotalsInquiry();
    // The follow-up reminder (timer 8) and the pending reminders.
    static constexpr int kTimerFollowUp = 8;
    static constexpr int kFollowUpPeriodMs = 300000;
    int m_nTransmitReminders = 0;
    int m_nLastHour = -1;
    // Posts the hourly check in minutes 0 and 1 of the clock hour.
    void PostHourlyCheck();
    // Timer 8: asks whether to send the follow-up now.
    void OnFollowUpReminder();
    bool FollowUpTimerRunning() const { return m_nFollowUpTimer != 0; }
    // Opens a written inquiry file for the clerk; tests replace it. false
    // when nothing could open it.
    std::function<bool(const QString& path)> m_openInquiryFile;

    // ---- settings and merchants
    void LoadSettings();
    void SaveSettings();
    void LoadMerchantTable();
    void SaveMerchantTable();
    int ValidateMerchants();
    QString MerchantTablePath() const;
    // Makes list entry index (1 to 10) the current merchant; 1 when the
    // engine took the switch. The merchant pop-up menu (command 31932).
    int SwitchToMerchant(int index);
    void ShowMerchantMenu();
    // The view's engine values, forms, title and installments read again
    // for the merchant now current; ends the program when the engine gives
    // no setup values.
    void AfterMerchantChanged();
    // With follow-up reminders pending: asks whether to drop them (false:
    // the clerk keeps them and the switch stops).
    bool ConfirmDropReminders();
    // Several merchants turned off: the installment plans of the merchant
    // the program worked for go back to the one-merchant schedules (the
    // clerk told where the other merchants' plans stay), and the view reads
    // its schedule again.
    void LeaveMultiMerchantMode();
    void InstallReceiptCommand();
    // The menu the pop-up shows while it is open (tests read it).
    QMenu* m_pMerchantMenu = nullptr;

    // FrameState
    bool IsRemoteMode() const override { return m_bRemoteMode; }
    void SetRemoteMode(bool on) override { m_bRemoteMode = on; }
    bool IsMultiMerchant() const override { return m_bMultiMerchant; }
    void SetMultiMerchant(bool on) override { m_bMultiMerchant = on; }
    int DebugOption() const override { return m_bDebugMode; }
    int TrainingOption() const override { return m_bTrainingMode; }
    int OfflineOption() const override { return m_bOfflineMode; }
    QString CurrentMerchant() const override { return m_strMerchantNumber; }
    void SetCurrentMerchantName(const QString& name) override { m_strMerchantName = name; }
    void SetFirstMerchantEntry(const QString& entry) override;

    // KeyTranslator: accelerator table 10.
    bool TranslateKey(QKeyEvent* event, bool execute) override;

    // HelpOptions: the tool-tip and context-help options, as they stand.
    bool ToolTipsOn() const override { return m_bToolTips != 0; }
    bool ContextHelpOn() const override { return m_bStatusHelp != 0; }

    // ---- help (tool tips, context help, help file, about box)
    // The help file beside the program's start directory or the working
    // directory; the clerk is told when neither opens. 1 when it opened.
    int OpenHelpFile();
    // The settings model the about box loads (the settings the engine
    // reads).
    CNorvalexSET m_setupModel;

    // Working state.
    int m_bClosePleaseWait = 0;
    int m_bShowPleaseWait = 0;
    QString m_strTimeFormat = QStringLiteral("hh:mm tt");
    QString m_strDateFormat = QStringLiteral("MM/dd/yyyy");
    int m_bSmallScreen = 0;
    int m_bDebugMode = 0;
    int m_bTrainingMode = 0;
    int m_bOfflineMode = 0;
    int m_bBatchEditMode = 0;
    int m_bToolTips = 1;
    int m_bStatusHelp = 1;
    int m_bMultiMerchant = 0;
    // Set while an installment run sends: the setup sheet and the merchant
    // switch, which read the schedule again, are held until it ends.
    int m_bInstallmentRun = 0;
    // Several merchants were turned on: the next schedule opened takes the
    // one-merchant plans.
    int m_bCarryPlansToMerchant = 0;
    QString m_strMerchantNumber;
    QString m_strMerchantName;
    XActionsMap m_mapMerchantActions;
    XActionsArray* m_pMerchantActions = nullptr;
    QStringList m_arrMerchants;
    QHash<QString, QString> m_mapMerchantNames;
    int m_bRemoteMode = 0;
    // A transaction request handed to the remote card server whose answer
    // the view has not finished handling; settlement clears it too.
    int m_bRemotePending = 0;
    int m_nRemoteStation = 0;
    QString m_strSpoolDir;
    QString m_strRemoteDrive;
    int m_nPinPadType = 0;
    QString m_strPinPadPort;
    // The PIN-pad session (0: none opened, or the opening failed).
    int m_hPinPadSession = 0;
    // The debit working key the engine gave and the master key it names,
    // kept from the entry page's query to its PIN request.
    QString m_strWorkingKey;
    int m_nMasterKeyIndex = 0;
    // Ends the session held and begins one on the configured port.
    void OpenPinPadSession();
    QStringList m_arrClerks;
    QString m_strStartDir;
    int m_bPromptLastFour = 0;
    int m_bUseCustomerFile = 1;
    QString m_strReceiptDriver, m_strReceiptDevice, m_strReceiptPort;
    QString m_strReportDriver, m_strReportDevice, m_strReportPort;
    CNVXgui32App* m_pApp = nullptr;
    CNVXgui32View* m_pView = nullptr;
    NVXToolbar* m_wndToolBar = nullptr;
    NVXStatusBar* m_wndStatusBar = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    bool LoadMenu(int id);
    void OnMenuSelect(QAction* action);
    void InstallFrameCommands();
    void InstallRequestCommands();
    void InstallCommandTable();
    void InstallHelpCommands();

    QHash<int, Command> m_commands;
    std::unique_ptr<CHotKeyTable> m_accel;
    std::unique_ptr<CPleaseWait> m_pPleaseWait;
    int m_nHousekeepingTimer = 0;
    int m_nFollowUpTimer = 0;
};

// Reads a swipe the PIN pad delivered into the view's card records and
// hands it to the entry page.
void OnPinPadSwipe(CNVXgui32View& view, const QString& text);

// The placeholder merchant number: four characters of code 7, no merchant.
QString PlaceholderMerchant();

// The merchant table file: the merchant list and, per merchant key, the
// transaction lists of the tabs. Written beside the old file and renamed
// over it; a table that is damaged or ends early reads as absent.
QByteArray WriteMerchantTable(const QStringList& merchants, const XActionsMap& actions);
bool ReadMerchantTable(const QByteArray& data, QStringList& merchants, XActionsMap& actions);

// The VAT rate list of the profile, checked, sorted and written with two
// decimals; never empty (0.00 leads).
QStringList NormalizeVatRates(const QStringList& stored, bool readOk);
// The clerk list of the profile: trimmed, empty ones out, 32 characters at
// most, repeats (ignoring case) out.
QStringList NormalizeClerks(const QStringList& stored);

}  // namespace nvx
