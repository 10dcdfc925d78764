// The form view's installments: the schedule list with its file, and the
// transmission page, made and loaded when the forms are built and stored
// when the view goes away.
#pragma once

namespace nvx {

class CNVXgui32View;
class CAddInstallments;
class CTransmitInstallments;
class InstallmentSchedule;

// Composes the schedule file's path for the frame's training option and
// merchant and loads the file into the view's schedule list; makes the
// transmission page once.
void OpenInstallmentSchedule(CNVXgui32View& view);
// Stores the view's schedule list into its file.
void ResetInstallmentPanel(CNVXgui32View& view, bool setDateFormat);
// Several merchants turned on (toMerchant) or off: the plans of the
// one-merchant schedules of both modes move into the schedules of the
// merchant the program works for, or back, and the clerk is told where they
// went; turned off, the clerk is told too which schedules of other
// merchants still hold plans. No plan is left where the program does not
// read it without a word.
void CarryInstallmentPlans(CNVXgui32View& view, bool toMerchant);
InstallmentSchedule* ViewInstallmentSchedule(CNVXgui32View& view);
// The entry panel of the installment tab (made once, with the view).
CAddInstallments* ViewInstallmentPanel(CNVXgui32View& view);

// The installments payment type: its tab (the entry panel first, the
// transmission page second) and the schedule list under it. Showing it
// empties the entry; hiding it puts the other payment types' controls
// back.
void ShowInstallmentPage(CNVXgui32View& view);
void HideInstallmentPage(CNVXgui32View& view);
// Lays the panel, the transmission page and the list into the view's page
// area and list room; nothing while the installments are not shown.
void ArrangeInstallmentPage(CNVXgui32View& view);
// A swipe while the installments are shown: true when the entry panel
// took it (its sub-tab is in front).
bool InstallmentSwipe(CNVXgui32View& view, int kind);
// The view's Clear while the installments are shown.
void ClearInstallmentEntry(CNVXgui32View& view);
CTransmitInstallments* ViewTransmitInstallments(CNVXgui32View& view);

}  // namespace nvx
