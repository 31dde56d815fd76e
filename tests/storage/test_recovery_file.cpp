// Where a recovery file goes and how it is named: never over an earlier one.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "storage/RecoveryFile.h"

using namespace torvex;

// Checks RecoveryFolder against a table of inputs and expected folders, then runs
// CreateRecoveryFile on real temporary directories. The creation tests pass a fixed time, so the
// expected names can be written out in full, and repeat a call or plant a link to force a name
// clash. Each one makes its own QTemporaryDir, so no files carry over between them.
class TestRecoveryFile : public QObject {
  Q_OBJECT

 private slots:
  void folder_data() {
    QTest::addColumn<QString>("xdgStateHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("folder");
    // clang-format off
    QTest::newRow("XDG_STATE_HOME") << "/s/state" << "/home/u" << "/s/state/torvex-profiler";
    QTest::newRow("unset: HOME") << "" << "/home/u" << "/home/u/.local/state/torvex-profiler";
    QTest::newRow("relative: ignored") << "state" << "/home/u" << "/home/u/.local/state/torvex-profiler";
    QTest::newRow("trailing slash") << "/s/state/" << "/home/u" << "/s/state/torvex-profiler";
    QTest::newRow("no usable home") << "" << "home" << "";
    // clang-format on
  }
  void folder() {
    QFETCH(QString, xdgStateHome);
    QFETCH(QString, home);
    QFETCH(QString, folder);
    // Both values come in as arguments, so no row has to change the process environment.
    QCOMPARE(RecoveryFolder(xdgStateHome, home), folder);
  }

  void namedByTheSecondAndNeverOverAnEarlierFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither a nor a/b exists yet, so the call has to make three levels of folder.
    const QString folder = dir.filePath(QStringLiteral("a/b/torvex-profiler"));
    // The one-digit minute and second show the zero padding: 14:03:05 becomes 14-03-05.
    const QDateTime at(QDate(2026, 12, 17), QTime(14, 3, 5));
    QString error;
    const QString first = CreateRecoveryFile(folder, at, &error);
    QCOMPARE(first, folder + QStringLiteral("/recovered-2026-12-17T14-03-05.txt"));
    // The folder and those made on the way are the owner's alone (0x7077:
    // the owner's, the group's and the others' bits).
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // The mask leaves out 0x0700, the bits Qt reports for the current user, which would otherwise
    // spoil the comparison with the owner's bits alone.
    for (const QString &made :
         {dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("a/b")), folder})
      QCOMPARE(QFile::permissions(made) & 0x7077, ownerOnly);
    {
      // The inner scope closes the file, so its marker text is on disk before the next calls.
      QFile earlier(first);
      QVERIFY(earlier.open(QIODevice::WriteOnly));
      earlier.write("earlier");
    }
    // The same time gives the same base name, so the clash is settled by a suffix that starts at
    // 2.
    QCOMPARE(CreateRecoveryFile(folder, at, &error),
             folder + QStringLiteral("/recovered-2026-12-17T14-03-05-2.txt"));
    QCOMPARE(CreateRecoveryFile(folder, at, &error),
             folder + QStringLiteral("/recovered-2026-12-17T14-03-05-3.txt"));
    QFile earlier(first);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
  }

  // A link planted under the next name is taken as taken, not followed.
  void aLinkUnderTheNameIsNotFollowed() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5));
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    // The link dangles: its target is never made here, so a creation that followed it would bring
    // elsewhere.txt into being.
    QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("recovered-2026-01-02T03-04-05.txt"))));
    QString error;
    QCOMPARE(CreateRecoveryFile(dir.path(), at, &error),
             dir.filePath(QStringLiteral("recovered-2026-01-02T03-04-05-2.txt")));
    QVERIFY(!QFileInfo::exists(target));
  }

  void failureSaysWhere() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("plain-file"));
    // The temporary QFile closes at the end of the statement and leaves an empty regular file,
    // beneath which no folder can be made, even by root.
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    QString error;
    QCOMPARE(CreateRecoveryFile(file + QStringLiteral("/torvex-profiler"),
                                QDateTime::currentDateTime(), &error),
             QString());
    QVERIFY2(error.contains(file), qPrintable(error));
    QCOMPARE(CreateRecoveryFile(QString(), QDateTime::currentDateTime(), &error), QString());
    QVERIFY(!error.isEmpty());
  }
};

// Needs no display: this main makes a QCoreApplication.
QTEST_GUILESS_MAIN(TestRecoveryFile)
#include "test_recovery_file.moc"
