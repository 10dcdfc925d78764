// The demonstration copy set up for two merchants: the engine's settings
// file of each (merchant 1111 the demonstration's own, merchant 2222 the
// same with another store name on the receipt header), the merchant table
// with both, and multi-merchant mode on in the profile. Made before the
// program starts.
#pragma once
#include <QFile>
#include <QTest>

#include "app/profile.h"
#include "app/resources.h"
#include "mainwnd/main_frame.h"
#include "support/gui_test_support.h"

namespace testsupport {

inline const QString kFirstMerchant = QStringLiteral("1111");
inline const QString kSecondMerchant = QStringLiteral("2222");
inline const QString kSecondStore = QStringLiteral("SECOND SHOP");

// false with the reason in *why when a file could not be made.
inline bool MakeTwoMerchantCopy(const EngineWorkDir& demo, QString* why) {
    QFile set(demo.file(QStringLiteral("NORVALEX.SET")));
    if (!set.open(QIODevice::ReadOnly)) {
        *why = set.errorString();
        return false;
    }
    const QByteArray own = set.readAll();
    QByteArray second = own;
    second.replace("\"DEMO STORE\"", "\"" + kSecondStore.toLatin1() + "\"");
    if (second == own) {
        *why = QStringLiteral("the demonstration's store name is not where it was");
        return false;
    }
    for (const auto& [number, bytes] :
         {std::pair{kFirstMerchant, own}, std::pair{kSecondMerchant, second}}) {
        QFile out(demo.file(QStringLiteral("NORV%1.SET").arg(number)));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            *why = out.errorString();
            return false;
        }
    }
    if (!nvx::RegisterResourceModule(nvx::GetResourceModuleName(),
                                     QStringLiteral(NVX_RESOURCE_BUNDLE))) {
        *why = QStringLiteral("no resource bundle");
        return false;
    }
    nvx::SetRegistryKey(nvx::OwnString(14508));
    nvx::WriteProfileString(nvx::ResString(11630), nvx::ResString(11631), QStringLiteral("ON"));
    QFile table(demo.file(QStringLiteral("mrctable.gui")));
    const QByteArray data = nvx::WriteMerchantTable(
        {kFirstMerchant + "First", kSecondMerchant + "Second"}, nvx::XActionsMap());
    if (!table.open(QIODevice::WriteOnly) || table.write(data) != data.size()) {
        *why = table.errorString();
        return false;
    }
    return true;
}

}  // namespace testsupport
