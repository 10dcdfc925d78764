// The program's own string table: the texts it needs before its bundle is
// registered, or when the bundle cannot be registered at all. One entry a
// line, so that the resource checker can read the table.
#include <QHash>
#include <QString>

#include "app/resources.h"

namespace nvx {

namespace {

struct OwnEntry {
    int id;
    const char* text;
};

constexpr OwnEntry kOwnStrings[] = {
    {10, "Norvalex"},         {14508, "ZUVOZO20"},
    {15300, "norvale"},       {15301, "nortrai"},
    {15302, "NORVALEX.SET"},  {15303, "NORVALEX.DBG"},
    {15304, "NXRPT%03d.TXT"}, {15313, "norvalex.ins"},
    {15314, "nxtraing.ins"},  {16000, "Unable to load resource file %s. "},
    {57344, "Norvalex"},
};

}  // namespace

QString OwnString(int id) {
    for (const OwnEntry& e : kOwnStrings)
        if (e.id == id) return QString::fromLatin1(e.text);
    return QString();
}

}  // namespace nvx
