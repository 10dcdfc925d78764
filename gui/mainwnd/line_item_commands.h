// The main window's line-item commands: the line-item setup sheet (32922:
// inventory, units of measure, commodity codes and VAT rates) and the VAT
// rate table alone (32923).
#pragma once

namespace nvx {

class CMainFrame;
class CNVXgui32View;
struct LineItemSetupContext;

void InstallLineItemCommands(CMainFrame& frame);
// The pages' hold on the view: its flags, its VAT rates and, withDatabase,
// its line-item database (opened now if it was not yet). The VAT rate table
// alone keeps its rates in the profile and has no need of the database.
LineItemSetupContext LineItemSetupOf(CNVXgui32View* view, bool withDatabase);

}  // namespace nvx
