// The merchant switch of the main window: the pop-up menu of the merchants
// the engine accepted (commands 300 to 309, one per list entry after the
// current merchant) and what follows a switch: the engine told with "US",
// the list reordered and stored, the view's engine values and forms read
// again for the new merchant.
#pragma once

class QMenu;

namespace nvx {

class CMainFrame;

// Puts the merchant commands into the frame's command table.
void InstallMerchantCommands(CMainFrame& frame);
// Fills the menu with the merchants to switch to: entries 1 to 10 of the
// frame's list, each with its command, up to the first one the engine has
// no name for. false (and nothing added) when there is nothing to choose:
// fewer than two entries or fewer than two named merchants.
bool FillMerchantMenu(const CMainFrame& frame, QMenu& menu);

}  // namespace nvx
