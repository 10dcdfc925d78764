// The report commands of the main window: the credit report and the
// settlement reports, each a dialog that has the engine write the report
// and then shows or prints it.
#pragma once

namespace nvx {

class CMainFrame;
struct ReportContext;

// What the report dialogs need of the frame and its view.
ReportContext MakeReportContext(CMainFrame& frame);
void InstallReportCommands(CMainFrame& frame);

}  // namespace nvx
