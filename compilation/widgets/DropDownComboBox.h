#pragma once

// A drop-down list that says when it is about to open. Lists whose entries
// depend on what sits in a drive (write speeds) are refilled at that moment,
// so a disc inserted after the page opened shows its own entries.

#include <QComboBox>

class TDropDownComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDropDownComboBox(QWidget* Parent = nullptr);

    void showPopup() override;

signals:
    // Emitted before the list opens; what a handler puts into the box is what
    // the list shows.
    void DropDown();
};
