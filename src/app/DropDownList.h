#pragma once

#include <QComboBox>

#include <functional>

namespace torvex {

// A drop-down list that calls OnDropDown just before its list opens, so the
// items can be brought up to date first.
class TDropDownList : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  std::function<void()> OnDropDown;

  void showPopup() override;
};

}  // namespace torvex
