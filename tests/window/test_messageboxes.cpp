/*
 * Opens the program's real message boxes and checks what they show and return. A box blocks its
 * caller in its own event loop, so each such test starts the AnswerBoxes timer first; the timer
 * then presses a button from inside that loop and leaves its findings in a TSeenBox. The failure
 * test instead posts an event to an object whose handler throws, and waits for the report box that
 * follows. The export texts are compared as plain strings, without a box.
 */
#include <QtTest>

#include "BoxAnswer.h"
#include "app/MessageBoxes.h"
#include "app/TorvexApplication.h"

#include <new>
#include <stdexcept>

// Data rows carry their values as QVariants, so addColumn and QFETCH need TFailure as a metatype.
// The macro must stay at global scope.
Q_DECLARE_METATYPE(torvex::TFailure)

using namespace torvex;

namespace {
// Fails in its event handler the way the test chooses.
class TThrowing : public QObject {
 public:
  int Handled = 0;
  bool BadAlloc = false;

 protected:
  // Fails for QEvent::User alone, so the object's other events behave normally. Handled is raised
  // before the throw because nothing after it runs.
  bool event(QEvent *e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++Handled;
    if (BadAlloc) throw std::bad_alloc();
    throw std::runtime_error("the disk is on fire");
  }
};
}  // namespace

class TestMessageBoxes : public QObject {
  Q_OBJECT

 private slots:
  void errorBox() {
    // Declared before the timer, so it is destroyed after it: the timer's lambda keeps a reference
    // to this object.
    TSeenBox seen;
    auto answer = AnswerBoxes(QStringLiteral("OK"), seen);
    ErrorBox(nullptr, QStringLiteral("first\rsecond"));
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.ObjectName, QStringLiteral("ErrorBox"));
    QCOMPARE(seen.Title, QStringLiteral("Fehler"));
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QCOMPARE(seen.Buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(seen.Text, QStringLiteral("first\nsecond"));
  }

  void confirmBox_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("result");
    // clang-format off
    QTest::newRow("Ja") << QStringLiteral("&Ja") << true;
    QTest::newRow("Nein") << QStringLiteral("&Nein") << false;
    // No button has this caption, so AnswerBoxes sends Escape, which must count as a refusal.
    QTest::newRow("closed without a button") << QStringLiteral("(none)") << false;
    // clang-format on
  }
  void confirmBox() {
    QFETCH(QString, button);
    QFETCH(bool, result);
    TSeenBox seen;
    auto answer = AnswerBoxes(button, seen);
    QCOMPARE(ConfirmBox(nullptr, QStringLiteral("Sure?")), result);
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.ObjectName, QStringLiteral("ConfirmBox"));
    QCOMPARE(seen.Title, QStringLiteral("Bestätigung"));
    QCOMPARE(seen.Buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
  }

  // A full stop is added when the last character sorts after '.' (0x2E). So '5' (0x35) and '/'
  // (0x2F) get one, while '!' (0x21), ')' (0x29), '-' (0x2D) and '.' itself do not. An empty text
  // stays empty.
  void defaultErrorReport_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("shown");
    // clang-format off
    QTest::newRow("letter") << "Disk full" << "Disk full.";
    QTest::newRow("full stop") << "Disk full." << "Disk full.";
    QTest::newRow("digit sorts after the point") << "Error 5" << "Error 5.";
    QTest::newRow("slash sorts after the point") << "C:/" << "C:/.";
    QTest::newRow("question mark") << "Why?" << "Why?.";
    QTest::newRow("exclamation mark sorts before") << "Stop!" << "Stop!";
    QTest::newRow("closing parenthesis sorts before") << "(x)" << "(x)";
    QTest::newRow("hyphen sorts before") << "a-" << "a-";
    QTest::newRow("non-ASCII letter") << QStringLiteral("Größe ä") << QStringLiteral("Größe ä.");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("line break inside") << "one\rtwo" << "one\ntwo.";
    // clang-format on
  }
  void defaultErrorReport() {
    QFETCH(QString, description);
    QFETCH(QString, shown);
    TSeenBox seen;
    auto answer = AnswerBoxes(QStringLiteral("OK"), seen);
    DefaultErrorReport(nullptr, description);
    QCOMPARE(seen.Count, 1);
    QCOMPARE(seen.ObjectName, QStringLiteral("DefaultErrorReport"));
    QCOMPARE(seen.Title, QStringLiteral("Torvex Profiler"));
    QCOMPARE(seen.Buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(seen.Text, shown);
  }

  void failureLeavingAHandlerGoesToTheDefaultReport_data() {
    QTest::addColumn<bool>("badAlloc");
    QTest::addColumn<QString>("shown");
    // clang-format off
    QTest::newRow("exception") << false << QStringLiteral("the disk is on fire.");
    // The text of std::bad_alloc's what() differs between standard libraries, so a fixed wording
    // is expected here.
    QTest::newRow("out of memory") << true << QStringLiteral("Out of memory.");
    // clang-format on
  }
  void failureLeavingAHandlerGoesToTheDefaultReport() {
    QFETCH(bool, badAlloc);
    QFETCH(QString, shown);
    TThrowing target;
    target.BadAlloc = badAlloc;
    TSeenBox seen;
    auto answer = AnswerBoxes(QStringLiteral("OK"), seen);
    // The queue takes ownership of the event. It is delivered while QTRY_COMPARE runs the event
    // loop, so the exception leaves the handler there and not in this function.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QTRY_COMPARE(seen.Count, 1);
    QCOMPARE(seen.ObjectName, QStringLiteral("DefaultErrorReport"));
    QCOMPARE(seen.Text, shown);
    // The event loop goes on and delivers the next event.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // Handled reaches 2 before the throw, thus before the second box opens, so the box count needs
    // a wait of its own.
    QTRY_COMPARE(target.Handled, 2);
    QTRY_COMPARE(seen.Count, 2);
  }

  // What the export box says of each failure, from its kind, step and
  // reason: the file's step and the system's words, the sample's line, or
  // the office's own description.
  void exportFailureText_data() {
    QTest::addColumn<TFailure>("failure");
    QTest::addColumn<QString>("text");
    const QString full = QStringLiteral("No space left on device");
    QTest::newRow("create") << TFailure{TFailureKind::ReadOnly, TFailureStep::Create,
                                        QStringLiteral("Read-only file system"), 0}
                            << "Cannot create file \"/m/p.txt\". Read-only file system";
    QTest::newRow("write") << TFailure{TFailureKind::NoSpace, TFailureStep::Write, full, 0}
                           << "Cannot write file \"/m/p.txt\". No space left on device";
    QTest::newRow("close") << TFailure{TFailureKind::NoSpace, TFailureStep::Close, full, 0}
                           << "Cannot close file \"/m/p.txt\". No space left on device";
    // The last member is the line number, 0 where no line is concerned. Here 4 selects the wording
    // with the line, and a colon precedes the reason.
    QTest::newRow("sample out of range")
        << TFailure{TFailureKind::BadContent, TFailureStep::Write, QStringLiteral("too big"), 4}
        << "Cannot write line 4 of file \"/m/p.txt\": too big";
    QTest::newRow("office") << TFailure{TFailureKind::OfficeMissing, TFailureStep::Open,
                                        QStringLiteral("The office could not be started"), 0}
                            << "The office could not be started";
    // The kind outweighs the step: although the step is Write, no "Cannot write file" is put in
    // front.
    QTest::newRow("office failed while filling")
        << TFailure{TFailureKind::OfficeFailed, TFailureStep::Write,
                    QStringLiteral("The connection to the office was lost"), 0}
        << "The connection to the office was lost";
  }
  void exportFailureText() {
    QFETCH(TFailure, failure);
    QFETCH(QString, text);
    QCOMPARE(ExportFailureText(QStringLiteral("/m/p.txt"), failure), text);
  }
};

// QTEST_MAIN would create a plain QApplication, which does not turn an exception leaving a handler
// into a report box.
int main(int argc, char **argv) {
  TTorvexApplication app(argc, argv);
  TestMessageBoxes test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_messageboxes.moc"
