/*
 * Drives a TSpinEdit by keyboard, focus, paste, accessibility interface and direct calls, and
 * checks both its text and its value. Every test gets a new active window with two fields; the
 * first has the range -2047 to 2047, and the second exists to take the focus away. The tests
 * separate two moments: typed text stays as it is while the field has the focus and is clamped on
 * leaving, whereas SetValue and the arrow keys keep to the range at once.
 */
#include <QAccessible>
#include <QLineEdit>
#include <QtTest>

#include "app/SpinEdit.h"

using namespace torvex;

// A velocity field and a second field to move the focus to.
class TestSpinEdit : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> window_;
  // Both fields are children of window_ and are deleted with it, so these pointers are valid only
  // between init and cleanup.
  TSpinEdit *edit_ = nullptr;
  TSpinEdit *other_ = nullptr;

  // Replaces the whole text: the inner line edit is cleared first, so the result holds just the
  // typed characters. The field keeps the focus afterwards, hence no clamping has happened yet.
  void TypeInto(const QString &text) {
    edit_->setFocus();
    QTRY_VERIFY(edit_->hasFocus());
    edit_->findChild<QLineEdit *>()->clear();
    QTest::keyClicks(edit_, text);
  }

 private slots:
  void init() {
    window_ = std::make_unique<QWidget>();
    edit_ = new TSpinEdit(window_.get());
    edit_->SetRange(-2047, 2047);
    other_ = new TSpinEdit(window_.get());
    other_->move(0, 40);
    window_->show();
    window_->activateWindow();
    // Without an active window hasFocus() would stay false and the focus waits would time out.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void cleanup() { window_.reset(); }

  void typedTextIsClampedOnlyOnLeaving_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("whileFocused");
    QTest::addColumn<QString>("afterLeaving");
    QTest::addColumn<int>("value");
    // clang-format off
    QTest::newRow("above the range") << "5000" << "5000" << "2047" << 2047;
    QTest::newRow("below the range") << "-3000" << "-3000" << "-2047" << -2047;
    QTest::newRow("inside the range") << "+12" << "+12" << "+12" << 12;
    // Text that is no integer is not corrected on leaving, and Value() then gives the minimum,
    // -2047.
    QTest::newRow("not an integer is kept") << "1.5" << "1.5" << "1.5" << -2047;
    QTest::newRow("empty is kept") << "" << "" << "" << -2047;
    QTest::newRow("lone sign") << "-" << "-" << "-" << -2047;
    // Too large for an int, so it counts as no integer: unlike 5000, it is kept and reads as -2047
    // instead of becoming 2047.
    QTest::newRow("beyond 32 bits") << "99999999999" << "99999999999" << "99999999999" << -2047;
    // clang-format on
  }
  void typedTextIsClampedOnlyOnLeaving() {
    QFETCH(QString, typed);
    QFETCH(QString, whileFocused);
    QFETCH(QString, afterLeaving);
    QFETCH(int, value);
    TypeInto(typed);
    QCOMPARE(edit_->Text(), whileFocused);
    other_->setFocus();
    QTRY_VERIFY(other_->hasFocus());
    QCOMPARE(edit_->Text(), afterLeaving);
    QCOMPARE(edit_->Value(), value);
  }

  void refusedKeysLeaveTheText_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("letter") << int(Qt::Key_A) << "a";
    QTest::newRow("blank") << int(Qt::Key_Space) << " ";
    QTest::newRow("comma") << int(Qt::Key_Comma) << ",";
    QTest::newRow("Enter") << int(Qt::Key_Return) << "\r";
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << "\r";
    // clang-format on
  }
  void refusedKeysLeaveTheText() {
    QFETCH(int, key);
    QFETCH(QString, text);
    TypeInto(QStringLiteral("12"));
    // Created after the typing, so it records only what the refused key causes. Enter normally
    // makes a spin box emit editingFinished; here it must not.
    QSignalSpy finished(edit_, &QAbstractSpinBox::editingFinished);
    // Built by hand because QTest::keyClick would not let the test read the accepted flag
    // afterwards.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(edit_, &press);
    QVERIFY(press.isAccepted());  // refused here, not passed on to the window
    QCOMPARE(edit_->Text(), QStringLiteral("12"));
    QCOMPARE(finished.count(), 0);
  }

  void editingKeysAreAccepted() {
    // The rule concerns single characters, not the number as a whole: signs and a point are
    // accepted even where they form no integer.
    TypeInto(QStringLiteral("-1.5+"));
    QCOMPARE(edit_->Text(), QStringLiteral("-1.5+"));
    QTest::keyClick(edit_, Qt::Key_Backspace);
    QCOMPARE(edit_->Text(), QStringLiteral("-1.5"));
  }

  void pastedTextObeysTheCharacterRule() {
    TypeInto(QStringLiteral("7"));
    auto *line = edit_->findChild<QLineEdit *>();
    line->selectAll();
    // The insertion would replace the selected 7, but the letter makes the field refuse all of it,
    // so neither "12" nor an empty text remains.
    line->insert(QStringLiteral("12a"));
    QCOMPARE(edit_->Text(), QStringLiteral("7"));
  }

  void arrowKeysStepByOneWithinTheRange_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    // clang-format off
    QTest::newRow("up") << "10" << int(Qt::Key_Up) << 11;
    QTest::newRow("down") << "10" << int(Qt::Key_Down) << 9;
    QTest::newRow("up at the maximum") << "2047" << int(Qt::Key_Up) << 2047;
    QTest::newRow("down at the minimum") << "-2047" << int(Qt::Key_Down) << -2047;
    // The text is brought into the range by the step: 5000 ends at 2047, and one step up cannot go
    // beyond it.
    QTest::newRow("up from out-of-range text") << "5000" << int(Qt::Key_Up) << 2047;
    // Text that is no integer counts as the minimum, so one step up gives -2047 + 1 = -2046.
    QTest::newRow("up from text that is no integer") << "1.5" << int(Qt::Key_Up) << -2046;
    QTest::newRow("page up does not step") << "10" << int(Qt::Key_PageUp) << 10;
    // clang-format on
  }
  void arrowKeysStepByOneWithinTheRange() {
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(int, value);
    TypeInto(start);
    QTest::keyClick(edit_, Qt::Key(key));
    QCOMPARE(edit_->Value(), value);
  }

  void screenReadersGetTheRangeAndTheValue() {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(edit_);
    QVERIFY(a);
    QAccessibleValueInterface *v = a->valueInterface();
    QVERIFY(v);
    QCOMPARE(v->minimumValue().toInt(), -2047);
    QCOMPARE(v->maximumValue().toInt(), 2047);
    edit_->SetValue(-17);
    QCOMPARE(v->currentValue().toInt(), -17);
    // A value set through the accessibility interface obeys the range too: 5000 arrives as 2047.
    v->setCurrentValue(5000);
    QCOMPARE(edit_->Text(), QStringLiteral("2047"));
  }

  void setValueClamps() {
    edit_->SetValue(4096);
    QCOMPARE(edit_->Text(), QStringLiteral("2047"));
    edit_->SetValue(-4096);
    QCOMPARE(edit_->Text(), QStringLiteral("-2047"));
  }
};

QTEST_MAIN(TestSpinEdit)
#include "test_spinedit.moc"
