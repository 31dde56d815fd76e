/*
 * Checks how serial devices are listed, how an ini file maps COM names to them, and how a port
 * name is resolved from both. A map entry wins; otherwise the port takes the device at its own
 * number among those present. Fake folders and temporary files keep the machine's own ports out of
 * the lists.
 */
#include <QtTest>

#include "FakeDev.h"
#include "link/PortMapping.h"
#include "settings/PortSettings.h"

using namespace torvex;

class TestPortMapping : public QObject {
  Q_OBJECT
 private slots:
  void listOrder() {
    TFakeDev dev;
    for (const char *n : {"ttyS10", "ttyS2", "ttyS0", "ttyUSB10", "ttyUSB2", "ttyUSB0", "ttyACM0",
                          "ttyprintk", "ttyUSB", "tty0", "console"})
      dev.Node(n);
    dev.Link("serial/by-id/usb-Zeta_Adapter-if00-port0", "../../ttyUSB0");
    dev.Link("serial/by-id/usb-Alpha_Board-if00", "../../ttyACM0");
    dev.Link("serial/by-id/usb-Gone-if00-port0", "../../ttyUSB7");  // unplugged: dangling
    const QString r = dev.Root();
    // By-id links come first, by name, then unlinked ttyUSB and ttyS nodes by number, so 2
    // precedes 10. ttyUSB0 and ttyACM0 appear only as their links.
    QCOMPARE(ListSerialDevices(r),
             (QStringList{r + "/serial/by-id/usb-Alpha_Board-if00",
                          r + "/serial/by-id/usb-Zeta_Adapter-if00-port0", r + "/ttyUSB2",
                          r + "/ttyUSB10", r + "/ttyS0", r + "/ttyS2", r + "/ttyS10"}));
  }

  void listWithoutDevices() {
    QTemporaryDir empty;
    QCOMPARE(ListSerialDevices(empty.path()), QStringList());
    QCOMPARE(ListSerialDevices(empty.filePath("missing")), QStringList());
  }

  void readPortMap() {
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        "[Settings]\nCOM1=/dev/wrong\n[ports]\ncom1 = "
        "/dev/ttyS4\nCOM9=/dev/serial/by-id/x\nCOM10=/dev/no\n");
    // Closing flushes the buffered text, which ReadPortMap needs to find under the path.
    f.close();
    // Section and key match in any case, and COM1 under [Settings] is ignored.
    TPortMap map = ReadPortMap(path);
    QCOMPARE(map.Devices[0], QString("/dev/ttyS4"));
    QCOMPARE(map.Devices[8], QString("/dev/serial/by-id/x"));
    for (int i = 1; i < 8; ++i) QVERIFY(map.Devices[i].isEmpty());
    QVERIFY(ReadPortMap(dir.filePath("none.ini")).Devices[0].isEmpty());
  }

  void resolve_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("expected");  // "@" stands for the fake root
    // clang-format off
    QTest::newRow("mapped") << "COM3" << "/dev/ttyS7";
    QTest::newRow("mapped, lower-case name") << "com3" << "/dev/ttyS7";
    QTest::newRow("first present") << "COM1" << "@/ttyUSB0";
    QTest::newRow("second present") << "COM2" << "@/ttyS0";
    // Two devices are present, so the fourth place gives an empty path.
    QTest::newRow("past the present ones") << "COM4" << "";
    QTest::newRow("not a port name") << "COM0" << "";
    QTest::newRow("COM10") << "COM10" << "";
    QTest::newRow("empty, as with no selection") << "" << "";
    // clang-format on
  }
  void resolve() {
    QFETCH(QString, port);
    QFETCH(QString, expected);
    TFakeDev dev;
    dev.Node("ttyUSB0");
    dev.Node("ttyS0");
    TPortMap map;
    // Entry 2 is COM3; its path lies outside the fake root and is still returned as written.
    map.Devices[2] = "/dev/ttyS7";
    QCOMPARE(ResolvePortDevice(port, map, dev.Root()), expected.replace("@", dev.Root()));
  }
};

QTEST_GUILESS_MAIN(TestPortMapping)
#include "test_port_mapping.moc"
