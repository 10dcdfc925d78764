// The program's resources: the bundle norvalex.rcc (built from gui/resources/)
// that the program registers at start, and the program's own small string
// table compiled into it.
//
// A bundle holds one folder per kind of resource, so that one number can
// name different things in different kinds (string 12010 and message 12010
// are unrelated):
//   strings/    the string table: message boxes, labels, formats, file names
//   messages/   the message table: short texts and long help of keys
//   help9000/   index of controls, templates, commands and menus
//   help9001/   index of field tags, transaction codes and special keys
// Texts in the bundle are Unicode; the sources are written as
//   id "text with \n, \t, \" and \\ escapes"
// one per line, and the index tables as "key long-help-id short-text-id"
// lines between a first line "-1" and a last line "-2".
//
// Ids in code: ResString(n) / ResFormat(n, ...) for string-table texts,
// MessageId(n) for message ids and StringId(n) for string ids kept in tables;
// the resource checker of the build reads these uses and fails when the
// bundle lacks an id or a format's conversions do not match its arguments.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <memory>

#include "app/text_format.h"

namespace nvx {

// One record of an index table: key, long-help message id, short-text
// message id.
struct HelpRecord {
    int key = 0;
    int longHelp = 0;
    int shortText = 0;
};

struct HelpTable {
    bool valid = false;  // the table begins with the -1 marker
    QList<HelpRecord> records;
};

// The parsed contents of one registered bundle.
struct ResourceModule {
    QString name;
    QString path;
    QHash<int, QString> strings;
    QHash<int, QString> messages;  // lines joined with "\r\n", each ended by it
    HelpTable table9000;
    HelpTable table9001;
};

// Names by which the program asks for its bundles.
QString GetResourceModuleName();  // the program's own bundle
QString GetMultiModuleName();
QString GetSetupModuleName();

// The bundle's file beside the program.
QString DefaultBundlePath(const QString& moduleName);

// Registers the bundle file under the module name and reads its tables.
// false (and nothing registered) when the file cannot be registered.
bool RegisterResourceModule(const QString& moduleName, const QString& path);
void UnregisterResourceModule(const QString& moduleName);
// The registered module of that name, or null.
const ResourceModule* FindResourceModule(const QString& moduleName);

// Parsers of the bundle's sources, also used by the tests and the checker.
bool ParseTextTable(const QString& source, QHash<int, QString>& out, QString* error = nullptr);
HelpTable ParseHelpTable(const QString& source);

// A text of the string table of the program's bundle; empty when the bundle
// is not registered or lacks the id.
QString ResString(int id);
// The same used as a printf-style format with the arguments.
template <typename... Args>
QString ResFormat(int id, const Args&... args) {
    return FormatText(ResString(id), QList<FormatArg>{FormatArg(args)...});
}

// A file of one kind of the program's bundle ("dialogs", "5009.txt"): its
// path in the registered bundle (empty without one) and its bytes (empty
// when it is missing).
QString BundleFilePath(const QString& kind, const QString& name);
QByteArray ReadBundleFile(const QString& kind, const QString& name);
// A bitmap of the bundle (bitmaps/<id>.png or .xpm); a null pixmap when the
// bundle lacks it.
QPixmap LoadBitmapResource(int id);

// A text of the program's own string table (texts needed before, or
// without, the bundle: its load-failure message, the profile key, default
// file names).
QString OwnString(int id);
template <typename... Args>
QString OwnFormat(int id, const Args&... args) {
    return FormatText(OwnString(id), QList<FormatArg>{FormatArg(args)...});
}

// Mark literal ids that the code keeps in tables, so that the resource
// checker finds them: a string id, a string id used as a format with n
// arguments, a message id.
constexpr int StringId(int id) { return id; }
constexpr int FormatId(int id, int /*arguments*/) { return id; }
constexpr int MessageId(int id) { return id; }

}  // namespace nvx
