#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include "storage/FileReplacer.h"
#include "storage/PathNames.h"

using namespace torvex;

class TestPathNames : public QObject {
  Q_OBJECT
 private slots:
  // Every byte comes back; what is valid UTF-8 reads as Qt reads it.
  void roundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("ASCII") << QByteArray("/tmp/profile.txt") << true;
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80") << true;
    QTest::newRow("Latin-1 bytes") << QByteArray("bad\xff\xfe.txt") << false;
    QTest::newRow("stray continuation") << QByteArray("a\x80z") << false;
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xafz") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short at the end") << QByteArray("x\xe2\x82") << false;
    // The bytes an escape stands for, next to a character whose second
    // UTF-16 unit lies in the escapes' range (U+10080 is D800 DC80).
    QTest::newRow("escape after a surrogate pair") << QByteArray("\xf0\x90\x82\x80\x80") << false;
  }
  void roundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);
    const QString name = DecodePathName(bytes);
    QCOMPARE(EncodePathName(name), bytes);
    if (utf8) {
      QCOMPARE(name, QString::fromUtf8(bytes));
      QCOMPARE(EncodePathName(name), QFile::encodeName(name));
    } else {
      QVERIFY(name != QString::fromUtf8(bytes));
    }
  }

  // A file whose name is not UTF-8 is written where its name says.
  void replacesAFileNamedInLatin1() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path()) + "/bad\xff\xfe.txt";
    // The temporary folder removes only names Qt can spell.
    const auto remove = qScopeGuard([&] { ::unlink(path.constData()); });
    TFailure error;
    QVERIFY2(ReplaceFile(DecodePathName(path), "content", &error), qPrintable(error.Reason));
    const int fd = ::open(path.constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    char buffer[16] = {};
    QCOMPARE(::read(fd, buffer, sizeof buffer), ssize_t(7));
    ::close(fd);
    QCOMPARE(QByteArray(buffer), QByteArray("content"));
  }
};

QTEST_MAIN(TestPathNames)
#include "test_path_names.moc"
