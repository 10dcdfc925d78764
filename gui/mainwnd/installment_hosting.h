// The form view's installments: the schedule list with its file, and the
// transmission page, made and loaded when the forms are built and stored
// when the view goes away.
#pragma once

namespace nvx {

class CNVXgui32View;
class CTransmitInstallments;
class InstallmentSchedule;

// Composes the schedule file's path for the frame's training option and
// merchant and loads the file into the view's schedule list; makes the
// transmission page once.
void OpenInstallmentSchedule(CNVXgui32View& view);
// Stores the view's schedule list into its file.
void ResetInstallmentPanel(CNVXgui32View& view, bool setDateFormat);
InstallmentSchedule* ViewInstallmentSchedule(CNVXgui32View& view);
CTransmitInstallments* ViewTransmitInstallments(CNVXgui32View& view);

}  // namespace nvx
