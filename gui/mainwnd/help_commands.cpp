// The help side of the main window: the two options that switch tool tips
// and context help, the help file, the about box, and the field help the
// view opens for the field that holds the focus.
#include <QApplication>
#include <QComboBox>

#include "app/control_ids.h"
#include "app/message_box.h"
#include "app/resource_text.h"
#include "app/resources.h"
#include "app/tool_tips.h"
#include "app/view_link.h"
#include "dialogs/about_box.h"
#include "dialogs/field_help.h"
#include "dialogs/help_topics.h"
#include "mainwnd/form_view.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

constexpr int kComboEditId = 1001;
constexpr int kFirstFieldId = 3200;
constexpr int kLastFieldId = 4199;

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
    ShowHelpForId(kEmptyHelpKey);
    return ShowHelpTopics(this, 0) ? 1 : 0;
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
    const int key = CResourceText(GetResourceModuleName()).MapControlId(id);
    help.SetHelpTopicsOpener([this, key] { ShowHelpTopics(window(), key); });
    help.exec();
    return 1;
}

int CNVXgui32View::ShowHelpKey() {
    if (ShowFieldHelp()) return 1;
    // Any other control: its text in the help window, or the window's top.
    QWidget* focused = QApplication::focusWidget();
    int id = focused ? ControlIdOf(focused) : 0;
    if (focused && id == kComboEditId && qobject_cast<QComboBox*>(focused->parentWidget()))
        id = ControlIdOf(focused->parentWidget());
    const int key = id ? CResourceText(GetResourceModuleName()).MapControlId(id) : 0;
    ShowHelpForId(kEmptyHelpKey);
    return ShowHelpTopics(window(), key) ? 1 : 0;
}

}  // namespace nvx
