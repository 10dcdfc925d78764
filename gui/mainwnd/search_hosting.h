// The main window's side of the batch search: the frame's find commands
// open the one search window the frame keeps, and the window reaches the
// view and the frame through this host.
#pragma once

namespace nvx {

class CMainFrame;
class FindTransaction;
class SearchHost;

// Puts the find commands into the frame's command table.
void InstallSearchCommands(CMainFrame& frame);
// The frame's search window, made on first use (null without a view).
FindTransaction* FrameSearchDialog(CMainFrame& frame);
// The frame's side of the search, for the lists of stored transactions.
SearchHost* FrameSearchHost(CMainFrame& frame);
// The Ledger menu's delete, cancel and save of a found transaction taken
// into batch-edit mode.
void InstallFoundTransactionCommands(CMainFrame& frame);

}  // namespace nvx
