/*
 * Runs OnDropDown, if set, before QComboBox builds its popup.
 */
#include "app/DropDownList.h"

namespace torvex {

void TDropDownList::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

}  // namespace torvex
