#include "app/nvxgui32_app.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/engine_text.h"
#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "nvxdll32.h"

namespace nvx {

namespace {

CNVXgui32App*& CurrentApp() {
    static CNVXgui32App* app = nullptr;
    return app;
}

constexpr int kPumpMilliseconds = 100;
constexpr int kMaxAnswerLength = 65535;

// The wait cursor for the length of a request, where there is a screen.
class WaitCursor {
  public:
    WaitCursor() : shown_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (shown_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }

  private:
    bool shown_;
};

QString QuotedLine(const QString& a, const QString& b) { return "\"" + a + "\",\"" + b + "\""; }

// The option requests, in the order they go out: the code's string id, the
// message shown when the engine refuses the request, and the value sent for
// an option that is on and one that is off.
struct OptionRequest {
    int codeString;
    int failureString;
    const char* on;
    const char* off;
};
constexpr OptionRequest kOptionRequests[3] = {
    {StringId(11332), StringId(14403), "2", "0"},
    {StringId(11333), StringId(14404), "Y", "N"},
    {StringId(11334), StringId(14405), "Y", "N"},
};

}  // namespace

CNVXgui32App* NvxApp() { return CurrentApp(); }

CNVXgui32App::CNVXgui32App() { CurrentApp() = this; }

CNVXgui32App::~CNVXgui32App() {
    if (CurrentApp() == this) CurrentApp() = nullptr;
}

int CNVXgui32App::StatusTrampoline(const char* text) {
    CNVXgui32App* app = CurrentApp();
    if (app && app->m_statusHandler)
        app->m_statusHandler(FromEngineText(text, text ? std::strlen(text) : 0));
    return 0;
}

int CNVXgui32App::CallEngine(const QString& request, QString& text, int answerLength,
                             bool withCallback) {
    const std::string line = ToEngineText(request);
    const int capacity = std::clamp(answerLength, 0, kMaxAnswerLength);
    // A run of blanks of the asked length and a terminating zero: the engine
    // writes at most capacity - 1 characters and ends the text itself.
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, ' ');
    buffer.back() = '\0';
    EngineRequest record{};
    record.requestLength = static_cast<uint16_t>(std::min<size_t>(line.size(), 65535));
    record.request = line.c_str();
    record.answerCapacity = static_cast<uint16_t>(capacity);
    record.answerBuffer = buffer.data();
    record.notifyMode = 0;
    record.notifyTarget =
        withCallback ? reinterpret_cast<void*>(&CNVXgui32App::StatusTrampoline) : nullptr;
    const int result = D32NXProcess(&record);
    text = FromEngineText(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return result;
}

int CNVXgui32App::ProcessRequest(const QString& request, QString& answer, int answerLength,
                                 bool statusDisplay, bool batch, bool optionsOnly) {
    // The engine takes one request at a time; a handler that runs while this
    // one waits must not get blanks that look like an answer.
    if (m_bRequestRunning) return kRequestBusy;
    m_bRequestRunning = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{m_bRequestRunning};
    WaitCursor wait;
    FrameState* frame = Frame();

    if (frame->IsRemoteMode()) {
        if (!m_remoteExchange) return kRemoteExchangeFailed;
        return m_remoteExchange(request, answer, batch);
    }

    // Once the main window is up, the user's messages get their 100 ms before
    // the engine takes the thread; while the program starts, the messages
    // already waiting are let through and the request goes at once, so the
    // start-up's dozens of requests do not each wait 100 ms for nothing.
    if (m_bStarting) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    } else {
        PumpMessages(kPumpMilliseconds);
    }

    if (!m_bEngineReady) {
        QString initAnswer;
        int result = CallEngine(QuotedLine(ResString(11331), m_strSwitches.trimmed()), initAnswer,
                                kOwnAnswerLength, true);
        if (result != 0) {
            ShowMessageBox(ResString(14402), BoxIcon::Exclamation);
            return result;
        }
        m_bEngineReady = 1;
    }

    const int current[3] = {frame->DebugOption(), frame->TrainingOption(), frame->OfflineOption()};
    for (int i = 0; i < 3; ++i) {
        if (current[i] == m_lastSentOption[i]) continue;
        m_lastSentOption[i] = current[i];
        const OptionRequest& o = kOptionRequests[i];
        QString optionAnswer;
        int result = CallEngine(QuotedLine(ResString(o.codeString),
                                           QString::fromLatin1(current[i] == 1 ? o.on : o.off)),
                                optionAnswer, kOwnAnswerLength, false);
        if (i == 2) m_strLastAnswer = optionAnswer;
        if (result != 0) {
            ShowMessageBox(ResString(o.failureString), BoxIcon::Exclamation);
            return result;
        }
    }
    if (optionsOnly) return 0;

    QString text;
    int result = CallEngine(request, text, answerLength, statusDisplay);
    m_strLastAnswer = text;
    if (result != 0) return result;
    answer = text;
    return 0;
}

QString CNVXgui32App::GetEngineVersion() {
    FrameState* frame = Frame();
    const bool remote = frame->IsRemoteMode();
    QString& cache = remote ? m_strRemoteEngineVersion : m_strEngineVersion;
    if (!cache.isEmpty()) return cache;
    frame->SetStatusPane(ResString(12120));
    QString answer;
    if (ProcessRequest(QuotedLine(QStringLiteral("UI"), QStringLiteral("0")), answer,
                       kOwnAnswerLength, false, false, false) != 0) {
        if (!remote) ShowMessageBox(ResString(12121));
        frame->SetStatusPane(ResString(11842));
        return QString();
    }
    answer = answer.trimmed();
    frame->SetStatusPane(ResString(11842));
    if (answer.isEmpty() || !answer.startsWith('Y')) return QString();
    QString version = answer.mid(1);
    if (version.isEmpty()) return QString();
    cache = version;
    return version;
}

int CNVXgui32App::SelectEngineMerchant() {
    FrameState* frame = Frame();
    if (!frame->IsMultiMerchant()) return 1;
    const QString merchant = frame->CurrentMerchant();
    // A number of control characters is the list's end marker standing in
    // for a merchant: the program has none of its own, the engine is still
    // on its own settings, and there is no number the clerk could read.
    if (std::any_of(merchant.begin(), merchant.end(),
                    [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; })) {
        frame->SetMultiMerchant(false);
        return 0;
    }
    QString answer;
    int result = ProcessRequest(QuotedLine(ResString(11326), merchant), answer, kOwnAnswerLength,
                                false, false, false);
    answer = answer.trimmed();
    if (result == 0 && answer.size() > 1 && answer.startsWith('Y')) {
        QString name = answer.mid(1).trimmed();
        if (!name.isEmpty()) {
            frame->SetCurrentMerchantName(name);
            frame->SetFirstMerchantEntry(merchant + name);
        }
        return 1;
    }
    ShowMessageBox(ResFormat(12122, merchant), BoxIcon::Exclamation);
    frame->SetMultiMerchant(false);
    return 0;
}

int CNVXgui32App::EnsureEngineReady() {
    FrameState* frame = Frame();
    if (frame->IsRemoteMode() || m_bEngineReady) return 1;
    QFile settings(m_strSetFile);
    if (!settings.open(QIODevice::ReadOnly)) {
        int answer = ShowMessageBox(ResFormat(14706, m_strSetFile), BoxIcon::Exclamation,
                                    BoxButtons::OkCancel);
        if (answer == BoxCancel) {
            frame->SetRemoteMode(true);
            frame->UpdateModeIndicator();
            return 1;
        }
        return 0;
    }
    settings.close();
    QString unused;
    ProcessRequest(QString(), unused, 0, false, false, true);
    if (!m_bEngineReady) return 0;
    frame->SetStatusText(ResString(12124));
    return 1;
}

}  // namespace nvx
