/*
 * Keeps the registered bundles by name and serves their texts, files and bitmaps. Registering
 * mounts the bundle file under its own root in Qt's resource tree, joins the files of each table
 * folder into one source and parses them into a module kept in memory. Other files and bitmaps are
 * not kept: each call reads them from the mounted tree. Unregistering destroys the module, so
 * pointers got from FindResourceModule end with it, also when the same name is registered again.
 */
#include "app/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPixmap>
#include <QResource>
#include <map>

namespace nvx {

namespace {

std::map<QString, std::unique_ptr<ResourceModule>>& Modules() {
    // Each module sits behind its own pointer, so one handed out stays valid while other bundles
    // come and go.
    static std::map<QString, std::unique_ptr<ResourceModule>> modules;
    return modules;
}

// Registering and unregistering must pass Qt the same root. It has no colon here; the code that
// opens files under it puts ":" in front.
QString MapRoot(const QString& moduleName) { return QStringLiteral("/nvx/") + moduleName; }

QString ReadResourceFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// All files of one kind's folder, in name order.
QString ReadKind(const QString& root, const QString& kind) {
    QDir dir(":" + root + "/" + kind);
    QString all;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        all += ReadResourceFile(dir.filePath(name));
        // Keeps the last line of one file from running into the first line of the next. The joined
        // text is parsed as one table, so an index table split over files may have only one "-1"
        // at the start and one "-2" at the end.
        all += '\n';
    }
    return all;
}

// The text of a quoted value with its escapes resolved; false when the
// line does not hold one whole quoted value.
bool Unquote(const QString& s, QString& out) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
    out.clear();
    for (qsizetype i = 1; i + 1 < s.size(); ++i) {
        QChar c = s.at(i);
        if (c == '"') return false;
        if (c != '\\') {
            out.append(c);
            continue;
        }
        // A backslash right before the closing quote would escape that quote and leave the value
        // open, as in "ab\", so the line is refused.
        if (i + 2 >= s.size()) return false;
        QChar e = s.at(++i);
        if (e == 'n')
            out.append('\n');
        else if (e == 't')
            out.append('\t');
        else if (e == 'r')
            out.append('\r');
        else if (e == '"' || e == '\\')
            out.append(e);
        else
            return false;
    }
    return true;
}

// A message's lines each end with CR LF, as message-table texts do; an
// empty message is one empty line.
QString MessageFromText(const QString& text) {
    QString out;
    // The sources write only \n, so "a\nb" becomes "a\r\nb\r\n". GetFirstLine and FillListBox drop
    // the character before each line feed and rely on this carriage return.
    for (const QString& line : text.split('\n')) out += line + "\r\n";
    return out;
}

}  // namespace

QString GetResourceModuleName() { return QStringLiteral("norvalex.rcc"); }
QString GetMultiModuleName() { return QStringLiteral("nvxmult.rcc"); }
QString GetSetupModuleName() { return QStringLiteral("nxsetup.rcc"); }

QString DefaultBundlePath(const QString& moduleName) {
    // Needs the application object, from which Qt learns the program's directory.
    return QCoreApplication::applicationDirPath() + "/" + moduleName;
}

bool ParseTextTable(const QString& source, QHash<int, QString>& out, QString* error) {
    int lineNo = 0;
    for (const QString& raw : source.split('\n')) {
        ++lineNo;
        QString line = raw;
        if (line.endsWith('\r')) line.chop(1);
        QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith('#')) continue;
        qsizetype blank = t.indexOf(' ');
        bool ok = false;
        int id = blank > 0 ? t.left(blank).toInt(&ok) : 0;
        QString text;
        // The id ends at the first blank and the rest must be one quoted text. An id already in
        // the table is an error too, even from another file of the folder. Parsing stops here,
        // with the entries read so far left in the table.
        if (!ok || !Unquote(t.mid(blank + 1).trimmed(), text) || out.contains(id)) {
            if (error) *error = QStringLiteral("line %1: %2").arg(lineNo).arg(t);
            return false;
        }
        out.insert(id, text);
    }
    return true;
}

HelpTable ParseHelpTable(const QString& source) {
    HelpTable table;
    bool first = true;
    for (const QString& raw : source.split('\n')) {
        QString t = raw.trimmed();
        if (t.isEmpty() || t.startsWith('#')) continue;
        QStringList parts = t.split(' ', Qt::SkipEmptyParts);
        if (first) {
            first = false;
            // A table that does not begin with the marker is no table.
            if (parts.size() != 1 || parts[0] != "-1") return table;
            table.valid = true;
            continue;
        }
        if (parts.size() == 1 && parts[0] == "-2") break;
        // Lines without exactly three parts are skipped. "3100 27001 17001" gives key 3100, long
        // help 27001 and short text 17001; a part that is no number reads as 0.
        if (parts.size() != 3) continue;
        HelpRecord r{parts[0].toInt(), parts[1].toInt(), parts[2].toInt()};
        table.records.append(r);
    }
    return table;
}

bool RegisterResourceModule(const QString& moduleName, const QString& path) {
    // The old bundle of this name goes first, so if the new file cannot be registered, the name
    // has no bundle at all.
    UnregisterResourceModule(moduleName);
    const QString root = MapRoot(moduleName);
    if (!QResource::registerResource(path, root)) return false;
    auto m = std::make_unique<ResourceModule>();
    m->name = moduleName;
    m->path = path;
    // A bad line does not stop the registration; the table then holds the texts before it.
    ParseTextTable(ReadKind(root, "strings"), m->strings);
    QHash<int, QString> messages;
    ParseTextTable(ReadKind(root, "messages"), messages);
    for (auto it = messages.cbegin(); it != messages.cend(); ++it)
        m->messages.insert(it.key(), MessageFromText(it.value()));
    m->table9000 = ParseHelpTable(ReadKind(root, "help9000"));
    m->table9001 = ParseHelpTable(ReadKind(root, "help9001"));
    // Entered last, so that a module found by name has all its tables read.
    Modules()[moduleName] = std::move(m);
    return true;
}

void UnregisterResourceModule(const QString& moduleName) {
    auto it = Modules().find(moduleName);
    if (it == Modules().end()) return;
    // Qt needs the path and root given at registration. The path lives in the module, so this must
    // come before the erase.
    QResource::unregisterResource(it->second->path, MapRoot(moduleName));
    Modules().erase(it);
}

const ResourceModule* FindResourceModule(const QString& moduleName) {
    auto it = Modules().find(moduleName);
    return it == Modules().end() ? nullptr : it->second.get();
}

QString ResString(int id) {
    const ResourceModule* m = FindResourceModule(GetResourceModuleName());
    return m ? m->strings.value(id) : QString();
}

QString BundleFilePath(const QString& kind, const QString& name) {
    const ResourceModule* m = FindResourceModule(GetResourceModuleName());
    if (!m) return QString();
    // The path is built without a look at whether the file exists; callers find that out on
    // opening it.
    return ":" + MapRoot(m->name) + "/" + kind + "/" + name;
}

QByteArray ReadBundleFile(const QString& kind, const QString& name) {
    const QString path = BundleFilePath(kind, name);
    if (path.isEmpty()) return QByteArray();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

QPixmap LoadBitmapResource(int id) {
    // The .png wins when the bundle has both.
    for (const char* ext : {".png", ".xpm"}) {
        const QString path = BundleFilePath(QStringLiteral("bitmaps"), QString::number(id) + ext);
        if (!path.isEmpty() && QFile::exists(path)) return QPixmap(path);
    }
    return QPixmap();
}

}  // namespace nvx
