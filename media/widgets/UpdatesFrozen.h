#pragma once

#include <QWidget>

// Holds back a widget's window updates while its controls are rebuilt and
// gives them back however the rebuild ends. A widget whose updates its
// parent holds back only stays held by the parent: restoring its own flag
// would keep it frozen after the parent is released.
class TUpdatesFrozen {
public:
    explicit TUpdatesFrozen(QWidget* W) : FWidget(W), FWasHeld(W->testAttribute(Qt::WA_ForceUpdatesDisabled))
    {
        W->setUpdatesEnabled(false);
    }
    ~TUpdatesFrozen()
    {
        if (!FWasHeld)
            FWidget->setUpdatesEnabled(true);
    }
    TUpdatesFrozen(const TUpdatesFrozen&) = delete;
    TUpdatesFrozen& operator=(const TUpdatesFrozen&) = delete;

private:
    QWidget* FWidget;
    bool FWasHeld;
};
