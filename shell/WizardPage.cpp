/*
 * Keeps a process-wide table from task mode to the factory that makes the mode's page and an
 * optional hook run once it is shown; a mode without an entry gives no page instead of an error.
 */
#include "shell/WizardPage.h"

#include <map>

namespace {

struct TRegistration {
    TWizardPageFactory Factory;
    TWizardPageShown AfterShown;
};

// Built on first use, so registration does not depend on the initialisation order of other files.
std::map<int, TRegistration>& Registry()
{
    static std::map<int, TRegistration> registry;
    return registry;
}

} // namespace

TWizardPage::TWizardPage(TFormWizard& Wizard, TWizardPageKind Kind, QWidget* Parent)
    : QWidget(Parent), FWizard(Wizard), FKind(Kind)
{
}

void RegisterWizardPage(std::initializer_list<int> Modes, TWizardPageFactory Factory, TWizardPageShown AfterShown)
{
    // Assignment replaces both parts: registering without AfterShown also drops an earlier hook.
    for (int mode : Modes)
        Registry()[mode] = TRegistration{Factory, AfterShown};
}

void UnregisterWizardPage(int Mode)
{
    Registry().erase(Mode);
}

bool WizardModeHasPage(int Mode)
{
    const auto found = Registry().find(Mode);
    return found != Registry().end() && bool(found->second.Factory);
}

TWizardPage* MakeWizardPage(int Mode, TFormWizard& Wizard, QWidget* Parent)
{
    const auto found = Registry().find(Mode);
    return found == Registry().end() || !found->second.Factory ? nullptr : found->second.Factory(Wizard, Parent);
}

void WizardPageShown(int Mode, TFormWizard& Wizard, TWizardPage& Page)
{
    const auto found = Registry().find(Mode);
    if (found != Registry().end() && found->second.AfterShown)
        found->second.AfterShown(Wizard, Page);
}
