// What the tool tells a user whose port would not open.
#include <QtTest>

#include <sys/stat.h>

#include "AsOrdinaryUser.h"
#include "link/Comm32.h"

using namespace torvex;

class TestPortOpen : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

  QString File(const char *name, QFile::Permissions permissions) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.close();
    file.setPermissions(permissions);
    return path;
  }

 private slots:
  void initTestCase() {
    // The ordinary user must reach the files.
    QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ReadOther |
                                                   QFile::ExeOther));
  }

  void portThatResolvesToNoDevice() {
    TComm32 comm;
    comm.SetResolver([](const QString &) { return QString(); });
    comm.SetDeviceName(QStringLiteral("COM3"));
    comm.Open();
    QVERIFY(!comm.IsOpen());
    QCOMPARE(comm.OpenFailure(), QStringLiteral("No serial device is present for COM3."));
  }

  void missingDevice() {
    const QString path = dir_.filePath(QStringLiteral("ttyUSB7"));
    TComm32 comm;
    comm.SetResolver([path](const QString &) { return path; });
    comm.Open();
    QVERIFY(!comm.IsOpen());
    QCOMPARE(comm.OpenFailure(), QStringLiteral("The device %1 does not exist.").arg(path));
  }

  void descriptions_data() {
    QTest::addColumn<bool>("everybody");  // the ordinary user may read and write it
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("expected");  // %1: the device
    QTest::newRow("no permission")
        << false << int(QSerialPort::PermissionError)
        << QStringLiteral(
               "%1: Permission denied. Serial devices belong to the group \"dialout\": "
               "sudo adduser $USER dialout, then log in again.");
    QTest::newRow("locked or held by another program")
        << true << int(QSerialPort::PermissionError)
        << QStringLiteral("%1 is busy: another program, such as ModemManager, holds it.");
    QTest::newRow("anything else") << true << int(QSerialPort::OpenError)
                                   << QStringLiteral("%1: Inappropriate ioctl for device.");
  }
  void descriptions() {
    QFETCH(bool, everybody);
    QFETCH(int, error);
    QFETCH(QString, expected);
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QString device = File(QTest::currentDataTag(),
                                everybody ? owner | QFile::ReadOther | QFile::WriteOther : owner);
    QString text;
    {
      TAsOrdinaryUser user;
      text = DescribeOpenFailure(device, QSerialPort::SerialPortError(error),
                                 QStringLiteral("Inappropriate ioctl for device"));
    }
    QCOMPARE(text, expected.arg(device));
  }
};

QTEST_GUILESS_MAIN(TestPortOpen)
#include "test_port_open.moc"
