// The burn road's routines of the controller: capacity and the disc-fill bar,
// drives and speeds. Until they arrive these are seams: the bar is not
// refreshed, the only drive is the one chosen, and the drive's root is not
// known (a disc is then read through the wizard's burner).

#include "compilation/PreInterfaceUnit.h"

#include "engine/dbeDiscBurner.h"

void TCompilationController::UpdateDiskProgress() {}

bool TCompilationController::SelectBurnDevice()
{
    TDiscBurner* burner = Wizard ? Wizard->Burner() : nullptr;
    return burner && burner->DeviceCount() > 0;
}

QString TCompilationController::GetSelectedDriveRoot(int Index)
{
    return {};
}
