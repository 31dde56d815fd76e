/*
 * Keeps the number of an entry field in its line edit's text and parses it again on every read, so
 * typed text and SetValue share one path. A text change runs TextChanged, which tells the
 * accessibility interface and the listeners if the parsed number differs from lastValue_.
 * Characters are filtered as they are typed or pasted, while the range is enforced by SetValue, by
 * steps and on focus loss.
 */
#include "app/SpinEdit.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace torvex {

namespace {

bool IsAcceptedCharacter(QChar c) { return c.isDigit() || c == u'+' || c == u'-' || c == u'.'; }

}  // namespace

TSpinEdit::TSpinEdit(QWidget *parent) : QAbstractSpinBox(parent) {
  // The signal is connected after this, so the initial text reports no change; lastValue_ starts
  // from that same text.
  SetValue(0);
  lastValue_ = Value();
  connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::TextChanged);
}

void TSpinEdit::TextChanged() {
  const int value = Value();
  if (value == lastValue_) return;
  lastValue_ = value;
  QAccessibleValueChangeEvent event(this, value);
  QAccessible::updateAccessibility(&event);
  emit ValueChanged(value);
}

void TSpinEdit::SetRange(int minValue, int maxValue) {
  minValue_ = minValue;
  // std::clamp needs a lower bound that is not above the upper one, so SetRange(10, 5) gives 10 to
  // 10. The text is left as it is.
  maxValue_ = std::max(minValue, maxValue);
}

int TSpinEdit::Clamped(int value) const { return std::clamp(value, minValue_, maxValue_); }

int TSpinEdit::Value() const {
  bool ok = false;
  const int value = Text().toInt(&ok, 10);
  return ok ? value : minValue_;
}

void TSpinEdit::SetValue(int value) { lineEdit()->setText(QString::number(Clamped(value))); }

QString TSpinEdit::Text() const { return lineEdit()->text(); }

void TSpinEdit::stepBy(int steps) {
  // Never more than one unit per step, whatever the caller asks for.
  SetValue(Value() + std::clamp(steps, -1, 1));
  selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  // Both stay enabled at the ends of the range, where SetValue clamps the step away.
  return StepUpEnabled | StepDownEnabled;
}

QValidator::State TSpinEdit::validate(QString &input, int &) const {
  // Pasted text obeys the same character rule as typed text.
  return std::all_of(input.cbegin(), input.cend(), IsAcceptedCharacter) ? QValidator::Acceptable
                                                                        : QValidator::Invalid;
}

void TSpinEdit::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      QApplication::beep();
      event->accept();
      return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      event->ignore();  // only the arrow keys step
      return;
    default: break;
  }
  const QString text = event->text();
  const bool printable = text.size() == 1 && text.at(0).isPrint();
  if (printable && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
      !IsAcceptedCharacter(text.at(0))) {
    QApplication::beep();
    event->accept();
    return;
  }
  QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent *event) {
  QAbstractSpinBox::focusOutEvent(event);
  bool ok = false;
  const int value = Text().toInt(&ok, 10);
  // With a range of 0 to 100, 250 becomes 100, while 007 and non-integer text stay as typed.
  if (ok && value != Clamped(value)) SetValue(value);
}

}  // namespace torvex
