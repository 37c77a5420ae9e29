/*
 * Puts a TFormDVDAdd into the wizard as a page. Navigation, start and stop calls are handed to the
 * form, while other methods write step numbers, progress, pictures and the outcome of a run into
 * the wizard's state and controls. SetDockMode lends the controller two callbacks that point back
 * at this page, and the destructor withdraws them. The source folder has to be opened before the
 * titles can be listed, which the registration at the end arranges.
 */
#include "media/widgets/WizardPageDVDRip.h"

#include "compilation/PreInterfaceUnit.h"
#include "foundation/ZelLocalization.h"
#include "media/qx_DvdRipping.h"
#include "platform/Prompt.h"
#include "shell/DlgWizard.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TDVDRipWizardPage::TDVDRipWizardPage(TFormWizard& Wizard, QWidget* Parent)
    : TWizardPage(Wizard, TWizardPageKind::DVDRip, Parent)
{
    setObjectName(QStringLiteral("DVDRipWizardPage"));
    FForm = std::make_unique<TFormDVDAdd>(this, &DVDRipper(), this);
    FForm->SetController(&Wizard.Controller());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FForm.get());
}

// The callbacks capture this page and use its form, so they are withdrawn before the form goes.
// The form is then deleted explicitly while the page is still whole; as a QObject it leaves its
// parent's child list, so QWidget does not delete it again.
TDVDRipWizardPage::~TDVDRipWizardPage()
{
    TBurnPreparation& preparation = Wizard().Controller().Preparation;
    preparation.ChosenDVDTitleCount = nullptr;
    preparation.StartDVDEncoding = nullptr;
    FForm.reset();
}

// An empty error text means the folder was opened; otherwise the user sees the text and no titles
// are loaded.
bool TDVDRipWizardPage::OpenSource(const QString& Folder)
{
    const QString error = FForm->Ripper().OpenDVDFolder(Folder);
    if (!error.isEmpty()) {
        // An empty or unreadable VIDEO_TS would leave a page with nothing to choose.
        Prompt().MessageBox(error, sAttention, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
        return false;
    }
    FForm->ShowDVDTitles();
    return true;
}

// ---- The page protocol ---------------------------------------------------------------

void TDVDRipWizardPage::SetDockMode(int Mode)
{
    FForm->SetDockMode(Mode);
    TBurnPreparation& preparation = Wizard().Controller().Preparation;
    // Counted anew at each call, so the number follows the current choice of titles; the items and
    // chapters are filled only because the call takes them.
    preparation.ChosenDVDTitleCount = [this] {
        QStringList names;
        TDVDItems items;
        QVector<int> chapters;
        FForm->Ripper().GetFileNames(names, items, chapters);
        return int(names.size());
    };
    preparation.StartDVDEncoding = [this] {
        // The scale is set to 100 because SetTempFilesProgress passes percentages.
        Wizard().State.TempFilesProgress.SetMax(100);
        Wizard().State.SetTempFilesImg(TStepPicture::Running);
        Wizard().Image32->clear();
        FForm->StartEncoding();
    };
    FForm->UpdateStepsOnWizard();
}

void TDVDRipWizardPage::SetStartParametrs()
{
    FForm->SetStartParametrs();
}

bool TDVDRipWizardPage::NextPage()
{
    const bool stays = FForm->NextPage();
    // Sent whatever the form answered, so listeners refresh after each attempt.
    emit InnerChanged();
    return stays;
}

bool TDVDRipWizardPage::BackPage()
{
    const bool stays = FForm->BackPage();
    emit InnerChanged();
    return stays;
}

int TDVDRipWizardPage::BackPage_Int()
{
    return FForm->BackPage_Int();
}

int TDVDRipWizardPage::InnerIndex() const
{
    return FForm->PageControlSteps->currentIndex();
}

void TDVDRipWizardPage::SetInnerIndex(int Index)
{
    FForm->PageControlSteps->setCurrentIndex(Index);
    // The step display is brought up to date before the signal goes out.
    FForm->UpdateStepsOnWizard();
    emit InnerChanged();
}

int TDVDRipWizardPage::InnerCount() const
{
    return FForm->PageControlSteps->count();
}

void TDVDRipWizardPage::StopEncoding()
{
    FForm->StopEncoding();
    // Both timers are stopped as well, so neither goes on ticking for a run that has ended.
    FForm->ProgressTimer.stop();
    FForm->SeekTimer.stop();
}

QString TDVDRipWizardPage::FinishHint() const
{
    // A run that made nothing, or stopped on an error, must not read as
    // finished: the header says so and the line below it says why.
    return FRunFailed ? QStringLiteral("Риппинг DVD видеофрагментов не выполнен") : QString();
}

// ---- What the page needs of the wizard ------------------------------------------------

QString TDVDRipWizardPage::RipFolder() const
{
    return Wizard().State.RipSelectEdit();
}

// The count comes as text and may not be a number. The label then shows it as it is, while
// FStepCount keeps the last real number for ShowRunEnd to use as the final step.
void TDVDRipWizardPage::SetSteps(const QString& Current, const QString& Count)
{
    TFormWizard& w = Wizard();
    bool ok = false;
    const int count = Count.toInt(&ok);
    if (ok)
        FStepCount = count;
    w.State.SetStepCurrent(Current.toInt());
    w.LabelStepCount->setText(Count);
    w.UpdateCaption(12);
}

void TDVDRipWizardPage::SetTempFilesProgress(int Percent)
{
    Wizard().State.TempFilesProgress.SetPosition(Percent);
}

void TDVDRipWizardPage::ShowEncoderPreview(const QImage& Frame)
{
    // A null frame leaves the previous picture in place.
    if (!Frame.isNull())
        Wizard().ShowProgressPicture(Frame);
}

void TDVDRipWizardPage::ShowRunEnd(bool Succeeded, const QString& Failure)
{
    TFormWizard& w = Wizard();
    // A run the user cancelled ends with its task; there is no last page to show.
    if (w.AbortedByUser)
        return;
    BurnClockState = 0;
    w.State.SetTempFilesImg(Succeeded ? TStepPicture::Done : TStepPicture::None);
    w.State.SetWizardPage(3);
    w.State.SetStepCurrent(FStepCount);
    // FinishHint reads this flag, so it is set before the caption is refreshed.
    FRunFailed = !Succeeded;
    w.UpdateCaption(12);
    // After a run only the Next button stays usable, relabelled as the way to finish.
    w.State.ButtonBack.SetEnabled(false);
    w.State.ButtonCancel.SetEnabled(false);
    w.State.ButtonNext.SetEnabled(true);
    w.State.ButtonNext.SetCaption(sDone);
    w.LabelWriteComplite->setText(Failure);
    w.LabelWriteComplite->setVisible(!Failure.isEmpty());
    // A folder link only where the run left files in it.
    w.OpenFolderButton->setVisible(Succeeded || FForm->FilesMade() > 0);
}

// ---- Registration ----------------------------------------------------------------------

void RegisterDVDRipPage()
{
    RegisterWizardPage(
        {12}, [](TFormWizard& W, QWidget* Parent) { return new TDVDRipWizardPage(W, Parent); },
        [](TFormWizard& W, TWizardPage& Page) {
            // The cast relies on the factory above, which creates this page type for the same
            // registration. If the source cannot be opened, the wizard is cancelled as if its
            // button had been pressed.
            if (!static_cast<TDVDRipWizardPage&>(Page).OpenSource(W.State.RipFolderInput))
                W.ButtonCancelClick(W.ButtonCancel);
        });
}
