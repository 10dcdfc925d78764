// Helpers of the graphical program's tests: the built resource bundle, a
// fresh engine working directory, recorded message boxes.
#pragma once
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include "app/message_box.h"
#include "app/resources.h"

namespace testsupport {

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

inline bool CopyFolder(const QString& from, const QString& to) {
    QDir src(from);
    for (const QString& name : src.entryList(QDir::Files)) {
        QFile::remove(to + "/" + name);
        if (!QFile::copy(src.filePath(name), to + "/" + name)) return false;
    }
    return true;
}

// A fresh working directory made of data/ and demo/, as the demonstration
// ships. Its path holds no "-", so it can follow -E on any engine.
class EngineWorkDir {
  public:
    EngineWorkDir() : dir_(QDir::tempPath() + "/nvxgui_XXXXXX") {
        ok = dir_.isValid() && CopyFolder(QStringLiteral(NVX_DATA_DIR), dir_.path()) &&
             CopyFolder(QStringLiteral(NVX_DEMO_DIR), dir_.path());
    }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + "/" + name; }
    bool ok = false;

  private:
    QTemporaryDir dir_;
};

}  // namespace testsupport
