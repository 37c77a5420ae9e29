/*
 * Signals DropDown first, so directly connected handlers refill before opening.
 */
#include "compilation/widgets/DropDownComboBox.h"

TDropDownComboBox::TDropDownComboBox(QWidget* Parent) : QComboBox(Parent) {}

void TDropDownComboBox::showPopup()
{
    emit DropDown();
    QComboBox::showPopup();
}
