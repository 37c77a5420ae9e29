#include "compilation/widgets/WizardBurnStateView.h"

#include "compilation/WizardBurnState.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace {

void ShowItems(QComboBox* Box, const TComboState* State)
{
    const QSignalBlocker block(Box);
    Box->clear();
    Box->addItems(State->Items());
    Box->setCurrentIndex(State->ItemIndex());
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
