/*
 * Holds display values and signals their changes. Each setter returns early when nothing differs,
 * so a value may be set again and again without a redraw, and a binding that writes it back does
 * not loop. The new value is stored before the signal goes out, so a slot that calls the getter
 * sees it. Some values share a signal that carries no value, and its slot has to read the getters.
 */
#include "compilation/CompilationView.h"

void TCompilationView::SetPathText(const QString& Value)
{
    if (Value == FPathText)
        return;
    FPathText = Value;
    emit PathTextChanged(Value);
}

void TCompilationView::SetBackEnabled(bool Value)
{
    if (Value == FBackEnabled)
        return;
    FBackEnabled = Value;
    emit NavigationChanged();
}

void TCompilationView::SetForwardEnabled(bool Value)
{
    if (Value == FForwardEnabled)
        return;
    FForwardEnabled = Value;
    emit NavigationChanged();
}

void TCompilationView::SetUsedSizeText(const QString& Value)
{
    if (Value == FUsedSizeText)
        return;
    FUsedSizeText = Value;
    emit SizeTextsChanged();
}

void TCompilationView::SetFreeSize(const QString& Text, quint32 Color)
{
    // A new colour alone is enough to signal.
    if (Text == FFreeSizeText && Color == FFreeSizeColor)
        return;
    FFreeSizeText = Text;
    FFreeSizeColor = Color;
    emit SizeTextsChanged();
}

void TCompilationView::SetWaitPanelVisible(bool Value)
{
    if (Value == FWaitPanelVisible)
        return;
    FWaitPanelVisible = Value;
    emit WaitPanelChanged(Value);
}

void TCompilationView::SetHint(const QString& First, const QString& Second)
{
    if (First == FHintText && Second == FHintSecondLine)
        return;
    FHintText = First;
    FHintSecondLine = Second;
    emit HintChanged();
}

void TCompilationView::SetAutorunProgramText(const QString& Value)
{
    if (Value == FAutorunProgramText)
        return;
    FAutorunProgramText = Value;
    emit AutorunTextsChanged();
}

void TCompilationView::SetAutorunIconText(const QString& Value)
{
    if (Value == FAutorunIconText)
        return;
    FAutorunIconText = Value;
    emit AutorunTextsChanged();
}
