// The application's profile: the settings the program keeps between runs
// under the key ZUVOZO20 (the program's own string 14508), in one file per
// user (QSettings of that organisation and the application title, string
// 57344). Sections and entries are named by resource strings; a section
// is a group, an entry a key in it. Reading never fails: a missing entry
// gives the default.
//
// The profile is what the registry profile was to the original program:
// the frame's options, the merchant and clerk lists, the passwords, the
// tip-of-the-day state.
#pragma once
#include <QString>
#include <QStringList>

namespace nvx {

// The profile key (organisation) and application name the profile is
// filed under; empty until SetRegistryKey.
void SetRegistryKey(const QString& key);
QString RegistryKey();

QString GetProfileString(const QString& section, const QString& entry,
                         const QString& defaultValue = QString());
int GetProfileInt(const QString& section, const QString& entry, int defaultValue);
// A null value removes the entry.
void WriteProfileString(const QString& section, const QString& entry, const QString& value);
void WriteProfileInt(const QString& section, const QString& entry, int value);

// Lists kept as a count entry and entries named by a format with the index
// from 0 ("Clerk%d"), all three given by string id. Without a count entry
// (countId 0) the list is the single entry named by entryId.
// ReadProfileList appends to the list and returns its size afterwards, or 0
// when the count entry reads 0.
int ReadProfileList(int sectionId, int countId, int entryId, QStringList& list);
void WriteProfileList(int sectionId, int countId, int entryId, const QStringList& list);

// Switches kept as "ON" and "OFF".
bool IsProfileSwitchOn(const QString& value);
QString ProfileSwitchText(bool on);

}  // namespace nvx
