#include "shell/AudioPages.h"

#include "shell/DlgRipAudio.h"
#include "shell/DlgSelectAudio.h"

void RegisterAudioPages()
{
    RegisterWizardPage({4, 5},
                       [](TFormWizard& Wizard, QWidget* Parent) { return new TFormSelectAudio(Wizard, Parent); });
    RegisterWizardPage(
        {11}, [](TFormWizard& Wizard, QWidget* Parent) { return new TFormRipAudio(Wizard, Parent); },
        &TFormRipAudio::AfterShown);
}
