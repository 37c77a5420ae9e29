#pragma once

// "Файл с таким же именем уже существует": asked when an added item meets a
// name already in the folder. Results: 6 replace, 7 skip ("Не копировать",
// and "Отмена" or Esc too), 10 keep both under a new name, 2 when the window
// is closed (the rest of the add stops). ForAllCB asks to apply the answer
// to the following clashes.

#include "compilation/widgets/BurnDialogBase.h"

class QCheckBox;
class QCommandLinkButton;

class TFormReplaceFile : public TBurnDialogBase {
    Q_OBJECT
public:
    explicit TFormReplaceFile(QWidget* Parent = nullptr);

    // The caller may change its caption and disable it (an element of the disc).
    QCommandLinkButton* ReplaceBtn;
    QCommandLinkButton* NotCopyBtn;
    QCommandLinkButton* sButton2;
    QPushButton* ButtonCancel;
    QCheckBox* ForAllCB;
};
