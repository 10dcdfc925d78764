// The main window's line-item commands: the line-item setup sheet (32922:
// inventory, units of measure, commodity codes and VAT rates) and the VAT
// rate table alone (32923).
#pragma once

namespace nvx {

class CMainFrame;
class CNVXgui32View;
struct LineItemSetupContext;

void InstallLineItemCommands(CMainFrame& frame);
// The pages' hold on the view: its database, its flags and its VAT rates.
LineItemSetupContext LineItemSetupOf(CNVXgui32View* view);

}  // namespace nvx
