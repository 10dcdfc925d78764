// Start-up and shut-down of norvalex. Start-up runs in a fixed order and
// every failure ends the program with its own message; nothing is left
// half-started: the main window is shown only after the engine took its
// initialisation, the merchants were checked and the forms were built.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#include "app/debug_file.h"
#include "app/dialog_base.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/program_files.h"
#include "app/resources.h"

namespace nvx {

QString CNVXgui32App::BundlePath() const {
    return m_strBundlePath.isEmpty() ? DefaultBundlePath(GetResourceModuleName()) : m_strBundlePath;
}

int CNVXgui32App::LoadResourceLibrary() {
    if (m_bResourceLoaded) return 1;
    if (!RegisterResourceModule(GetResourceModuleName(), BundlePath())) return 0;
    m_bResourceLoaded = true;
    return 1;
}

QString CNVXgui32App::SingleInstanceLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + "/" + OwnString(57344) + ".lock";
}

// The settings file must exist and must not be held exclusively by another
// program (the setup program writing it); it is opened as the engine will
// open it, for reading and writing, and closed again.
bool CNVXgui32App::OpenSettingsFile() {
    const QByteArray path = QFile::encodeName(m_strSetFile);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            ShowMessageBox(ResFormat(14707, m_strSetFile), BoxIcon::Exclamation);
        return false;
    }
    const bool shared = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    const int lockError = errno;
    if (shared) ::flock(fd, LOCK_UN);
    ::close(fd);
    if (!shared) {
        if (lockError == EWOULDBLOCK)
            ShowMessageBox(QStringLiteral("CFileException::sharingViolation"),
                           BoxIcon::Exclamation);
        return false;
    }
    return true;
}

bool CNVXgui32App::InitInstance(const QString& commandLine) {
    m_bStarting = true;
    struct Started {
        bool& flag;
        ~Started() { flag = false; }
    } started{m_bStarting};
    // The bundle: without it there are no texts to speak with but the
    // program's own.
    if (!LoadResourceLibrary()) {
        ShowMessageBox(OwnFormat(16000, GetResourceModuleName()), BoxIcon::Error);
        return false;
    }

    // One copy at a time: the lock is held until exit; its existence alone
    // keeps a second copy out.
    const QString title = OwnString(57344);
    auto lock = std::make_unique<QLockFile>(SingleInstanceLockPath());
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        ShowMessageBox(ResString(14406), BoxIcon::Error, BoxButtons::Ok, title);
        return false;
    }
    m_hSingleInstance = std::move(lock);

    SetRegistryKey(OwnString(14508));
    if (!m_pHost || !m_pHost->CheckStartupPassword()) return false;

    QString setName;
    if (!commandLine.trimmed().isEmpty()) setName = ParseCommandLine(commandLine.trimmed());
    KeyRouter::Install();

    if (!m_pHost->OpenDocument()) return false;
    SetFrameState(m_pHost->Frame());
    if (!m_pHost->CreateSplash()) return false;

    // The working directory: switch E, else the directory the program
    // started in, which the engine must then be told.
    if (m_strWorkDir.isEmpty()) {
        QString start = m_pHost->StartDirectory();
        if (start.size() > 1 && start.endsWith('/')) start.chop(1);
        if (!m_strSwitches.isEmpty() && !m_strSwitches.endsWith(' ')) m_strSwitches += ' ';
        m_strSwitches += "-E " + start;
        m_strWorkDir = start;
    }
    if (!m_strWorkDir.isEmpty() && !m_strWorkDir.endsWith('/')) m_strWorkDir += '/';
    m_strSetFile = m_strWorkDir + (setName.isEmpty() ? OwnString(15302) : setName);

    if (m_bGuiDebug) {
        QString start = m_pHost->StartDirectory();
        if (!start.endsWith('/')) start += '/';
        GetNVXDebugFile()->SetPath(start + kDebugFileName);
    } else {
        GetNVXDebugFile()->ClearPath();
    }

    FrameState* frame = Frame();
    if (!frame->IsRemoteMode()) {
        if (!OpenSettingsFile()) return false;
        QString unused;
        ProcessRequest(QString(), unused, 0, false, false, true);
        if (!m_bEngineReady) return false;
    }

    if (frame->IsMultiMerchant()) {
        if (!m_pHost->ValidateMerchants()) {
            ShowMessageBox(ResString(14711), BoxIcon::Exclamation);
            WriteProfileString(ResString(11640), ResString(11631), ProfileSwitchText(false));
            WriteProfileString(ResString(11630), ResString(11631), ProfileSwitchText(false));
            return false;
        }
        SelectEngineMerchant();
    }

    if (!QuerySetupValues()) {
        if (frame->IsRemoteMode() &&
            ShowMessageBox(ResString(14668), BoxIcon::Exclamation, BoxButtons::YesNo) == BoxYes)
            WriteProfileString(ResString(11640), ResString(11644), ProfileSwitchText(false));
        return false;
    }
    if (!frame->IsRemoteMode()) frame->SetStatusText(ResString(12124));

    m_bStarting = false;
    m_pHost->ShowMainWindow();
    m_pHost->DestroySplash();
    m_pHost->ShowTipOfTheDay(true);
    m_pHost->PostSelectFirstTab();
    StartVaskoServer();
    return true;
}

int CNVXgui32App::ExitInstance() {
    StopVaskoServer();
    if (m_bResourceLoaded) {
        UnregisterResourceModule(GetResourceModuleName());
        m_bResourceLoaded = false;
    }
    m_hSingleInstance.reset();
    DeleteNVXDebugFile();
    return 0;
}

}  // namespace nvx
