// norvalex: the graphical program. Its arguments form the command line
// (a command-log name, then switches such as "-D -E/srv/shop").
#include <QApplication>

#include "app/nvxgui32_app.h"
#include "app/resources.h"
#include "mainwnd/doc_template.h"

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    QApplication::setApplicationName(nvx::OwnString(57344));
    nvx::CNVXgui32App app;
    nvx::NvxDocTemplate document(&app);
    app.SetStartupHost(&document);
    const QString commandLine = QCoreApplication::arguments().mid(1).join(' ');
    if (!app.InitInstance(commandLine)) {
        app.ExitInstance();
        return 0;
    }
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
