// nvxforms --sources DIR --database FILE [--record-file FILE] [--screen-table FILE]
// Reads the form sources of DIR and writes the form-definition database
// and, when asked, the engine's record file and screen table made from the
// same sources. Exit status 0 on success; each fault of the sources is
// printed with its file and line.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "forms/form_sources.h"

namespace {

bool WriteText(const QString& path, const QString& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(text.toLatin1()) == text.size();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: nvxforms --sources DIR --database FILE [--record-file FILE] "
                 "[--screen-table FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString sources, database, recordFile, screenTable;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size()) return Usage();
        if (a == "--sources")
            sources = args[++i];
        else if (a == "--database")
            database = args[++i];
        else if (a == "--record-file")
            recordFile = args[++i];
        else if (a == "--screen-table")
            screenTable = args[++i];
        else
            return Usage();
    }
    if (sources.isEmpty() || database.isEmpty()) return Usage();

    nvx::FormSources forms;
    if (!nvx::ReadFormSources(sources, forms)) {
        for (const QString& e : forms.errors)
            std::fprintf(stderr, "nvxforms: %s\n", qUtf8Printable(e));
        return 1;
    }
    QString error;
    if (!nvx::WriteFormDatabase(forms, database, &error)) {
        std::fprintf(stderr, "nvxforms: %s: %s\n", qUtf8Printable(database), qUtf8Printable(error));
        return 1;
    }
    if (!recordFile.isEmpty() && !WriteText(recordFile, nvx::EngineRecordFileText(forms))) {
        std::fprintf(stderr, "nvxforms: cannot write %s\n", qUtf8Printable(recordFile));
        return 1;
    }
    if (!screenTable.isEmpty() && !WriteText(screenTable, nvx::EngineScreenTableText(forms))) {
        std::fprintf(stderr, "nvxforms: cannot write %s\n", qUtf8Printable(screenTable));
        return 1;
    }
    return 0;
}
