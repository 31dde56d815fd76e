#pragma once

#include <QAbstractSpinBox>

namespace torvex {

// An integer entry field with spin buttons. It holds its value as text:
// typed text is kept as typed (only digits, signs and "." can be typed) and is
// clamped into the range when the field loses the focus; text that is not an
// integer reads as the minimum.
class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT
  // Read by the accessibility interface of spin boxes (screen readers).
  Q_PROPERTY(int minimum READ MinValue)
  Q_PROPERTY(int maximum READ MaxValue)
  Q_PROPERTY(int value READ Value WRITE SetValue NOTIFY ValueChanged)

 public:
  explicit TSpinEdit(QWidget *parent = nullptr);

  int MinValue() const { return minValue_; }
  int MaxValue() const { return maxValue_; }
  void SetRange(int minValue, int maxValue);

  // The text read as a decimal integer, or MinValue() when it is not one.
  int Value() const;
  // Shows value, clamped into the range, as decimal text.
  void SetValue(int value);

  QString Text() const;

 signals:
  // The value read from the text has changed.
  void ValueChanged(int value);

 public:
  void stepBy(int steps) override;
  QValidator::State validate(QString &input, int &pos) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

 private:
  int Clamped(int value) const;

  void TextChanged();

  int minValue_ = 0;
  int maxValue_ = 100;
  int lastValue_ = 0;
};

}  // namespace torvex
