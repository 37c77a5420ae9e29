/*
 * Holds the plain setters behind the burn wizard's state. Most of them go through Assign, which
 * stores the value and tells whether it differed, so a signal goes out on a real change and a
 * widget that writes back the value it just received ends the exchange. Fields are stored before
 * the signal, so a slot reading the object sees the new value. The combo box's list operations
 * differ: they announce the items unconditionally and drop the selection when the list is
 * replaced.
 */
#include "compilation/WizardBurnState.h"

namespace {

// Assigns and tells whether anything changed.
template <typename T> bool Assign(T& Field, const T& Value)
{
    if (Field == Value)
        return false;
    Field = Value;
    return true;
}

} // namespace

void TGaugeState::SetMax(int Value)
{
    if (Assign(FMax, Value))
        emit Changed();
}

void TGaugeState::SetPosition(int Value)
{
    if (Assign(FPosition, Value))
        emit Changed();
}

void TComboState::Clear()
{
    // Read before the reset, so that ItemIndexChanged goes out only if a selection was lost. Slots
    // of ItemsChanged already see an empty list and index -1.
    const bool hadSelection = FItemIndex != -1;
    FItems.clear();
    FItemIndex = -1;
    emit ItemsChanged();
    if (hadSelection)
        emit ItemIndexChanged(-1);
}

void TComboState::Add(const QString& Text)
{
    FItems.append(Text);
    emit ItemsChanged();
}

void TComboState::SetItems(const QStringList& Items)
{
    FItems = Items;
    const bool hadSelection = FItemIndex != -1;
    // An old index would point at an unrelated text of the new list, so callers select again after
    // filling.
    FItemIndex = -1;
    emit ItemsChanged();
    if (hadSelection)
        emit ItemIndexChanged(-1);
}

void TComboState::SetItemIndex(int Index)
{
    // With three items, 3 and -5 both become -1; an empty list accepts no index, so fill it first.
    if (Index < 0 || Index >= Count())
        Index = -1;
    if (Assign(FItemIndex, Index))
        emit ItemIndexChanged(FItemIndex);
}

void TComboState::SetEnabled(bool Value)
{
    if (Assign(FEnabled, Value))
        emit EnabledChanged(FEnabled);
}

void TButtonState::SetEnabled(bool Value)
{
    if (Assign(FEnabled, Value))
        emit Changed();
}

void TButtonState::SetCaption(const QString& Value)
{
    if (Assign(FCaption, Value))
        emit Changed();
}

TWizardBurnState::TWizardBurnState() : FEditDiskLabel(QStringLiteral("Мой диск"))
{
    WriteTimer.setInterval(50);
    WriteTimer.setSingleShot(false);
}

void TWizardBurnState::SetStepCurrent(int Value)
{
    if (Assign(FStepCurrent, Value))
        emit Changed();
}

void TWizardBurnState::SetWizardPage(int Value)
{
    if (Assign(FWizardPage, Value))
        emit Changed();
}

void TWizardBurnState::SetWriteProgressPage(int Value)
{
    if (Assign(FWriteProgressPage, Value))
        emit Changed();
}

void TWizardBurnState::SetISPEdit(const QString& Value)
{
    if (Assign(FISPEdit, Value))
        emit Changed();
}

void TWizardBurnState::SetRipSelectEdit(const QString& Value)
{
    if (Assign(FRipSelectEdit, Value))
        emit Changed();
}

void TWizardBurnState::SetEditDiskLabel(const QString& Value)
{
    if (Assign(FEditDiskLabel, Value))
        emit Changed();
}

void TWizardBurnState::SetPrepareFilesImg(TStepPicture Value)
{
    if (Assign(FPrepareFilesImg, Value))
        emit Changed();
}

void TWizardBurnState::SetTempFilesImg(TStepPicture Value)
{
    if (Assign(FTempFilesImg, Value))
        emit Changed();
}

void TWizardBurnState::SetBurnFilesImg(TStepPicture Value)
{
    if (Assign(FBurnFilesImg, Value))
        emit Changed();
}

void TWizardBurnState::SetVerifyFilesImg(TStepPicture Value)
{
    if (Assign(FVerifyFilesImg, Value))
        emit Changed();
}

void TWizardBurnState::SetDiskInfo(const QString& Text, int Tag)
{
    // Two separate statements, because joining the calls with || would skip storing the tag
    // whenever the text changed.
    const bool a = Assign(FDiskInfoText, Text);
    const bool b = Assign(FDiskInfoTag, Tag);
    if (a || b)
        emit Changed();
}
