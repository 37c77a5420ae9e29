/*
 * Hands the task wizard a factory for each of two pages, which builds the page on demand, and
 * supplies ready drop-down boxes and bit-rate texts.
 */
#include "shell/AudioPages.h"

#include "shell/DlgRipAudio.h"
#include "shell/DlgSelectAudio.h"

#include <QComboBox>

void RegisterAudioPages()
{
    RegisterWizardPage({4, 5},
                       [](TFormWizard& Wizard, QWidget* Parent) { return new TFormSelectAudio(Wizard, Parent); });
    RegisterWizardPage(
        {11}, [](TFormWizard& Wizard, QWidget* Parent) { return new TFormRipAudio(Wizard, Parent); },
        &TFormRipAudio::AfterShown);
}

QComboBox* AudioChoiceBox(const QString& Name, const QStringList& Items, int Index, QWidget* Parent)
{
    auto* box = new QComboBox(Parent);
    box->setObjectName(Name);
    box->addItems(Items);
    box->setCurrentIndex(Index);
    return box;
}

QStringList AudioBitRateEntries()
{
    QStringList out;
    // Callers go by position, so a rate put in or moved shifts the ones behind it: 128 is entry 5.
    for (const int rate : {32, 56, 64, 96, 112, 128, 160, 192, 224, 256, 320})
        out << QString::number(rate) + QStringLiteral(" Кбит");
    return out;
}
