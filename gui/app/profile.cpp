/*
 * Settings are kept as text in a QSettings store, filed under the key given to SetRegistryKey and
 * own string 57344. That key must be set first: while it is empty, reads return the caller's
 * default and writes do nothing. Integers and lists are written through WriteProfileString, so its
 * handling of null values holds for list items too.
 */
#include "app/profile.h"

#include <QSettings>

#include "app/resources.h"

namespace nvx {

namespace {

QString& Key() {
    static QString key;
    return key;
}

// A section or entry name is taken as one level: a "/" or "\" in a name
// read from the bundle must not open a further group.
QString Level(const QString& name) {
    QString n = name;
    n.replace('/', '_');
    n.replace('\\', '_');
    return n;
}

// Section "A/B" with entry "C" gives "A_B/C": one group, one key.
QString Path(const QString& section, const QString& entry) {
    return Level(section) + "/" + Level(entry);
}

// QSettings cannot be copied; this return relies on C++17 building the object directly in the
// caller.
QSettings Profile() { return QSettings(Key(), OwnString(57344)); }

}  // namespace

void SetRegistryKey(const QString& key) { Key() = key; }
QString RegistryKey() { return Key(); }

QString GetProfileString(const QString& section, const QString& entry,
                         const QString& defaultValue) {
    if (Key().isEmpty()) return defaultValue;
    const QVariant v = Profile().value(Path(section, entry));
    return v.isValid() ? v.toString() : defaultValue;
}

int GetProfileInt(const QString& section, const QString& entry, int defaultValue) {
    if (Key().isEmpty()) return defaultValue;
    const QVariant v = Profile().value(Path(section, entry));
    if (!v.isValid()) return defaultValue;
    bool ok = false;
    // " 12 " reads as 12; text such as "12a", or a number too large for int, gives the default.
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

void WriteProfileString(const QString& section, const QString& entry, const QString& value) {
    if (Key().isEmpty()) return;
    QSettings s = Profile();
    // Only a null string removes the entry; an empty but non-null one is stored.
    if (value.isNull())
        s.remove(Path(section, entry));
    else
        s.setValue(Path(section, entry), value);
}

void WriteProfileInt(const QString& section, const QString& entry, int value) {
    WriteProfileString(section, entry, QString::number(value));
}

// Entries missing below the count are appended as null strings, so positions are kept. With two
// items already in the list and a count of 3, indexes 0 to 2 are read and 5 is returned.
int ReadProfileList(int sectionId, int countId, int entryId, QStringList& list) {
    const QString section = ResString(sectionId);
    if (countId != 0) {
        const int count = GetProfileInt(section, ResString(countId), 0);
        if (count == 0) return 0;
        const QString format = ResString(entryId);
        for (int i = 0; i < count; ++i)
            list.append(GetProfileString(section, FormatText(format, {FormatArg(i)})));
    } else {
        list.append(GetProfileString(section, ResString(entryId)));
    }
    return static_cast<int>(list.size());
}

void WriteProfileList(int sectionId, int countId, int entryId, const QStringList& list) {
    const QString section = ResString(sectionId);
    if (countId != 0) {
        const QString format = ResString(entryId);
        for (int i = 0; i < list.size(); ++i)
            WriteProfileString(section, FormatText(format, {FormatArg(i)}), list[i]);
        // A shorter list leaves the old higher-numbered entries stored; this count keeps
        // ReadProfileList from reaching them.
        WriteProfileInt(section, ResString(countId), static_cast<int>(list.size()));
    } else if (!list.isEmpty()) {
        // Only the first item is kept here, and an empty list leaves the stored entry unchanged.
        WriteProfileString(section, ResString(entryId), list.first());
    }
}

// The match is exact, so "on" or a missing entry's null string counts as off.
bool IsProfileSwitchOn(const QString& value) { return value == QLatin1String("ON"); }

QString ProfileSwitchText(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

}  // namespace nvx
