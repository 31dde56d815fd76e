/*
 * Checks how the tool's six settings travel between the settings file and the program.
 * ReadSettings hands each key and value to a callback, which the tests collect in a list, and
 * WriteSettings puts a TSettingsValues back into the file. The main cases read a file, write new
 * values and compare the whole file byte for byte, then read it again. Others use full or
 * read-only disks, pipes, devices and oversized files, and look at standard error for the one line
 * that reports the problem.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <cstdio>
#include <cstring>
#include <functional>

#include "ScratchDisk.h"
#include "TestFiles.h"
#include "settings/PortSettings.h"
#include "settings/SettingsFile.h"

using namespace torvex;

namespace {

using TRead = QList<QPair<TSettingKey, int>>;

// The list keeps the order of the callbacks, so comparing it with Keys checks the order in which
// settings are applied as well as their values.
TRead ReadAllKeys(const QString &path) {
  TRead read;
  ReadSettings(path, [&](TSettingKey key, int value) { read.append({key, value}); });
  return read;
}

// Lists the pairs in the order ReadSettings is expected to report them. TSettingsValues is filled
// in the same order in these tests, so Keys(4, 1, 7, 8, 9, 2) is what TSettingsValues{4, 1, 7, 8,
// 9, 2} must read back as.
TRead Keys(int com, int motor, int vStart, int vEnd, int pulseDiv, int microsteps) {
  return {{TSettingKey::COMPort, com},       {TSettingKey::Motor, motor},
          {TSettingKey::VStart, vStart},     {TSettingKey::VEnd, vEnd},
          {TSettingKey::PulseDiv, pulseDiv}, {TSettingKey::Microsteps, microsteps}};
}

// Runs work with standard error going to a file; returns what it said.
QByteArray CaptureStderr(const std::function<void()> &work) {
  QTemporaryFile capture;
  // The work is not run in this case. The marker contains no line end, so a caller that expects
  // one line of output fails.
  if (!capture.open()) return "<no capture>";
  // Text already buffered belongs to the old target and has to leave before descriptor 2 is
  // switched.
  std::fflush(stderr);
  // Keeps a second descriptor for the real standard error, from which descriptor 2 is restored and
  // which is closed afterwards.
  const int saved = ::dup(2);
  ::dup2(capture.handle(), 2);
  work();
  // Flushed while descriptor 2 still points at the file; later the text would go to the real
  // standard error and be missing from the result.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  // Both descriptors share one file offset, which the output has moved to the end. Reading has to
  // start again from 0.
  capture.seek(0);
  return capture.readAll();
}

}  // namespace

// Private slots run as tests, and those ending in _data fill the rows for the slot they are named
// after.
class TestSettingsFile : public QObject {
  Q_OBJECT
 private slots:
  void pathIsNextToTheExecutable() {
    QTemporaryDir elsewhere;
    QString before = QDir::currentPath();
    // The current folder is moved away for the call, so a path built relative to it would show up.
    // It is put back before the checks, which may leave the function early.
    QDir::setCurrent(elsewhere.path());
    QString path = SettingsFilePath();
    QDir::setCurrent(before);
    QCOMPARE(QFileInfo(path).fileName(), QString("TorvexProfiler910.ini"));
    QCOMPARE(QFileInfo(path).absolutePath(),
             QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
  }

  void read_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TRead>("expected");
    // The defaults, in order: COMPort 0, Motor 1, VStart 0, VEnd 0, PulseDiv 5, Microsteps 4.
    QTest::newRow("missing file: defaults in order")
        << QByteArray("<missing>") << Keys(0, 1, 0, 0, 5, 4);
    QTest::newRow("all keys, other letter cases")
        << QByteArray(
               "[SETTINGS]\ncomport=8\n[parameters]\nMOTOR=0\nvstart=-3000\nVEnd=5000\n"
               "pulsediv=0x0C\nMicroSteps=6\n")
        << Keys(8, 0, -3000, 5000, 12, 6);
    // Two kinds of bad input part here. Motor=abc and the empty VStart are no numbers and become 1
    // and 0, while COMPort 12 and Microsteps -1 are numbers and pass through unchanged.
    QTest::newRow("bad values give their defaults, out of range kept for the controls")
        << QByteArray(
               "[Settings]\nCOMPort=12\n[Parameters]\nMotor=abc\nVStart=\nPulseDiv=0x10\n"
               "Microsteps=-1\n")
        << Keys(12, 1, 0, 0, 16, -1);
    // Each key is looked up in its own section, so COMPort under [Parameters] and Motor under
    // [Settings] leave both at their defaults.
    QTest::newRow("keys in the wrong section are not seen")
        << QByteArray("[Parameters]\nCOMPort=3\n[Settings]\nMotor=0\n") << Keys(0, 1, 0, 0, 5, 4);
  }
  void read() {
    QFETCH(QByteArray, file);
    QFETCH(TRead, expected);
    QTemporaryDir dir;
    QString path = dir.filePath("TorvexProfiler910.ini");
    if (file != "<missing>") WriteOrFail(path, file);
    QCOMPARE(ReadAllKeys(path), expected);
  }

  // A failing apply ends the reading quietly; later keys are not applied.
  void failureWhileApplyingIsDropped() {
    QTemporaryDir dir;
    QList<TSettingKey> applied;
    ReadSettings(dir.filePath("none.ini"), [&](TSettingKey key, int) {
      applied.append(key);
      // The key is recorded before the throw, so VStart is the last entry expected. An exception
      // that escaped ReadSettings would fail the test, as nothing here catches it.
      if (key == TSettingKey::VStart) throw std::runtime_error("control refused the value");
    });
    QCOMPARE(applied,
             (QList<TSettingKey>{TSettingKey::COMPort, TSettingKey::Motor, TSettingKey::VStart}));
  }

  void writeCreatesFileInWrittenOrder() {
    QTemporaryDir dir;
    QString path = dir.filePath("TorvexProfiler910.ini");
    // A default TSettingsValues holds the same numbers that reading a missing file reports, so a
    // first close writes 0, 1, 0, 0, 5 and 4.
    WriteSettings(path, TSettingsValues{});
    QCOMPARE(ReadAll(path), QByteArray("[Settings]\nCOMPort=0\n\n[Parameters]\nMotor=1\nVStart=0\n"
                                       "VEnd=0\nPulseDiv=5\nMicrosteps=4\n"));
  }

  void writeKeepsOtherContentAndReadsBack() {
    QTemporaryDir dir;
    QString path = dir.filePath("TorvexProfiler910.ini");
    WriteOrFail(path,
                "; bench A\r\n[ports]\r\ncom1=/dev/ttyUSB3\r\n[parameters]\r\nvend = 9\r\n"
                "Extra=x\r\n");
    // The old vend line is changed where it stands, with its spelling and blanks. The other four
    // [Parameters] keys follow Extra=x in the order they are written, and the missing [Settings]
    // goes to the end.
    WriteSettings(path, TSettingsValues{-1, 0, -2047, 2047, 15, 6});
    QCOMPARE(
        ReadAll(path),
        QByteArray("; bench A\r\n[ports]\r\ncom1=/dev/ttyUSB3\r\n[parameters]\r\nvend = 2047\r\n"
                   "Extra=x\r\nMotor=0\r\nVStart=-2047\r\nPulseDiv=15\r\nMicrosteps=6\r\n"
                   "\r\n[Settings]\r\nCOMPort=-1\r\n"));
    QCOMPARE(ReadAllKeys(path), Keys(-1, 0, -2047, 2047, 15, 6));
  }

  // A start and a close as the window has them: one read of the file for the
  // port map and the keys, then the six keys written. Whatever else the file
  // holds comes back byte for byte.
  void startAndCloseKeepEverythingElse_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<TRead>("read");
    QTest::addColumn<QString>("com1");
    QTest::addColumn<QByteArray>("after");

    // The VStart=99 under [Other] is a decoy: it must be neither read as the tool's VStart nor
    // changed by the write.
    const QByteArray head =
        "\xEF\xBB\xBF; written by hand\r\n"
        "orphan=1\r\n"
        "[Other]\r\n; a comment of its own\r\nVStart=99\r\n\r\n"
        "[ports]\r\ncom1 = /dev/ttyUSB7\r\n";
    // QByteArrayLiteral takes the length from the literal. Building the array from a plain
    // character pointer would stop at the first zero byte and cut off the rest.
    const QByteArray tail = QByteArrayLiteral(
        "[Binary]\r\n\x01\xFF\x00=\x00\t\r\r\n"
        "[Tail]\r\nlast=line without end");
    // A second settings section in other letters. The first one supplies COMPort 3 and receives
    // the new 4, while this one keeps its 8.
    const QByteArray repeated = "[SETTINGS]\r\nCOMPort=8\r\n";
    // Edited lines keep their own line ends, here LF. The three added keys end in CRLF like the
    // file's first line, although their neighbours do not, and they go in above the blank line.
    QTest::newRow("comments, other sections, a repeated section, mixed line ends")
        << (head + "[settings]\r\n  COMPort = 3\r\n[Parameters]\nVStart=\t-5\n# note\nMotor=0\n\n" +
            repeated + tail)
        << Keys(3, 0, -5, 0, 5, 4) << "/dev/ttyUSB7"
        << (head + "[settings]\r\n  COMPort = 4\r\n[Parameters]\nVStart=\t7\n# note\nMotor=1\n" +
            "VEnd=8\r\nPulseDiv=9\r\nMicrosteps=2\r\n\n" + repeated + tail);
    QTest::newRow("the tool's sections missing: appended after the rest")
        << (head + tail) << Keys(0, 1, 0, 0, 5, 4) << "/dev/ttyUSB7"
        << (head + tail +
            "\r\n\r\n[Settings]\r\nCOMPort=4\r\n\r\n[Parameters]\r\nMotor=1\r\nVStart=7\r\n"
            "VEnd=8\r\nPulseDiv=9\r\nMicrosteps=2\r\n");

    // Start-up reads the file in blocks: the tool's lines lie across block
    // boundaries, after a line longer than a block.
    const QByteArray longLine = "[Other]\nx=" + QByteArray(200000, 'x') + "\n";
    for (int shift = 0; shift < 16; ++shift) {
      QByteArray file = longLine;
      // The start of the next 65536-byte block after the long line. That line and its header take
      // 200011 bytes, which is 3 whole blocks and a part, so the boundary is 4 * 65536 = 262144.
      const qsizetype boundary = (file.size() / 65536 + 1) * 65536;
      const QByteArray sections = "[Parameters]\r\nVEnd=-9\r\n[Ports]\r\nCOM1=/dev/ttyS3\r\n";
      // The 10 stands for the 9 bytes of the filler header line and the final line end. The file
      // so far then ends 8 + shift bytes before the boundary. With shift 5 the boundary falls 13
      // bytes into the sections, between the CR and LF of the [Parameters] line; shift 15 puts it
      // just after the VEnd line.
      file += "[Filler]\n" + QByteArray(boundary - 8 - shift - file.size() - 10, 'f') + "\n";
      QTest::addRow("block boundary %d bytes into the tool's lines", 8 + shift)
          << (file + sections) << Keys(0, 1, 0, -9, 5, 4) << "/dev/ttyS3"
          << (file + "[Parameters]\r\nVEnd=8\r\nMotor=1\nVStart=7\nPulseDiv=9\nMicrosteps=2\n" +
              "[Ports]\r\nCOM1=/dev/ttyS3\r\n\n[Settings]\nCOMPort=4\n");
    }
  }
  void startAndCloseKeepEverythingElse() {
    QFETCH(QByteArray, before);
    QFETCH(TRead, read);
    QFETCH(QString, com1);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QString path = dir.filePath("TorvexProfiler910.ini");
    WriteOrFail(path, before);
    {
      // One load serves both the port map and the keys, and the block drops it before the write,
      // which is given the path and not this object.
      const TIniFile start = ReadSettingsFile(path);
      QCOMPARE(ReadPortMap(start, {}).Devices[0], com1);
      TRead got;
      ReadSettings(start, [&](TSettingKey key, int value) { got.append({key, value}); });
      QCOMPARE(got, read);
    }
    WriteSettings(path, TSettingsValues{4, 1, 7, 8, 9, 2});
    QCOMPARE(ReadAll(path), after);
    QCOMPARE(ReadAllKeys(path), Keys(4, 1, 7, 8, 9, 2));
  }

  // A full or read-only disk: the old file stays byte for byte, nothing is
  // left beside it, and one line on standard error names the file.
  void writeFailureKeepsTheFile_data() {
    // The reason column holds the system's own error text, so the check does not depend on a fixed
    // wording.
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("full disk") << false << QByteArray(std::strerror(ENOSPC));
    QTest::newRow("read-only disk") << true << QByteArray(std::strerror(EROFS));
  }
  void writeFailureKeepsTheFile() {
    QFETCH(bool, readOnly);
    QFETCH(QByteArray, reason);
    TScratchDisk disk;
    if (!disk.Mounted()) QSKIP("mounting a small tmpfs needs root");
    const QByteArray old = "; bench A\n[Settings]\nCOMPort=3\n[Ports]\nCOM1=/dev/ttyUSB0\n";
    // The old file has to be in place before the disk is filled or made read-only.
    QVERIFY(disk.Put("s.ini", old));
    if (readOnly)
      QVERIFY(disk.MakeReadOnly());
    else
      disk.Fill();
    // Taken after the disk is prepared, so anything that filling it leaves behind is part of the
    // list and not mistaken for a remnant of the failed write.
    const QStringList before = disk.Names();
    const QByteArray said = CaptureStderr([&] { WriteSettings(disk.Path("s.ini"), {}); });
    QCOMPARE(ReadAll(disk.Path("s.ini")), old);
    QCOMPARE(disk.Names(), before);
    // The name is compared in the file system's encoding, as raw bytes. Counting line ends makes
    // sure that one failure gives one message.
    QVERIFY2(said.contains(QFile::encodeName(disk.Path("s.ini"))) && said.contains(reason) &&
                 said.count('\n') == 1,
             said.constData());
  }

  // What is not a regular settings file is not read (a pipe would hang the
  // start, /dev/zero fill the memory) and is never replaced on closing.
  void onlyRegularFilesOfBoundedSizeAreRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("endless device") << "zero";
    QTest::newRow("larger than the bound") << "huge";
  }
  void onlyRegularFilesOfBoundedSizeAreRead() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath("s.ini");
    // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody
    // does here.
    if (kind == "fifo") QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    if (kind == "zero") path = "/dev/zero";
    if (kind == "huge") {
      WriteOrFail(path, "[Settings]\nCOMPort=3\n");
      // Extends the file to one byte over the bound. Its start is still a valid COMPort=3, so a
      // read of even the first part would show up as 3 where the default 0 is expected.
      QVERIFY(::truncate(QFile::encodeName(path).constData(), MaxIniFileSize + 1) == 0);
    }
    QElapsedTimer clock;
    clock.start();
    TRead read;
    const QByteArray said = CaptureStderr([&] {
      ReadSettings(ReadSettingsFile(path), [&](TSettingKey key, int value) {
        read.append({key, value});
      });
    });
    QVERIFY2(clock.elapsed() < 5000, "the read must not wait for the file");
    // A refused file counts as a missing one: all six keys still arrive, with their defaults.
    QCOMPARE(read, Keys(0, 1, 0, 0, 5, 4));
    QVERIFY2(said.contains(QFile::encodeName(path)) && said.count('\n') == 1, said.constData());
    CaptureStderr([&] { WriteSettings(path, TSettingsValues{7, 0, 1, 2, 3, 4}); });
    // A write that renamed a new file over the path would have turned the pipe into a regular
    // file.
    if (kind == "fifo") QVERIFY(!QFileInfo(path).isFile());
    if (kind == "huge") QCOMPARE(QFileInfo(path).size(), MaxIniFileSize + 1);
  }

  // The folder does not exist, so nothing can be written. The call has to return normally all the
  // same and leave no file.
  void writeFailureIsSilent() {
    QTemporaryDir dir;
    QString path = dir.filePath("missing-folder/TorvexProfiler910.ini");
    WriteSettings(path, TSettingsValues{});
    QVERIFY(!QFile::exists(path));
  }
};

// The main creates a QCoreApplication, which applicationFilePath in the first test depends on.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
