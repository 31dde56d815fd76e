/*
 * Checks how TIniFile reads, changes and refuses to write INI files, using real files in temporary
 * folders. Reading tests write exact bytes, then ask for a value along with a default that shows
 * when nothing usable was found. Writing tests compare the whole file afterwards, so a lost
 * comment, blank line or line end fails as surely as a wrong value. The permission tests take
 * rights away, try a write, give the rights back and only then check that the old content
 * survived. The tests share no state, since each works in a folder of its own.
 */
#include <QtTest>
#include <cstring>

#include <unistd.h>

#include "AsOrdinaryUser.h"
#include "TestFiles.h"
#include "settings/IniFile.h"

using namespace torvex;

// Qt Test runs the private slots as tests; one ending in _data fills the table for the slot of the
// same name, which then runs once per row. QVERIFY and QCOMPARE return from the slot on failure,
// so anything that must be undone has to be undone before them.
class TestIni : public QObject {
  Q_OBJECT
 private slots:
  // No row stores 77 in its file, so an expected 77 can only mean that the value was rejected or
  // the key not found.
  void readInteger_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");  // default is 77

    const QByteArray p = "[Parameters]\nPulseDiv=";
    // Puts the value into a one-key file: "12" gives "[Parameters]\nPulseDiv=12\n". The bytes go
    // in unchanged, blanks included.
    auto row = [&](const char *name, const QByteArray &value, int expected) {
      // clang-format off
      QTest::newRow(name) << (p + value + "\n") << "Parameters" << "PulseDiv" << expected;
      // clang-format on
    };
    row("decimal", "12", 12);
    row("negative", "-3000", -3000);
    row("plus sign", "+7", 7);
    row("blanks around", "  \t 42 \t", 42);
    row("0x hex", "0x0C", 12);
    row("0X hex", "0X10", 16);
    row("dollar hex", "$1f", 31);
    // The sign comes before the prefix: $10 is 16, so the result is -16.
    row("negative dollar hex", "-$10", -16);
    row("int max", "2147483647", 2147483647);
    // 2147483648 does not fit an int literal, so the smallest int is spelled as a subtraction.
    row("int min", "-2147483648", -2147483647 - 1);
    // One more than the largest int gives the default; it neither wraps to a negative number nor
    // stops at the limit.
    row("beyond int max", "2147483648", 77);
    // 0x80000000 is 2147483648, also one too many. Hex is read as a number, not as the bit pattern
    // of a negative int.
    row("hex beyond int", "0x80000000", 77);
    row("abc", "abc", 77);
    row("empty", "", 77);
    row("0x alone", "0x", 77);
    row("bad hex digit", "0x1G", 77);
    // The whole value has to be a number; a leading 5 is not enough.
    row("trailing text", "5 cm", 77);
    row("inner blank", "1 2", 77);
    row("decimal point", "1.5", 77);
    row("sign only", "-", 77);
    row("dollar only", "$", 77);
    row("non-ASCII digits", "\xEF\xBC\x91\xEF\xBC\x92", 77);

    // clang-format off
    QTest::newRow("section and key lower case")
        << QByteArray("[parameters]\npulsediv=3\n") << "Parameters" << "PulseDiv" << 3;
    QTest::newRow("section and key upper case")
        << QByteArray("[PARAMETERS]\nPULSEDIV=3\n") << "Parameters" << "PulseDiv" << 3;
    QTest::newRow("blanks around names")
        << QByteArray("  [ Parameters ]  \n  PulseDiv  = 3\n") << "Parameters" << "PulseDiv" << 3;
    QTest::newRow("CRLF lines")
        << QByteArray("[Parameters]\r\nPulseDiv=9\r\n") << "Parameters" << "PulseDiv" << 9;
    // The mark stands before the bracket, so unless it is skipped the first header is not
    // recognised and its keys are lost.
    QTest::newRow("UTF-8 mark before first section")
        << QByteArray("\xEF\xBB\xBF[Parameters]\nPulseDiv=9\n") << "Parameters" << "PulseDiv" << 9;
    QTest::newRow("key in another section")
        << QByteArray("[Settings]\nPulseDiv=9\n[Parameters]\nMotor=0\n") << "Parameters"
        << "PulseDiv" << 77;
    QTest::newRow("key before any section")
        << QByteArray("PulseDiv=9\n[Parameters]\n") << "Parameters" << "PulseDiv" << 77;
    QTest::newRow("missing section")
        << QByteArray("[Settings]\nCOMPort=2\n") << "Parameters" << "PulseDiv" << 77;
    QTest::newRow("commented-out key")
        << QByteArray("[Parameters]\n;PulseDiv=9\n") << "Parameters" << "PulseDiv" << 77;
    // The two keys differ only in case and so count as equal; the earlier one wins, giving 1.
    QTest::newRow("first of two equal keys")
        << QByteArray("[Parameters]\nPulseDiv=1\npulsediv=2\n") << "Parameters" << "PulseDiv" << 1;
    QTest::newRow("empty file") << QByteArray() << "Parameters" << "PulseDiv" << 77;
    QTest::newRow("non-ASCII name that folds to the section's")  // U+017F folds to "s"
        << QByteArray("[Parameter\xC5\xBF]\nPulseDiv=3\n") << "Parameters" << "PulseDiv" << 3;
    // The second header opens a section of its own. The first one is searched, and it is empty, so
    // the 9 is not found.
    QTest::newRow("section ends at the next header, also a repeated one")
        << QByteArray("[Parameters]\n[Parameters]\nPulseDiv=9\n") << "Parameters" << "PulseDiv"
        << 77;
    // clang-format on
  }
  void readInteger() {
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, expected);
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    WriteOrFail(path, file);
    QCOMPARE(TIniFile(path).ReadInteger(section, key, 77), expected);
    // Found in the first pass, or read on its own as at start-up: the same.
    QCOMPARE(TIniFile(path, {section}).ReadInteger(section, key, 77), expected);
    // No row's file has a section "Other", so asking for an absent one must not disturb the rest.
    // The rows with "[parameters]" and "[PARAMETERS]" also show that sections are picked without
    // regard to case.
    QCOMPARE(TIniFile::ReadSections(path, {"Other", section}).ReadInteger(section, key, 77),
             expected);
  }

  // Reading must not create the file as a side effect.
  void missingFileReadsDefaults() {
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("none.ini"));
    QCOMPARE(ini.ReadInteger("Parameters", "PulseDiv", 5), 5);
    QCOMPARE(ini.ReadString("Ports", "COM1", "x"), QString("x"));
    QVERIFY(!QFile::exists(dir.filePath("none.ini")));
  }

  void readString() {
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    WriteOrFail(path, "[ports]\ncom1 =  /dev/serial/by-id/usb-x_y-if00-port0 \nCOM2=\n");
    for (const TIniFile &ini : {TIniFile(path), TIniFile::ReadSections(path, {"Ports"})}) {
      QCOMPARE(ini.ReadString("Ports", "COM1", "-"),
               QString("/dev/serial/by-id/usb-x_y-if00-port0"));
      // A key with nothing after "=" is present and reads as an empty string; only a missing key,
      // as COM3 below, gives the default. ReadInteger differs: there an empty value gives the
      // default.
      QCOMPARE(ini.ReadString("Ports", "COM2", "-"), QString(""));
      QCOMPARE(ini.ReadString("Ports", "COM3", "-"), QString("-"));
    }
  }

  // Only the sections asked for are kept; the rest reads as missing, and
  // writing what was kept would drop the rest of the file.
  void sectionsReadAloneAreNotWritten() {
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    const QByteArray content = "[Ports]\nCOM1=/dev/ttyUSB1\n[Settings]\nCOMPort=3\n";
    WriteOrFail(path, content);
    TIniFile ini = TIniFile::ReadSections(path, {"Ports"});
    QVERIFY(ini.Readable());
    QVERIFY(ini.HasSection("Ports"));
    QVERIFY(!ini.HasSection("Settings"));
    QCOMPARE(ini.ReadInteger("Settings", "COMPort", 77), 77);
    // Changes only the object in memory, so that UpdateFile has something to write and its refusal
    // means something.
    ini.SetInteger("Ports", "COM2", 1);
    QString error;
    QVERIFY(!ini.UpdateFile(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(ReadAll(path), content);
  }

  void writeInteger_data() {
    QTest::addColumn<QByteArray>("before");  // "<missing>": no file yet
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("after");

    // clang-format off
    QTest::newRow("new file") << QByteArray("<missing>") << "Settings" << "COMPort" << 0
                              << QByteArray("[Settings]\nCOMPort=0\n");
    // Only the value changes: "vstart = 10 " becomes "vstart = -5". The blanks around "=" stay,
    // the one after the old value goes.
    QTest::newRow("replace in place keeps spelling, comments and order")
        << QByteArray("; bench 3\n[parameters]\nvstart = 10 \n; keep\nVEnd=20\n\n[Other]\nx=abc\n")
        << "Parameters" << "VStart" << -5
        << QByteArray("; bench 3\n[parameters]\nvstart = -5\n; keep\nVEnd=20\n\n[Other]\nx=abc\n");
    QTest::newRow("replace a non-integer value")
        << QByteArray("[Parameters]\nPulseDiv=abc\n") << "Parameters" << "PulseDiv" << 5
        << QByteArray("[Parameters]\nPulseDiv=5\n");
    // The new line goes right after Motor=1, so the note and the blank lines stay in front of the
    // next section.
    QTest::newRow("missing key after the section's last key, before blank lines")
        << QByteArray("[Parameters]\nMotor=1\n; note\n\n\n[Settings]\nCOMPort=3\n")
        << "Parameters" << "VEnd" << 7
        << QByteArray("[Parameters]\nMotor=1\nVEnd=7\n; note\n\n\n[Settings]\nCOMPort=3\n");
    QTest::newRow("missing key in a section without keys")
        << QByteArray("[Parameters]\n\n[Settings]\n") << "Parameters" << "Motor" << 0
        << QByteArray("[Parameters]\nMotor=0\n\n[Settings]\n");
    // The last line must be ended first, or the two keys would run together as "Motor=1VEnd=2".
    QTest::newRow("missing key in the last section without final line end")
        << QByteArray("[Parameters]\nMotor=1") << "Parameters" << "VEnd" << 2
        << QByteArray("[Parameters]\nMotor=1\nVEnd=2\n");
    QTest::newRow("missing section appended at the end")
        << QByteArray("[Other]\nx=1") << "Settings" << "COMPort" << 8
        << QByteArray("[Other]\nx=1\n\n[Settings]\nCOMPort=8\n");
    // The added lines, the blank separator included, take the line end the file already uses.
    QTest::newRow("CRLF file keeps CRLF")
        << QByteArray("[Settings]\r\nCOMPort=1\r\n") << "Parameters" << "Motor" << 0
        << QByteArray("[Settings]\r\nCOMPort=1\r\n\r\n[Parameters]\r\nMotor=0\r\n");
    QTest::newRow("CRLF replace keeps the line end")
        << QByteArray("[Settings]\r\nCOMPort=1\r\n") << "SETTINGS" << "comport" << -1
        << QByteArray("[Settings]\r\nCOMPort=-1\r\n");
    // Writing picks the same section as reading does; changing the second one would leave the old
    // value in effect.
    QTest::newRow("only the first of two equal sections")
        << QByteArray("[S]\na=1\n[s]\na=2\n") << "S" << "A" << 9
        << QByteArray("[S]\na=9\n[s]\na=2\n");
    // The byte 0xFF cannot occur in UTF-8, so decoding and re-encoding the file as text would
    // damage this line.
    QTest::newRow("unknown content kept")
        << QByteArray("garbage line\n[S]\n\x01\xFF binary\na=1\n") << "S" << "b" << 2
        << QByteArray("garbage line\n[S]\n\x01\xFF binary\na=1\nb=2\n");
    // clang-format on
  }
  void writeInteger() {
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    if (before != "<missing>") WriteOrFail(path, before);
    QVERIFY(TIniFile(path).WriteInteger(section, key, value));
    QCOMPARE(ReadAll(path), after);
    // A new object reads the value back from disk. No row writes 12345, so the default cannot pass
    // for a success.
    QCOMPARE(TIniFile(path).ReadInteger(section, key, 12345), value);
  }

  void writesKeepTheirOrderInANewFile() {
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    TIniFile ini(path);
    QVERIFY(ini.WriteInteger("Settings", "COMPort", 0));
    QVERIFY(ini.WriteInteger("Parameters", "Motor", 1));
    QVERIFY(ini.WriteInteger("Parameters", "VStart", -2047));
    // The key exists by now, so this replaces the 0 in the first section although another section
    // was written in between.
    QVERIFY(ini.WriteInteger("Settings", "COMPort", 4));
    QCOMPARE(ReadAll(path),
             QByteArray("[Settings]\nCOMPort=4\n\n[Parameters]\nMotor=1\nVStart=-2047\n"));
  }

  void writeIntoMissingFolderFails() {
    QTemporaryDir dir;
    QString path = dir.filePath("no/such/folder/t.ini");
    QVERIFY(!TIniFile(path).WriteInteger("Settings", "COMPort", 1));
    QVERIFY(!QFile::exists(path));
  }

  // Permission cases: root ignores file modes, so they only run as a user.
  void readOnlyFolderAndFile() {
    if (geteuid() == 0) QSKIP("root ignores file permissions");
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    const QByteArray content = "[Settings]\nCOMPort=3\n";
    WriteOrFail(path, content);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser);
    // Without the write right on the folder, no file can be created, renamed or removed in it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    bool written = TIniFile(path).WriteInteger("Settings", "COMPort", 5);
    // Restored before the checks, since a failing check leaves the function and the temporary
    // folder could then not be emptied.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QCOMPARE(ReadAll(path), content);
    // Also catches a temporary file left behind by the failed write.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.ini"});
  }

  void readOnlyFolderNewFile() {
    if (geteuid() == 0) QSKIP("root ignores file permissions");
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    bool written = TIniFile(dir.filePath("t.ini")).WriteInteger("Settings", "COMPort", 5);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QVERIFY(QDir(dir.path()).isEmpty());
  }

  // A file the user may not replace stays as it was, and nothing is left
  // beside it. A writable file in a read-only folder: replacing it would need
  // the folder, and a rewrite in place could truncate it on a full disk. A
  // read-only file in a folder anyone may write: a rename would replace it
  // although its mode says no. Root ignores file modes: checked as an
  // ordinary user, through the permissions everybody has.
  void fileThatMayNotBeReplacedIsLeftAlone_data() {
    QTest::addColumn<QFile::Permissions>("fileMode");
    QTest::addColumn<QFile::Permissions>("folderMode");
    const QFile::Permissions read = QFile::ReadOwner | QFile::ReadUser | QFile::ReadOther;
    const QFile::Permissions write = QFile::WriteOwner | QFile::WriteUser | QFile::WriteOther;
    const QFile::Permissions enter = QFile::ExeOwner | QFile::ExeUser | QFile::ExeOther;
    QTest::newRow("writable file, read-only folder") << (read | write) << (read | enter);
    QTest::newRow("read-only file, folder anyone may write") << read << (read | write | enter);
  }
  void fileThatMayNotBeReplacedIsLeftAlone() {
    QFETCH(QFile::Permissions, fileMode);
    QFETCH(QFile::Permissions, folderMode);
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    const QByteArray content = "[Ports]\nCOM1=/dev/ttyUSB3\n[Settings]\nCOMPort=3\n";
    WriteOrFail(path, content);
    QFile::setPermissions(path, fileMode);
    QFile::setPermissions(dir.path(), folderMode);
    bool written;
    QString error;
    {
      // The file is loaded and written while this object lives; it is gone before the folder's
      // mode is restored.
      TAsOrdinaryUser user;
      TIniFile ini(path);
      // Setting and writing are separate steps here because UpdateFile hands back the error text
      // checked below.
      ini.SetInteger("Settings", "COMPort", 5);
      written = ini.UpdateFile(&error);
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    // The message has to carry the system's own text for a denied access, in both rows.
    QVERIFY2(error.contains(QString::fromUtf8(std::strerror(EACCES))), qPrintable(error));
    QCOMPARE(ReadAll(path), content);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"t.ini"});
  }

  // Writing a file that cannot be read would lose its other lines.
  void unreadableFileIsNotOverwritten() {
    if (geteuid() == 0) QSKIP("root ignores file permissions");
    QTemporaryDir dir;
    QString path = dir.filePath("t.ini");
    const QByteArray content = "[Other]\nkeep=1\n";
    WriteOrFail(path, content);
    // Writing alone is allowed, so an overwrite could succeed here; the refusal has to come from
    // the failed read.
    QFile::setPermissions(path, QFile::WriteOwner);
    bool written = TIniFile(path).WriteInteger("Settings", "COMPort", 5);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(!written);
    QCOMPARE(ReadAll(path), content);
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestIni)
#include "test_ini.moc"
