#include <QtTest>

#include "BoxAnswer.h"
#include "app/MessageBoxes.h"

class TestMessageBoxes : public QObject {
  Q_OBJECT

 private slots:
  void errorBox() {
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
    QTest::newRow("Ja") << QStringLiteral("&Ja") << true;
    QTest::newRow("Nein") << QStringLiteral("&Nein") << false;
    QTest::newRow("closed without a button") << QStringLiteral("(none)") << false;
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

  void defaultErrorReport_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("shown");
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
};

QTEST_MAIN(TestMessageBoxes)
#include "test_messageboxes.moc"
