// The main frame's own engine requests: settlement, batch transmission, the
// offline group and its follow-up, the substation test, the configuration
// request, the hourly request and the totals inquiries. All but the hourly
// request go through SendEngineRequest or RunInquiry, which put the title
// and the engine's verdict in the response panel.
#include <fcntl.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QTimerEvent>
#include <QUrl>
#include <optional>
#include <string>

#include "addons/customer_list.h"
#include "app/card_server.h"
#include "app/file_utils.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/program_files.h"
#include "app/resources.h"
#include "batchfile/batch_door.h"
#include "dialogs/batch_dialogs.h"
#include "dialogs/report_dialogs.h"
#include "forms/response_window.h"
#include "mainwnd/form_view.h"
#include "mainwnd/inquiry_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/report_hosting.h"
#include "mainwnd/request_display.h"
#include "platform/clock.h"
#include "search/batch_search.h"

namespace nvx {

namespace {

constexpr int kPumpMs = 100;
constexpr int kAnswerLength = 64;
// The card-type letters whose open credit batch still holds a transaction
// record (a date line alone is an empty batch): the engine settles one card
// type's batch a settlement, so the clerk is told which are left.
QString BatchesStillOpen(const CardTypeTable& context) {
    QString letters;
    if (context.dataDirectory.isEmpty()) return letters;
    const QString stem = BatchSearch::BatchStem(context.training == 1, context.fileName);
    for (const QChar c : context.creditLetters) {
        QFile f(BatchSearch::ResolveFileCase(context.dataDirectory +
                                             (stem + c + QStringLiteral(".000")).toLower()));
        if (!f.open(QIODevice::ReadOnly)) continue;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine(BatchSearch::kMaxLine + 2);
            if (line.contains("\",\"")) {
                letters += c;
                break;
            }
        }
    }
    return letters;
}
constexpr int kInquiryAnswerLength = 10000;

QString Quote(const QString& value) { return "\"" + value + "\""; }

QString QuotedList(const QStringList& values) {
    QStringList quoted;
    for (const QString& v : values) quoted.append(Quote(v));
    return quoted.join(',');
}

// A menu text as a title: without its first access-key marker.
QString TitleOf(int id) {
    QString t = ResString(id);
    const qsizetype amp = t.indexOf('&');
    if (amp >= 0) t.remove(amp, 1);
    return t;
}

bool NothingToTransmit(const QString& answer) {
    return answer == QLatin1String("YCS") || answer == QLatin1String("YLETE");
}

bool NonEmptyFile(const QString& path) {
    QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

}  // namespace

int CMainFrame::SendEngineRequest(const QString& request, const QString& title, bool quiet,
                                  QString* rest) {
    if (m_pView) m_pView->ResumeEntry();
    if (!ShowRequestBeforeSending(request, m_pView)) return 0;
    PumpMessages(kPumpMs);
    SetStatusPane(ResString(11841));
    QString answer;
    const int result = m_pApp->ProcessRequest(request, answer, kAnswerLength, true, false, false);
    answer = answer.trimmed();
    SetStatusPane(ResString(11842));
    QString panel = title;
    if (result != 0) {
        panel += QStringLiteral(" - ") + ResString(11381);
        if (!answer.isEmpty()) panel += " : " + answer;
        SetStatusText(panel);
        return 0;
    }
    if (quiet) return 1;
    if (!answer.isEmpty() && (answer.startsWith('Y') || answer.startsWith('Q'))) {
        panel += ResString(11382);
        if (answer != QLatin1String("Y")) panel += " : " + answer.mid(1);
        SetStatusText(panel);
        if (rest) *rest = answer.mid(1);
        return 1;
    }
    panel += ResString(11383);
    if (!answer.isEmpty()) panel += " : " + (answer.startsWith('N') ? answer.mid(1) : answer);
    SetStatusText(panel);
    return 0;
}

void CMainFrame::RunInquiry(const QString& request, const QString& title) {
    if (m_pView) m_pView->ResumeEntry();
    if (!ShowRequestBeforeSending(request, m_pView)) return;
    PumpMessages(kPumpMs);
    SetStatusPane(ResString(11841));
    QString answer;
    const int result =
        m_pApp->ProcessRequest(request, answer, kInquiryAnswerLength, true, false, false);
    answer = answer.trimmed();
    SetStatusPane(ResString(11842));
    if (result != 0) {
        SetStatusText(title + QStringLiteral(" - ") + ResString(11381) +
                      (answer.isEmpty() ? QString() : " : " + answer));
        return;
    }
    if (!answer.startsWith('Y') && !answer.startsWith('Q')) {
        SetStatusText(title + ResString(11383) +
                      (answer.isEmpty()
                           ? QString()
                           : " : " + (answer.startsWith('N') ? answer.mid(1) : answer)));
        return;
    }
    SetStatusText(title + ResString(11382));
    const QString path = m_strStartDir + "/" + kInquiryFileName;
    QString text = title + "\n\n\n" + answer.mid(1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace('\n', QLatin1String("\r\n"));
    // Written whole beside its name and put in its place: a link planted
    // under the name is refused.
    if (!ReplaceFileWhole(path, text.toLatin1())) {
        ShowMessageBox(ResFormat(14716, path), BoxIcon::Exclamation);
        return;
    }
    const bool opened = m_openInquiryFile ? m_openInquiryFile(path)
                                          : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened) ShowMessageBox(ResString(11388), BoxIcon::Exclamation);
}

void CMainFrame::OnHourlyCheck() {
    if (m_bRemoteMode) return;
    const int hour = platform::LocalTime().tm_hour;
    if (hour == m_nLastHour) return;
    // A check that comes while another request is under way is not sent;
    // the hour stays open, so the next tick of minutes 0 and 1 sends it.
    if (m_pApp->IsRequestRunning()) return;
    m_nLastHour = hour;
    SetStatusPane(ResString(11928));
    QString answer;
    m_pApp->ProcessRequest(QuotedList({QStringLiteral("M0"), QString(), QString()}), answer,
                           kAnswerLength, false, false, false);
    // The check can have moved or stored transactions: the list shows the
    // batch as it now stands.
    if (m_pView) m_pView->RefreshTransactionList();
    SetStatusText(QString());
    SetStatusPane(ResString(11842));
}

void CMainFrame::PostHourlyCheck() {
    if (m_bRemoteMode) return;
    const int minute = platform::LocalTime().tm_min;
    if (minute == 0 || minute == 1)
        QMetaObject::invokeMethod(
            this, [this] { OnHourlyCheck(); }, Qt::QueuedConnection);
}

void CMainFrame::OnFollowUpReminder() {
    if (ShowMessageBox(ResString(14616), BoxIcon::Exclamation, BoxButtons::YesNo) == BoxYes)
        OnTransmitFollowUp();
    else
        ShowMessageBox(ResString(14741), BoxIcon::Exclamation);
}

void CMainFrame::OnCheckConfigFile() {
    if (!m_pView) return;
    CardTypeTable* context = m_pView->GetBatchFileContext();
    if (!context) return;
    QString name = OwnString(15302);
    if (name.size() < 3) return;
    name = name.left(name.size() - 3) + QStringLiteral("cfg");
    if (NonEmptyFile(context->dataDirectory + name)) return;
    OnSendSD();
}

void CMainFrame::OnCustomerList() {
    QPointer<CNVXgui32View> view = m_pView;
    if (!view || !view->OpenCustomerFile()) return;
    const QString path = view->m_strCustomerFile;
    view->CloseCustomerFile();
    CCustomerdb list(this, path, m_bUseCustomerFile, view->m_chCreditProcessor);
    list.DoModal();
    if (view) {
        if (!list.m_bUnchanged) view->RefreshCustomerLists(view->m_nPaymentType);
        view->update();
    }
    m_bUseCustomerFile = list.m_bOfferNewCustomers;
    setFocus(Qt::OtherFocusReason);
    m_bClosePleaseWait = 1;
}

void CMainFrame::OnSendSD() {
    SendEngineRequest(QuotedList({QStringLiteral("SD"), QStringLiteral("Y")}), TitleOf(14678),
                      false);
}

void CMainFrame::OnSubstationTest() {
    if (ShowMessageBox(ResString(11370), BoxIcon::Question, BoxButtons::YesNo) != BoxYes) return;
    SendEngineRequest(QuotedList({QStringLiteral("UH"), QStringLiteral("Y")}), ResString(11369),
                      false);
}

void CMainFrame::OnBatchTransmit() {
    CTransmitDlg dlg(nullptr);
    if (dlg.DoModal() != QDialog::Accepted) {
        if (m_pView) m_pView->m_bActivated = 1;
        return;
    }
    const QString title = ResString(11371);
    const QString code = ResString(11318);
    const QString request =
        dlg.m_strMode == QLatin1String("S")
            ? QuotedList({code, QString(), dlg.m_strFile1, dlg.m_strFile2, dlg.m_strMode})
            : QuotedList({code, dlg.m_strMode});
    PumpMessages(kPumpMs);
    bool comFailure = false;
    if (SendEngineRequest(request, title, false)) {
        if (NothingToTransmit(m_pApp->m_strLastAnswer.trimmed())) {
            ShowMessageBox(QStringLiteral("No Transactions To Process"));
            return;
        }
        if (m_pView && m_pView->m_pResponse) m_pView->m_pResponse->AddText(ResString(14662));
    } else {
        comFailure = m_pView && m_pView->m_pResponse &&
                     m_pView->m_pResponse->Text().contains(QLatin1String("COM FAILURE"));
    }
    if (comFailure) {
        ShowMessageBox(ResString(14737), BoxIcon::Exclamation);
    } else {
        QString text = ResString(14738);
        const char credit = m_pView ? m_pView->m_chCreditProcessor : '-';
        if (credit == 'A' || credit == '9') text += ResString(14739);
        ShowMessageBox(text, BoxIcon::Exclamation);
    }
    RefreshAfterRequest();
}

// The settlement is judged by the engine's answer: a refused or failed
// settlement keeps the engine's verdict in the panel instead of reporting
// it done.
void CMainFrame::OnSettlement() {
    if (m_bOfflineMode &&
        ShowMessageBox(ResString(11920), BoxIcon::Exclamation, BoxButtons::OkCancel) != BoxOk) {
        if (m_pView) m_pView->m_bActivated = 1;
        return;
    }
    // The window's own dialog: it stands over the window, not wherever the
    // screen's middle is.
    CSettlementDlg dlg(this, m_pView && m_pView->m_pForms[0], m_pView && m_pView->m_pForms[1]);
    dlg.m_onReport = [this](bool credit) {
        CSettlementReportDlg report(this, MakeReportContext(*this), credit ? 11395 : 11396,
                                    credit ? 11327 : 11328);
        report.DoModal();
    };
    if (dlg.DoModal() != QDialog::Accepted) {
        if (m_pView) m_pView->m_bActivated = 1;
        return;
    }
    m_bRemotePending = 0;
    if (m_bOfflineMode) {
        m_bOfflineMode = 0;
        UpdateModeIndicator();
    }
    const QString title = ResString(11367);
    PumpMessages(kPumpMs);
    const bool settled = SendEngineRequest(Quote(QStringLiteral("ST")), title, false);
    // Settled or not, the batch may have changed under the list.
    if (m_pView) m_pView->RefreshTransactionList();
    if (settled) {
        SetStatusText(title + ResString(11926));
        if (m_pView && m_pView->m_pResponse) {
            m_pView->m_pResponse->AddText(ResString(14666));
            if (const CardTypeTable* context = m_pView->GetBatchFileContext())
                for (const QChar letter : BatchesStillOpen(*context))
                    m_pView->m_pResponse->AddText(ResFormat(11268, QString(letter)));
            if (m_bMultiMerchant) m_pView->m_pResponse->AddText(ResString(14704));
        }
    }
    if (m_pView) m_pView->m_bActivated = 1;
}

void CMainFrame::OnOfflineGroup() {
    if (RestoreOfflineGroup() == 1) TransmitOfflineGroup();
}

int CMainFrame::RestoreOfflineGroup() {
    CardTypeTable* context = m_pView ? m_pView->GetBatchFileContext() : nullptr;
    if (!context) return 1;
    // The engine names its offline file and the copy it keeps of it in
    // capitals ("NORTRAI.INB", "NORTRAI.BXX"); names differ by letter case
    // here, so a file found in other letters is taken as it stands.
    QString file;
    if (m_bTrainingMode)
        file = context->dataDirectory + OwnString(15301).toUpper() + QStringLiteral(".INB");
    else
        file = context->fileName;
    if (file.size() < 3) return 1;
    file = BatchSearch::ResolveFileCase(file);
    if (NonEmptyFile(file)) return 1;
    const qsizetype dot = file.lastIndexOf('.');
    const qsizetype slash = file.lastIndexOf('/');
    const QString copy = BatchSearch::ResolveFileCase(
        (dot > slash ? file.left(dot) : file) + QStringLiteral(".BXX"));
    if (!NonEmptyFile(copy)) return 1;
    if (ShowMessageBox(ResString(14614), BoxIcon::Exclamation, BoxButtons::OkCancel) != BoxOk)
        return 0;
    // The copy goes back through the batch door, as every change of the
    // offline file does: under the file's lock, written beside it and
    // renamed over it, and only while the file is still empty, for the
    // engine may have stored an offline sale since the file was looked at;
    // that sale is never written over, and goes with the group as it is. A
    // link under either name is refused, never followed.
    QFile source;
    if (!OpenRegularQFile(source, copy, O_RDONLY)) return 0;
    const QByteArray saved = source.readAll();
    if (source.error() != QFileDevice::NoError) return 0;
    source.close();
    const batchfile::Result restored = batchfile::Rewrite(
        QFile::encodeName(file).toStdString(),
        [&saved](const std::optional<std::string>& now, std::string& next, std::string&) {
            if (now && !now->empty()) return batchfile::Verdict::Keep;
            next.assign(saved.constData(), size_t(saved.size()));
            return batchfile::Verdict::Write;
        });
    if (!restored.ok()) return 0;
    if (restored.kind == batchfile::Result::Unchanged) return 1;
    if (ShowMessageBox(ResString(14742), BoxIcon::Exclamation, BoxButtons::OkCancel) != BoxOk)
        return 0;
    return 1;
}

void CMainFrame::TransmitOfflineGroup() {
    if (ShowMessageBox(ResFormat(14507, OwnString(10)), BoxIcon::Exclamation, BoxButtons::YesNo) !=
        BoxYes)
        return;
    bool comFailure = false;
    if (SendEngineRequest(Quote(ResString(11318)), TitleOf(14611), false)) {
        if (++m_nTransmitReminders == 1 && m_nFollowUpTimer == 0)
            m_nFollowUpTimer = startTimer(kFollowUpPeriodMs);
    } else {
        comFailure = m_pView && m_pView->m_pResponse &&
                     m_pView->m_pResponse->Text().contains(QLatin1String("COM FAILURE"));
    }
    if (comFailure)
        ShowMessageBox(ResString(14737), BoxIcon::Exclamation);
    else
        ShowMessageBox(ResString(14738) + ResString(14739), BoxIcon::Exclamation);
    RefreshAfterRequest();
}

void CMainFrame::OnTransmitFollowUp() {
    if (--m_nTransmitReminders <= 0) {
        m_nTransmitReminders = 0;
        if (m_nFollowUpTimer != 0) killTimer(m_nFollowUpTimer);
        m_nFollowUpTimer = 0;
    }
    SendEngineRequest(Quote(ResString(11311)), TitleOf(14612), false);
    RefreshAfterRequest();
}

// A request that sent or settled transactions leaves the batch changed: the
// list shows it as it now stands, and the page is redrawn.
void CMainFrame::RefreshAfterRequest() {
    if (!m_pView) return;
    m_pView->RefreshTransactionList();
    m_pView->m_bActivated = 1;
}

void CMainFrame::OnDebitTotalsInquiry() {
    if (ShowMessageBox(ResString(14709), BoxIcon::Question, BoxButtons::OkCancel) != BoxOk) return;
    RunInquiry(QuotedList({QStringLiteral("Dt"), QStringLiteral("Y")}), TitleOf(14708));
}

void CMainFrame::OnTotalsInquiry() {
    if (ShowMessageBox(ResString(14717), BoxIcon::Question, BoxButtons::OkCancel) != BoxOk) return;
    const QString title = TitleOf(14714);
    const char credit = m_pView ? m_pView->m_chCreditProcessor : '-';
    if (m_pView && m_pView->m_nPaymentType == CNVXgui32View::kCredit && credit == 'a') {
        RunInquiry(QuotedList({QStringLiteral("Ct"), QStringLiteral("Y")}), title);
        return;
    }
    // The other processors that answer totals are asked with a value the
    // clerk gives.
    const char debit = m_pView ? m_pView->m_chDebitProcessor : '-';
    QString value;
    if ((credit == '^' || debit == '^' || debit == 'z') && TotalsValuePrompt(*this, value)) {
        RunInquiry(QuotedList({QStringLiteral("Ct"), value}), title);
        return;
    }
    if (m_pView) m_pView->m_bActivated = 1;
}

void CMainFrame::InstallRequestCommands() {
    // In remote mode the requests go to the card server through the spool
    // directory, with the frame's station, options and merchant.
    m_pApp->SetRemoteExchange([this](const QString& request, QString& answer, bool batch) {
        if (!m_bRemoteMode) return kSpoolExchangeFailed;
        SpoolExchange exchange;
        exchange.spoolDir = m_strSpoolDir;
        exchange.station = m_nRemoteStation;
        exchange.debug = m_bDebugMode;
        exchange.training = m_bTrainingMode;
        exchange.offline = m_bOfflineMode;
        exchange.multiMerchant = m_bMultiMerchant != 0;
        exchange.merchant = m_strMerchantNumber;
        exchange.status = [this](const QString& text) { SetStatusText(text); };
        const int result = ExchangeSpoolFiles(exchange, request, answer, batch);
        m_strSpoolDir = exchange.spoolDir;
        // The frame's commands judge the last answer, wherever it came from.
        if (result == 0) m_pApp->m_strLastAnswer = answer;
        return result;
    });
    SetCommand(31804, {[this] { OnCustomerList(); }, nullptr, nullptr});
    SetCommand(31805, {[this] { OnSendSD(); }, nullptr, nullptr});
    SetCommand(31797, {[this] { OnSubstationTest(); }, nullptr, nullptr});
    SetCommand(31798, {[this] { OnBatchTransmit(); }, nullptr, nullptr});
    SetCommand(31860, {[this] { OnSettlement(); }, nullptr, nullptr});
    SetCommand(31862, {[this] { OnOfflineGroup(); }, nullptr, nullptr});
    SetCommand(31863, {[this] { OnTransmitFollowUp(); }, nullptr, nullptr});
    SetCommand(31864, {[this] { OnDebitTotalsInquiry(); }, nullptr, nullptr});
    SetCommand(31866, {[this] { OnTotalsInquiry(); }, nullptr, nullptr});
}

}  // namespace nvx
