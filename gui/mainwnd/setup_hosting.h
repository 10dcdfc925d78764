// The main window's setup commands: the passwords page (31803) on the
// frame's menus and the transactions its payment types show, and the
// choice of the transactions shown on the tabs (31908).
#pragma once
#include <QList>
#include <array>

#include "dialogs/password_setting.h"

namespace nvx {

class CMainFrame;
class CNVXgui32View;

void InstallSetupCommands(CMainFrame& frame);
// The setup sheet (31907) and the frame's work after it.
void RunSetupSheet(CMainFrame& frame);
// Per payment type (credit, debit, check) the transactions shown on its
// tabs, each as its name and code.
std::array<QList<TransactionChoice>, 3> ShownTransactions(const CNVXgui32View* view);

}  // namespace nvx
