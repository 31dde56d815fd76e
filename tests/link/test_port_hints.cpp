/*
 * Checks the text PortHints builds for the nine COM ports from a port map, the system's device
 * reports and a fake device folder. Each data row of hints() rebuilds the same folder, map and
 * reports, then compares one entry of the returned list. A mapped port describes its map entry,
 * while an unmapped one takes the present device at its own number, if there is one. Paths in the
 * map and reports start with the fake root, so the folder has to exist first.
 */
#include <QtTest>

#include "FakeDev.h"
#include "link/PortDescription.h"

using namespace torvex;

namespace {

// Links in serial/by-id are listed by name ahead of other devices, so ttyUSB0 counts as device 1
// and ttyUSB1 as device 2.
const char FtdiById[] = "usb-FTDI_FT232R_USB_UART_A12345-if00-port0";
const char ProlificById[] = "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0";

}  // namespace

class TestPortHints : public QObject {
  Q_OBJECT
 private slots:
  // Five devices present, in this order: the two adapters with by-id names,
  // an adapter without one, two built-in ports. "@" stands for the fake root.
  void hints_data() {
    QTest::addColumn<int>("port");  // 1 for COM1
    QTest::addColumn<QString>("expected");
    QTest::newRow("enumerated USB adapter with its by-id name")
        << 1
        << QStringLiteral(
               "@/ttyUSB0 (serial device 1 of 5 present)\n"
               "By id: usb-FTDI_FT232R_USB_UART_A12345-if00-port0\n"
               "Maker: FTDI\nProduct: FT232R USB UART\nSerial number: A12345\n"
               "USB ids: 0403:6001");
    // The link is followed to ttyUSB1 to find its details; no serial number is reported for it, so
    // that line is left out.
    QTest::newRow("mapped through a by-id link")
        << 2
        << QStringLiteral(
               "@/ttyUSB1 (set in [Ports] as @/serial/by-id/%1)\n"
               "By id: %1\nMaker: Prolific Technology Inc.\n"
               "Product: USB-Serial Controller\nUSB ids: 067b:2303")
               .arg(ProlificById);
    QTest::newRow("enumerated adapter without a by-id name")
        << 3 << QStringLiteral("@/ttyACM0 (serial device 3 of 5 present)\nUSB ids: 2e8a:000a");
    QTest::newRow("mapped built-in port") << 4 << QStringLiteral("@/ttyS4 (set in [Ports])");
    // A mapping takes no device out of the count: ttyS4 is mapped to COM4 and is still fifth, so
    // COM5 shows it too.
    QTest::newRow("enumerated built-in port")
        << 5 << QStringLiteral("@/ttyS4 (serial device 5 of 5 present)");
    QTest::newRow("nothing present") << 6 << QStringLiteral("no device");
    QTest::newRow("mapped, not present")
        << 7 << QStringLiteral("no device (set in [Ports] as @/ttyUSB9)");
    QTest::newRow("mapped through another link")
        << 8 << QStringLiteral("@/ttyS0 (set in [Ports] as @/board)");
    QTest::newRow("last port, nothing present") << 9 << QStringLiteral("no device");
  }
  void hints() {
    QFETCH(int, port);
    QFETCH(QString, expected);
    TFakeDev dev;
    for (const char *n : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "ttyS4"}) dev.Node(n);
    dev.Link(QStringLiteral("serial/by-id/") + FtdiById, "../../ttyUSB0");
    dev.Link(QStringLiteral("serial/by-id/") + ProlificById, "../../ttyUSB1");
    dev.Link("board", "ttyS0");
    const QString r = dev.Root();

    TPortMap map;
    // Devices is indexed from 0, so entry 1 is COM2.
    map.Devices[1] = r + "/serial/by-id/" + ProlificById;
    map.Devices[3] = r + "/ttyS4";
    // ttyUSB9 has no node, so COM7 shows no device although infos still describes one.
    map.Devices[6] = r + "/ttyUSB9";
    map.Devices[7] = r + "/board";

    // As the system reports them: built-in ports with nothing but their
    // location, and an adapter that is no longer plugged in.
    QList<TSerialDeviceInfo> infos{
        {r + "/ttyS0", {}, {}, {}, {}, {}},
        {r + "/ttyUSB0", "FTDI", "FT232R USB UART", "A12345", 0x0403, 0x6001},
        {r + "/ttyUSB1", "Prolific Technology Inc.", "USB-Serial Controller", {}, 0x067b, 0x2303},
        {r + "/ttyACM0", {}, {}, {}, 0x2e8a, 0x000a},
        {r + "/ttyS4", {}, {}, {}, {}, {}},
        {r + "/ttyUSB9", "Gone", "Unplugged", "X1", 0x1234, 0x5678},
    };
    const QStringList hints = PortHints(map, infos, r);
    QCOMPARE(hints.size(), 9);
    QCOMPARE(hints[port - 1], expected.replace("@", r));
  }

  // An adapter plugged in later is what the next listing shows.
  void pluggedInLater() {
    TFakeDev dev;
    const QString r = dev.Root();
    QCOMPARE(PortHints(TPortMap(), {}, r).value(0), QStringLiteral("no device"));
    dev.Node("ttyUSB0");
    // The reports are empty in both calls, so the device and its count come from the folder alone.
    QCOMPARE(PortHints(TPortMap(), {}, r).value(0),
             r + QStringLiteral("/ttyUSB0 (serial device 1 of 1 present)"));
  }
};

QTEST_GUILESS_MAIN(TestPortHints)
#include "test_port_hints.moc"
