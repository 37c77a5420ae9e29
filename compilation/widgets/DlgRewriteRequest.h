#pragma once

// "Диск содержит данные": asked before a disc that holds data is written.
// Results: 6 "Перезаписать", 10 "Стереть диск", 7 "Отменить запись" (also
// Esc), 2 when the window is closed.

#include "compilation/widgets/BurnDialogBase.h"

class TFormRewriteRequest : public TBurnDialogBase {
    Q_OBJECT
public:
    explicit TFormRewriteRequest(QWidget* Parent = nullptr);

    QPushButton* ButtonOK;
    QPushButton* ButtonOKAll;
    QPushButton* ButtonCancel;
};
