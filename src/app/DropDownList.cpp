#include "app/DropDownList.h"

void TDropDownList::showPopup() {
  if (OnDropDown)
    OnDropDown();
  QComboBox::showPopup();
}
