// Helpers of the graphical program's tests: the built resource bundle, a
// fresh engine working directory, recorded message boxes.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "app/line_fields.h"
#include "app/message_box.h"
#include "app/resources.h"

namespace testsupport {

#ifdef NVX_TEST_OUTPUT_DIR
// A file of the suite's output folder (screenshots, printed PDFs), the
// folder made first.
inline QString OutputFile(const QString& name) {
    QDir().mkpath(QStringLiteral(NVX_TEST_OUTPUT_DIR));
    return QStringLiteral(NVX_TEST_OUTPUT_DIR) + "/" + name;
}
#endif

// Registers the bundle built beside the program for the life of the object.
class BundleRegistered {
  public:
    BundleRegistered() {
        ok = nvx::RegisterResourceModule(nvx::GetResourceModuleName(),
                                         QStringLiteral(NVX_RESOURCE_BUNDLE));
    }
    ~BundleRegistered() { nvx::UnregisterResourceModule(nvx::GetResourceModuleName()); }
    bool ok = false;
};

// Records every message box and answers it as told.
class RecordedBoxes {
  public:
    explicit RecordedBoxes(int answer = nvx::BoxOk) {
        previous_ = nvx::SetMessageBoxHandler([this, answer](const nvx::MessageBoxRequest& r) {
            boxes.append(r);
            return answer;
        });
    }
    ~RecordedBoxes() { nvx::SetMessageBoxHandler(previous_); }
    QStringList Texts() const {
        QStringList t;
        for (const auto& b : boxes) t.append(b.text);
        return t;
    }
    QList<nvx::MessageBoxRequest> boxes;

  private:
    nvx::MessageBoxHandler previous_;
};

// Line n (1-based) of a settings file replaced, the file kept in CR LF.
inline bool ReplaceSettingsLine(const QString& path, int n, const QString& line) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
    f.close();
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (n < 1 || n > lines.size()) return false;
    lines[n - 1] = line;
    QByteArray out;
    for (QString l : lines) {
        if (l.endsWith('\r')) l.chop(1);
        out += l.toLatin1() + "\r\n";
    }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(out) == out.size();
}

// The merchant line of a settings file (its line 2) with the address check
// (its value 12) on or off, for a page that asks the address and ZIP code
// only of a merchant who checks addresses.
inline bool SetAddressCheck(const QString& setFile, bool on) {
    QFile f(setFile);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
    f.close();
    if (lines.size() < 2) return false;
    QString merchant = lines[1];
    if (merchant.endsWith('\r')) merchant.chop(1);
    merchant = nvx::SetQuotedField(merchant, 12, on ? QStringLiteral("Y") : QStringLiteral("N"));
    return !merchant.isEmpty() && ReplaceSettingsLine(setFile, 2, merchant);
}

inline bool CopyFolder(const QString& from, const QString& to) {
    QDir src(from);
    for (const QString& name : src.entryList(QDir::Files)) {
        QFile::remove(to + "/" + name);
        if (!QFile::copy(src.filePath(name), to + "/" + name)) return false;
    }
    return true;
}

// The folder with its folders, as the demonstration script copies demo/
// (the second merchant's data directory lies in it).
inline bool CopyFolderTree(const QString& from, const QString& to) {
    if (!CopyFolder(from, to)) return false;
    QDir src(from);
    for (const QString& name : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!QDir(to).mkpath(name) || !CopyFolderTree(src.filePath(name), to + "/" + name))
            return false;
    return true;
}

// A fresh working directory made of data/ and demo/, as the demonstration
// ships. Its path holds no "-", so it can follow -E on any engine.
class EngineWorkDir {
  public:
    EngineWorkDir() : dir_(QDir::tempPath() + "/nvxgui_XXXXXX") {
        ok = dir_.isValid() && CopyFolder(QStringLiteral(NVX_DATA_DIR), dir_.path()) &&
             CopyFolderTree(QStringLiteral(NVX_DEMO_DIR), dir_.path());
    }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + "/" + name; }
    bool ok = false;

  private:
    QTemporaryDir dir_;
};

// A fresh profile and runtime directory for the life of the process: the
// profile (QSettings) and the single-copy lock are filed under
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR, which the profile reads once, so the
// classes that use it run in a process of their own and make this first.
class FreshUserDirs {
  public:
    FreshUserDirs()
        : config_(QDir::tempPath() + "/nvxcfg_XXXXXX"),
          runtime_(QDir::tempPath() + "/nvxrun_XXXXXX") {
        QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        ok = config_.isValid() && runtime_.isValid();
    }
    QString config() const { return config_.path(); }
    QString runtime() const { return runtime_.path(); }
    bool ok = false;

  private:
    QTemporaryDir config_;
    QTemporaryDir runtime_;
};

// The demonstration's working directory as make run makes it: data/ and
// demo/, with the form definitions built from data/forms.
class DemoCopy : public EngineWorkDir {
  public:
    DemoCopy() {
        const QString built = QStringLiteral(NVX_BUILD_DATA_DIR) + "/guidbase.db";
        ok = ok && QFile::copy(built, file(QStringLiteral("guidbase.db")));
    }
};

// Answers the modal windows the program opens while a test waits: each one
// is recorded (its class, title and, for a message box, its text) and
// closed by the handler, which by default accepts a message box and rejects
// any other dialog.
class ModalCloser {
  public:
    struct Seen {
        QString className;
        QString title;
        QString text;
    };
    using Handler = std::function<void(QWidget* modal)>;

    explicit ModalCloser(Handler handler = nullptr) : handler_(std::move(handler)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    QStringList MessageTexts() const {
        QStringList t;
        for (const Seen& s : seen)
            if (s.className == QLatin1String("QMessageBox")) t.append(s.text);
        return t;
    }
    QList<Seen> seen;

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || busy_.contains(modal)) return;
        // A window is known while it lives: a later one may take its place.
        if (!std::any_of(known_.begin(), known_.end(),
                         [modal](const QPointer<QWidget>& k) { return k == modal; })) {
            known_.append(modal);
            Seen s{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                   QString()};
            if (auto* box = qobject_cast<QMessageBox*>(modal)) s.text = box->text();
            seen.append(s);
        }
        // The answer runs from the event loop, not from this timer: it may
        // open a further modal window (a refusal's message box), which this
        // timer must then be free to answer.
        busy_.append(modal);
        QPointer<QWidget> guard(modal);
        QTimer::singleShot(0, &timer_, [this, guard, modal] {
            if (guard) Answer(guard);
            busy_.removeAll(modal);
        });
    }
    void Answer(QWidget* modal) {
        if (handler_) {
            handler_(modal);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->accept();
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }

    Handler handler_;
    QTimer timer_;
    QList<QPointer<QWidget>> known_;
    QList<QWidget*> busy_;
};

}  // namespace testsupport
