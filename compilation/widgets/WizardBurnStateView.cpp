/*
 * Ties widgets to the wizard's state objects. Each Bind function first shows the present state,
 * then connects the signals that keep it current; only the combo box also writes back. Qt drops
 * these connections when either end is destroyed, so the pointers held by the lambdas are not used
 * afterwards.
 */
#include "compilation/widgets/WizardBurnStateView.h"

#include "compilation/WizardBurnState.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QProgressBar>
#include <QSignalBlocker>

#include <algorithm>

namespace {

void ShowItems(QComboBox* Box, const TComboState* State)
{
    // Without the block, clearing and refilling would report passing indexes, and the bound box
    // would write them into State before its own index is read.
    const QSignalBlocker block(Box);
    Box->clear();
    Box->addItems(State->Items());
    Box->setCurrentIndex(State->ItemIndex());
}

void ShowGauge(QProgressBar* Bar, const TGaugeState* State)
{
    // A range of 0..0 would make the bar run its busy animation.
    const int max = std::max(1, State->Max());
    // With Max 0 the range is 0..1, and a position of 5 shows as 1.
    Bar->setRange(0, max);
    Bar->setValue(std::clamp(State->Position(), 0, max));
}

void ShowButton(QAbstractButton* Button, const TButtonState* State)
{
    Button->setEnabled(State->Enabled());
    // An empty caption keeps the text the button was made with.
    if (!State->Caption().isEmpty())
        Button->setText(State->Caption());
}

} // namespace

void BindComboBox(QComboBox* Box, TComboState* State)
{
    ShowItems(Box, State);
    Box->setEnabled(State->Enabled());
    QObject::connect(State, &TComboState::ItemsChanged, Box, [Box, State] { ShowItems(Box, State); });
    QObject::connect(State, &TComboState::ItemIndexChanged, Box, [Box](int Index) {
        const QSignalBlocker block(Box);
        Box->setCurrentIndex(Index);
    });
    QObject::connect(State, &TComboState::EnabledChanged, Box, &QWidget::setEnabled);
    QObject::connect(Box, qOverload<int>(&QComboBox::currentIndexChanged), State,
                     [State](int Index) { State->SetItemIndex(Index); });
}

void BindProgressBar(QProgressBar* Bar, TGaugeState* State)
{
    ShowGauge(Bar, State);
    QObject::connect(State, &TGaugeState::Changed, Bar, [Bar, State] { ShowGauge(Bar, State); });
}

void BindButton(QAbstractButton* Button, TButtonState* State)
{
    ShowButton(Button, State);
    QObject::connect(State, &TButtonState::Changed, Button, [Button, State] { ShowButton(Button, State); });
}
