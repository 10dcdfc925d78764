// The help side of the main window: the two options that switch tool tips
// and context help, the help file, the about box, and the field help the
// view opens for the field that holds the focus.
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resources.h"
#include "app/tool_tips.h"
#include "app/view_link.h"
#include "dialogs/about_box.h"
#include "dialogs/field_help.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

constexpr int kComboEditId = 1001;
constexpr int kFirstFieldId = 3200;
constexpr int kLastFieldId = 4199;

const QString& HelpFileName() {
    static const QString name = QStringLiteral("GUI32HLP.HLP");
    return name;
}

// The application's working directory, ending with "/".
QString WorkDirectory() {
    CNVXgui32App* app = NvxApp();
    QString dir = app && !app->m_strWorkDir.isEmpty() ? app->m_strWorkDir : QDir::currentPath();
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

// Opening succeeds only for a file that is there and that the desktop took:
// asking the desktop about a missing file would report success for an
// opener that merely started.
bool OpenIn(const QString& directory) {
    const QString path = QDir(directory).filePath(HelpFileName());
    if (!QFileInfo(path).isFile()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace

void CMainFrame::InstallHelpCommands() {
    // Both options are read at the moment a tip is asked for, so the tool
    // tips only need to know where to ask.
    SetHelpOptions(this);
    SetHelpShower([](int key) {
        if (!ActiveViewLink()) return 0;
        ShowHelpForId(key);
        return 1;
    });
    SetCommand(31938, {[this] { m_bToolTips = m_bToolTips ? 0 : 1; }, nullptr,
                       [this] { return m_bToolTips != 0; }});
    SetCommand(31939, {[this] {
                           m_bStatusHelp = m_bStatusHelp ? 0 : 1;
                           if (!m_bStatusHelp && m_pView && m_pView->m_listHelp &&
                               m_pView->m_listHelp->isVisible() && m_pView->m_listHelp->count() > 0)
                               m_pView->m_listHelp->clear();
                       },
                       nullptr, [this] { return m_bStatusHelp != 0; }});
    SetCommand(57670, {[this] { OpenHelpFile(); }, nullptr, nullptr});
    SetCommand(57664, {[this] {
                           ShowHelpForId(kEmptyHelpKey);
                           CAboutDlg about(&m_setupModel,
                                           m_bRemoteMode ? m_strRemoteDrive : QString(), this);
                           about.exec();
                       },
                       nullptr, nullptr});
}

int CMainFrame::OpenHelpFile() {
    QString start = m_strStartDir;
    while (start.endsWith('/') && start.size() > 1) start.chop(1);
    if (OpenIn(start)) return 1;
    const QString work = WorkDirectory();
    if (work.compare(start + '/', Qt::CaseInsensitive) != 0) {
        if (OpenIn(work)) return 1;
        ShowMessageBox(ResFormat(11298, HelpFileName(), start, work), BoxIcon::Exclamation);
        return 0;
    }
    ShowMessageBox(ResFormat(11297, HelpFileName(), start), BoxIcon::Exclamation);
    return 0;
}

FieldInfo* FindFieldByControlId(FormInfo* form, int controlId) {
    if (!form || controlId == 0) return nullptr;
    for (const auto& t : form->transactions) {
        if (!t || t->displayFlag != 1) continue;
        for (const auto& f : t->fields)
            if (f && f->controlId == controlId) return f.get();
    }
    return nullptr;
}

int CNVXgui32View::ShowFieldHelp() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return 0;
    int id = ControlIdOf(focused);
    // The edit part of a combo box stands for the combo box.
    if (id == kComboEditId && qobject_cast<QComboBox*>(focused->parentWidget()))
        id = ControlIdOf(focused->parentWidget());
    if (id < kFirstFieldId || id > kLastFieldId) return 0;
    if (m_nPaymentType < kCredit || m_nPaymentType > kCheck) return 0;
    const FieldInfo* field = FindFieldByControlId(m_pForms[m_nPaymentType].get(), id);
    if (!field) return 0;
    ShowHelpForId(kEmptyHelpKey);
    CNorvalexFieldHelp help(this);
    help.SetField(field);
    help.exec();
    return 1;
}

}  // namespace nvx
