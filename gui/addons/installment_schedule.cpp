// The view's installment schedule: path, load and store.
#include "addons/installment_schedule.h"

#include <fcntl.h>

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "addons/installment_file.h"
#include "app/file_utils.h"
#include "app/message_box.h"
#include "app/resources.h"

namespace nvx {

InstallmentSchedule* InstallmentSchedule::Of(QWidget* view, QTreeWidget* list) {
    if (!view) return nullptr;
    if (auto* s = view->findChild<InstallmentSchedule*>(QString(), Qt::FindDirectChildrenOnly))
        return s;
    return new InstallmentSchedule(view, list);
}

InstallmentSchedule::InstallmentSchedule(QObject* owner, QTreeWidget* list)
    : QObject(owner), m_listInstallments(list) {
    if (!list) return;
    // Every change of the list (a plan added, saved, deleted, or charged)
    // is stored as soon as the change is done: the day's plans survive a
    // crash. A row replaced in place makes several signals; one store
    // after them all writes the list as it then is.
    auto changed = [this] {
        if (m_bStorePending) return;
        m_bStorePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bStorePending = false;
                ResetInstallmentPanel(false, m_nDateFormat);
            },
            Qt::QueuedConnection);
    };
    QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::dataChanged, this, changed);
}

bool InstallmentSchedule::OpenInstallmentSchedule(const QString& startDir, bool training,
                                                  bool multiMerchant, const QString& merchant,
                                                  int dateFormat) {
    m_strInstallmentFile = startDir + "/" + InstallmentFileName(training, multiMerchant, merchant);
    m_bLoaded = false;
    if (m_listInstallments) m_listInstallments->clear();
    // A link planted under the schedule's name is refused, never followed.
    QFile f(m_strInstallmentFile);
    if (!OpenOwnerOnly(f, QIODevice::ReadWrite)) {
        ShowMessageBox(ResFormat(13021, m_strInstallmentFile), BoxIcon::Exclamation);
        return false;
    }
    const QByteArray data = f.readAll();
    f.close();
    FillScheduleList(m_listInstallments, LoadInstallmentRows(data, dateFormat));
    m_nDateFormat = dateFormat;
    m_bLoaded = true;
    m_stored = SaveInstallmentRows(ReadScheduleList(m_listInstallments), m_nDateFormat);
    return true;
}

bool InstallmentSchedule::ResetInstallmentPanel(bool setDateFormat, int dateFormat) {
    if (!m_bLoaded || m_strInstallmentFile.isEmpty()) return false;
    const QByteArray data =
        SaveInstallmentRows(ReadScheduleList(m_listInstallments), m_nDateFormat);
    // A schedule that is in the file as it stands is not written again.
    const bool written = data == m_stored || WriteFileReplacing(m_strInstallmentFile, data);
    if (written) m_stored = data;
    if (!written) ShowMessageBox(ResFormat(13021, m_strInstallmentFile), BoxIcon::Exclamation);
    if (setDateFormat) m_nDateFormat = dateFormat;
    return written;
}

namespace {

// The plans of a schedule file as its lines, or nothing when it cannot be
// read (a missing file holds none).
std::optional<QList<QByteArray>> SchedulePlans(const QString& path) {
    QList<QByteArray> plans;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return plans;
    QFile f;
    if (!OpenRegularQFile(f, path, O_RDONLY)) return std::nullopt;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    // A file too short for a plan holds none, as the reader of the list
    // takes it.
    if (LoadInstallmentRows(data, 0).isEmpty()) return plans;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (!line.trimmed().isEmpty()) plans.append(line);
    }
    return plans;
}

}  // namespace

bool ScheduleHoldsPlans(const QString& path) {
    const auto plans = SchedulePlans(path);
    return plans && !plans->isEmpty();
}

int MoveSchedulePlans(const QString& from, const QString& to) {
    const auto moving = SchedulePlans(from);
    const auto there = SchedulePlans(to);
    if (!moving || !there) {
        ShowMessageBox(ResFormat(13021, moving ? to : from), BoxIcon::Exclamation);
        return -1;
    }
    if (moving->isEmpty()) return 0;
    QByteArray out;
    for (const QByteArray& line : *there) out += line + "\r\n";
    for (const QByteArray& line : *moving)
        if (!there->contains(line)) out += line + "\r\n";
    if (!WriteFileReplacing(to, out)) {
        ShowMessageBox(ResFormat(13021, to), BoxIcon::Exclamation);
        return -1;
    }
    if (!WriteFileReplacing(from, QByteArray())) {
        ShowMessageBox(ResFormat(13021, from), BoxIcon::Exclamation);
        return -1;
    }
    return int(moving->size());
}

QString BuildVatRateChoices(const QStringList& rates, int amountMode) {
    QString out;
    for (QString rate : rates) {
        if (amountMode == 1 || amountMode == 3) {
            const qsizetype dot = rate.indexOf('.');
            if (dot >= 0) rate[dot] = ',';
        }
        out += rate + '\n';
    }
    return out;
}

}  // namespace nvx
