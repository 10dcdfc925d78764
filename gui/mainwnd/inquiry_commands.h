// The host menu's inquiry commands and the prompt for a totals value.
#pragma once
#include <QString>

namespace nvx {

class CMainFrame;

void InstallInquiryCommands(CMainFrame& frame);
// The diagnostic dialog as a prompt for a two-character value; false when
// the clerk cancels.
bool TotalsValuePrompt(CMainFrame& frame, QString& value);

}  // namespace nvx
