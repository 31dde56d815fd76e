/*
 * Exercises ExportProfileText and TProfileTextReader on real files: what an export leaves on disk,
 * and what loads from text that is short, huge or damaged. Export tests count the calls of a
 * callback and inspect the TFailure handed back, so that a profile counts as saved just when its
 * text is complete. Load tests write bytes and pass them to Load, which runs Open, Next, Close and
 * Failed in that order, then compare the velocities read before the end or the failure. The tests
 * share one temporary folder and keep apart by file name.
 */
#include <QtTest>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

#include "ScratchDisk.h"
#include "TestFiles.h"
#include "files/ProfileTextFile.h"
#include "files/ProfileTextFormat.h"

using namespace torvex;

namespace {

// The deviations divide by n - 1. Nine 3s and a 4 have mean 3.1 and squared differences summing to
// 0.9; 0.9 / 9 = 0.1, whose root is 0.316. With -1 as the last load the mean is 2.6, the sum 14.4,
// and the root of 1.6 is 1.265.
const QByteArray ExampleLines =
    "100, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4,  3.16227766016838E-0001\r\n"
    "-12, 3, 3, 3, 3, 3, 3, 3, 3, 3, -1,  1.26491106406735E+0000\r\n"
    "0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  0.00000000000000E+0000\r\n";

// The samples must stay in the order of ExampleLines, which is compared byte for byte. No
// deviation is passed in, so the ones in that text have to come from MakeRecordedSample.
TProfile ExampleProfile() {
  TProfile p;
  p.Append(MakeRecordedSample(100, {3, 3, 3, 3, 3, 3, 3, 3, 3, 4}));
  p.Append(MakeRecordedSample(-12, {3, 3, 3, 3, 3, 3, 3, 3, 3, -1}));
  p.Append(MakeRecordedSample(0, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  return p;
}

// Large enough to span several write and read blocks, with values a run
// never records.
TProfile BigProfile(int count) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-300.0, 300.0);
  TProfile p;
  for (int i = 0; i < count; ++i) {
    TProfileData s;
    // For 40000 samples the velocities run from -20000 to 19999, so a lost or swapped line shows
    // up as a wrong velocity.
    s.Velocity = i - count / 2;
    for (double &l : s.Loads) l = value(random);
    // Deviations lie between -0.3 and 0.3, which puts both signs into the sign column.
    s.StdDev = value(random) * 1e-3;
    p.Append(s);
  }
  return p;
}

// After a failure, samples still holds what was read before it; tests check both fields together.
struct TLoadResult {
  QList<TProfileData> samples;
  bool failed = false;
};

// Next returns false at the end of the file and at a bad line alike, so Failed has to be asked
// afterwards to tell them apart. It is asked after Close, so the reader must keep its failure
// beyond closing.
TLoadResult Load(const QString &path) {
  TLoadResult r;
  TProfileTextReader reader;
  if (!reader.Open(path)) {
    r.failed = true;
    return r;
  }
  TProfileData s;
  while (reader.Next(s)) r.samples << s;
  reader.Close();
  r.failed = reader.Failed();
  return r;
}

// Exports the loaded samples again, for byte comparisons.
QByteArray Reexport(const QList<TProfileData> &samples) {
  // A refused sample gives a text no export can contain, so the byte comparison in the caller
  // fails instead of passing on a shortened result.
  std::string out;
  for (const TProfileData &s : samples)
    if (!AppendProfileLine(out, s)) return "<refused>";
  return QByteArray::fromStdString(out);
}

}  // namespace

class TestProfileTextFile : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  QString Path(const QString &name) const { return dir_.filePath(name); }

 private slots:
  // Every line is in the file when afterLastLine runs (the session marks the
  // profile saved there), and the file is replaced, not appended to.
  void exportWritesExamplesBeforeSaved() {
    const QString path = Path("examples");  // no extension added
    // The old content is longer than the 179 bytes of ExampleLines, so an export that overwrote
    // without cutting the file would leave a tail of x.
    WriteOrFail(path, QByteArray(500, 'x'));
    int calls = 0;
    // Filled inside the callback, because reading the file after the export returns could not show
    // whether the text was complete when the callback ran.
    QByteArray seenBySaved;
    TFailure error;
    QVERIFY(ExportProfileText(
        path, ExampleProfile(),
        [&] {
          ++calls;
          seenBySaved = ReadAll(path);
        },
        &error));
    QCOMPARE(calls, 1);
    QCOMPARE(seenBySaved, ExampleLines);
    QCOMPARE(ReadAll(path), ExampleLines);
    QVERIFY(!QFile::exists(path + ".txt"));
  }

  // A profile without samples is still a successful export: the callback runs once and the old
  // lines are gone. A null error pointer is accepted.
  void exportEmptyProfileGivesEmptyFile() {
    const QString path = Path("empty.txt");
    WriteOrFail(path, ExampleLines);
    int calls = 0;
    QVERIFY(ExportProfileText(
        path, TProfile(), [&] { ++calls; }, nullptr));
    QCOMPARE(calls, 1);
    QCOMPARE(QFileInfo(path).size(), 0);
  }

  void exportToFullDiskFails() {
    // Linux's /dev/full opens normally and fails writes with ENOSPC, so the error has to be
    // noticed after a successful open.
    if (!QFile::exists("/dev/full")) QSKIP("no /dev/full");
    int calls = 0;
    TFailure error;
    QVERIFY(!ExportProfileText(
        "/dev/full", ExampleProfile(), [&] { ++calls; }, &error));
    QCOMPARE(calls, 0);
    QCOMPARE(error.Kind, TFailureKind::NoSpace);
    QCOMPARE(error.Reason, QString::fromUtf8(std::strerror(ENOSPC)));
  }

  // A named pipe nobody reads must fail at once instead of blocking the window.
  void exportToPipeWithoutReaderFails() {
    const QString fifo = Path("out-fifo");
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    TFailure error;
    QVERIFY(!ExportProfileText(fifo, ExampleProfile(), {}, &error));
    QCOMPARE(error.Step, TFailureStep::Create);
    QCOMPARE(error.Kind, TFailureKind::NotFound);  // ENXIO: no reader at the other end
  }

  void exportToReadOnlyFolderFails() {
    const QString folder = Path("readonly");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    // Root writes anywhere; checking files as another user clears that.
    const bool root = ::geteuid() == 0;
    // setfsuid changes the identity for file access of this thread alone, so the export has to
    // touch the file on the calling thread for the check to mean anything.
    if (root) ::setfsuid(65534);
    int calls = 0;
    TFailure error;
    const bool ok = ExportProfileText(
        folder + "/p.txt", ExampleProfile(), [&] { ++calls; }, &error);
    // Restored before the first QVERIFY, which returns from the function when it fails and would
    // leave later tests running with the wrong identity.
    if (root) ::setfsuid(0);
    QVERIFY(!ok);
    QCOMPARE(calls, 0);
    QCOMPARE(error.Kind, TFailureKind::Permission);
    QCOMPARE(error.Reason, QString::fromUtf8(std::strerror(EACCES)));
    QVERIFY(!QFile::exists(folder + "/p.txt"));
  }

  // A load beyond 64 bits stops the export; the file stays as it was.
  void exportStopsAtUnwritableLoad() {
    TProfile profile = ExampleProfile();
    TProfileData bad = MakeRecordedSample(5, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    // 1e19 lies above 2^63, about 9.22e18, so it has no 64-bit form. It sits in the last load,
    // with a good sample following it.
    bad.Loads[9] = 1e19;
    profile.Append(bad);
    profile.Append(MakeRecordedSample(6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    const QString path = Path("stopped.txt");
    int calls = 0;
    TFailure error;
    QVERIFY(!ExportProfileText(
        path, profile, [&] { ++calls; }, &error));
    QCOMPARE(calls, 0);
    QCOMPARE(error.Kind, TFailureKind::BadContent);
    QCOMPARE(error.Line, 4);
    QVERIFY(!QFile::exists(path));
    // The wildcards and the Hidden filter also find a leftover temporary file whose name contains
    // the target's.
    QCOMPARE(QDir(Path("")).entryList({"*stopped*"}, QDir::Files | QDir::Hidden), QStringList());
  }

  // An export onto an existing profile on a full or read-only disk fails
  // with its kind, its step and the system's reason, and leaves the old
  // profile byte for byte.
  void failedExportKeepsTheOldFile_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<TFailureKind>("kind");
    QTest::addColumn<TFailureStep>("step");
    QTest::addColumn<int>("errorCode");
    QTest::newRow("full disk") << false << TFailureKind::NoSpace << TFailureStep::Write << ENOSPC;
    QTest::newRow("read-only disk")
        << true << TFailureKind::ReadOnly << TFailureStep::Create << EROFS;
  }
  void failedExportKeepsTheOldFile() {
    QFETCH(bool, readOnly);
    QFETCH(TFailureKind, kind);
    QFETCH(TFailureStep, step);
    QFETCH(int, errorCode);
    TScratchDisk disk;
    if (!disk.Mounted()) QSKIP("mounting a small tmpfs needs root");
    TProfile profile;
    // These lines take 58 to 61 bytes each, about 180 KB together, against the 179 bytes of the
    // old file.
    for (int v = 0; v < 3000; ++v)
      profile.Append(MakeRecordedSample(v, {1, 2, 3, 4, 5, 6, 7, 0, 1, 2}));
    // The old profile has to be written first; once the disk is full or read-only this step could
    // not succeed.
    QVERIFY(disk.Put("old.txt", ExampleLines));
    if (readOnly)
      QVERIFY(disk.MakeReadOnly());
    else
      disk.Fill();
    // Taken after the disk is prepared, so files added by that step do not count as left behind by
    // the export.
    const QStringList before = disk.Names();
    int calls = 0;
    TFailure error;
    QVERIFY(!ExportProfileText(
        disk.Path("old.txt"), profile, [&] { ++calls; }, &error));
    QCOMPARE(calls, 0);
    QCOMPARE(error.Kind, kind);
    QCOMPARE(error.Step, step);
    QCOMPARE(error.Reason, QString::fromUtf8(std::strerror(errorCode)));
    QCOMPARE(ReadAll(disk.Path("old.txt")), ExampleLines);
    QCOMPARE(disk.Names(), before);
  }

  // export -> load -> export gives the same bytes, across read and write
  // block boundaries.
  void roundTripThroughFiles() {
    const TProfile profile = BigProfile(40000);  // about 4 MB
    const QString path = Path("big.txt");
    QVERIFY(ExportProfileText(path, profile, {}, nullptr));
    const QByteArray written = ReadAll(path);
    const TLoadResult loaded = Load(path);
    QVERIFY(!loaded.failed);
    QCOMPARE(loaded.samples.size(), qsizetype(profile.Count()));
    for (int i = 0; i < profile.Count(); ++i) {
      QCOMPARE(loaded.samples[i].Velocity, profile.At(i).Velocity);
      // Loads are written as whole numbers cut towards zero, so 3.7 comes back as 3. Deviations
      // are left out here because 15 digits do not restore every double; the byte comparisons
      // below cover them.
      for (int k = 0; k < 10; ++k)
        QCOMPARE(loaded.samples[i].Loads[k], std::trunc(profile.At(i).Loads[k]));
    }
    QCOMPARE(Reexport(loaded.samples), written);
    const QString again = Path("again.txt");
    QVERIFY(ExportProfileText(
        again,
        [&] {
          TProfile p;
          for (const TProfileData &s : loaded.samples) p.Append(s);
          return p;
        }(),
        {}, nullptr));
    QCOMPARE(ReadAll(again), written);
  }

  void load_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QList<int>>("velocities");
    QTest::newRow("line ends of every kind, empty lines skipped")
        << QByteArray(
               "\r\n1,2,2,2,2,2,2,2,2,2,2,0\n\n2,2,2,2,2,2,2,2,2,2,2,0\r\n\r\n"
               "3,2,2,2,2,2,2,2,2,2,2,0")
        << false << QList<int>{1, 2, 3};
    QTest::newRow("empty file") << QByteArray() << false << QList<int>{};
    QTest::newRow("empty lines only") << QByteArray("\n\r\n\n") << false << QList<int>{};
    // The third line has eleven fields. The good fourth line must not be loaded, since reading
    // stops at the first failure.
    QTest::newRow("fails in the third line")
        << QByteArray(
               "1,2,2,2,2,2,2,2,2,2,2,0\r\n2,2,2,2,2,2,2,2,2,2,2,0\r\n"
               "3,2,2,2,2,2,2,2,2,2,2\r\n4,2,2,2,2,2,2,2,2,2,2,0\r\n")
        << true << QList<int>{1, 2};
    // A line holding a blank is not an empty line: it is parsed, and fails.
    QTest::newRow("line of blanks fails")
        << QByteArray("1,2,2,2,2,2,2,2,2,2,2,0\n \n") << true << QList<int>{1};
    // The explicit length of 25 is needed because a QByteArray made from a plain C string would
    // end at the NUL.
    QTest::newRow("NUL byte fails")
        << QByteArray("1,2,2,2,2,2,2,2,2,2,2,0\0\n", 25) << true << QList<int>{};
  }
  void load() {
    QFETCH(QByteArray, content);
    QFETCH(bool, failed);
    QFETCH(QList<int>, velocities);
    const QString path = Path("load.txt");
    WriteOrFail(path, content);
    const TLoadResult r = Load(path);
    QCOMPARE(r.failed, failed);
    QList<int> got;
    for (const TProfileData &s : r.samples) got << s.Velocity;
    QCOMPARE(got, velocities);
  }

  // Lines have no length limit: a line longer than the read block loads.
  void loadVeryLongLine() {
    const QString path = Path("long.txt");
    // The first line has 3 MiB of leading zeros before 5e-6 and a thirteenth field that is
    // ignored; the second has 3 MiB of blanks and no line end.
    WriteOrFail(path, "1,2,2,2,2,2,2,2,2,2,2,  " + QByteArray(3 << 20, '0') + "5e-6,x\n7," +
                          QByteArray(3 << 20, ' ') + "2,2,2,2,2,2,2,2,2,2,0");
    const TLoadResult r = Load(path);
    QVERIFY(!r.failed);
    QCOMPARE(r.samples.size(), 2);
    QCOMPARE(r.samples[0].StdDev, 5e-6);
    QCOMPARE(r.samples[1].Velocity, 7);
  }

  // Lines up to MaxProfileLineLength are taken whole, longer ones through
  // their short form, both in the buffer and across read blocks; a line whose
  // short form is still longer is refused, the lines before it loaded.
  void longLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QList<int>>("velocities");
    const int max = int(MaxProfileLineLength);
    const QByteArray tail = "2,2,2,2,2,2,2,2,2,2,0";
    // Velocity 7 padded with blanks to `length` characters in all.
    const auto padded = [&](int length) {
      // Velocity and tail take 23 characters, the rest is blanks. The short form keeps one of
      // them, so it is 24 characters long whatever the length asked for.
      return "7," + QByteArray(length - 2 - tail.size(), ' ') + tail;
    };
    const QByteArray first = "1,2,2,2,2,2,2,2,2,2,2,0\r\n";
    QTest::newRow("longest line taken whole") << first + padded(max) + "\r\n"
                                              << false << QList<int>{1, 7};
    QTest::newRow("one longer, compacted in the buffer") << first + padded(max + 1) + "\r\n"
                                                         << false << QList<int>{1, 7};
    QTest::newRow("two longer, compacted as it is read") << first + padded(max + 2) + "\r\n"
                                                         << false << QList<int>{1, 7};
    QTest::newRow("long last line without a line end")
        << first + padded(3 * max) << false << QList<int>{1, 7};
    // Without an LF the CR is no line end but part of the twelfth field, where it is not allowed.
    QTest::newRow("long last line ending in CR")
        << first + padded(3 * max) + "\r" << true << QList<int>{1};
    // A CR LF split by the end of the first read block.
    const QByteArray atBlockEnd = padded(int(TProfileTextReader::BlockBytes) - 1);
    QTest::newRow("CR at the end of a read block, LF after it")
        << atBlockEnd + "\r\n" + first << false << QList<int>{7, 1};
    QTest::newRow("CR at the end of a read block, no LF after it")
        << atBlockEnd + "\r" + first << true << QList<int>{};
    // Digits after the point cannot be dropped without changing the value, so this short form
    // outgrows the bound. The good line after it stays unread.
    QTest::newRow("digits past the bound refused")
        << first + "2,2,2,2,2,2,2,2,2,2,2,0." + QByteArray(max, '1') + "\r\n" + first << true
        << QList<int>{1};
    // About 12 MiB shrink to a few characters: the second field becomes a blank, one zero and the
    // 4, and the text after the twelfth comma is dropped.
    QTest::newRow("megabytes of padding the rules allow load")
        << first + "3," + QByteArray(3 << 20, ' ') + "000" + QByteArray(3 << 20, '0') + "4" +
               ",2,2,2,2,2,2,2,2,2, 0" + QByteArray(3 << 20, ' ') + ",ignored" +
               QByteArray(3 << 20, 'x') + "\r\n"
        << false << QList<int>{1, 3};
  }
  void longLines() {
    QFETCH(QByteArray, content);
    QFETCH(bool, failed);
    QFETCH(QList<int>, velocities);
    const QString path = Path("long-lines.txt");
    WriteOrFail(path, content);
    const TLoadResult r = Load(path);
    QCOMPARE(r.failed, failed);
    QList<int> got;
    for (const TProfileData &s : r.samples) got << s.Velocity;
    QCOMPARE(got, velocities);
  }

  // A line that never ends (a terabyte of a sparse file's holes) is refused
  // at its first byte instead of being read: this ends at once.
  void endlessLineIsRefusedAtOnce() {
    const QString path = Path("endless.txt");
    WriteOrFail(path, "1,2,2,2,2,2,2,2,2,2,2,0\r\n2,2,2");
    QFile file(path);
    // Growing the file to 2^40 bytes adds a hole that reads as zero bytes, so the second line
    // continues with NULs and has no LF.
    if (!file.resize(qint64(1) << 40))
      QSKIP("this file system takes no terabyte-sized sparse file");
    const TLoadResult r = Load(path);
    // Removed before the checks, so a failing one does not leave the huge file for later tests.
    file.remove();
    QVERIFY(r.failed);
    QCOMPARE(r.samples.size(), 1);
  }

  void openFails_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << "missing.txt";
    QTest::newRow("folder") << ".";
    // A blocking open would wait for a writer and hang the test, so Open has to refuse the pipe
    // without waiting.
    QTest::newRow("named pipe without writer") << "fifo";
    QTest::newRow("endless device") << "/dev/zero";
  }
  void openFails() {
    QFETCH(QString, name);
    // The folder is shared by the rows, so from the second row on the pipe exists already and
    // EEXIST is expected.
    QVERIFY(mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600) == 0 || errno == EEXIST);
    TProfileTextReader reader;
    QVERIFY(!reader.Open(name.startsWith('/') ? name : Path(name)));
    TProfileData s;
    // Calling Next after a failed Open must be harmless and return false.
    QVERIFY(!reader.Next(s));
  }

  void sizeHint() {
    const QString small = Path("small.txt");
    WriteOrFail(small, ExampleLines + "\r\n7,2,2,2,2,2,2,2,2,2,2,0");
    TProfileTextReader reader;
    QVERIFY(reader.Open(small));
    // Three example lines, one empty line and a last line without an end make 5, though four
    // samples would load.
    QCOMPARE(reader.SizeHint(), 5);  // empty line counted: an upper bound

    const QString big = Path("hint.txt");
    QVERIFY(ExportProfileText(big, BigProfile(40000), {}, nullptr));
    // The same reader is opened again without Close, so Open must drop the state of the small
    // file.
    QVERIFY(reader.Open(big));
    // The hint may exceed the true 40000 by up to a tenth but must not fall below it.
    QVERIFY2(reader.SizeHint() >= 40000 && reader.SizeHint() <= 44000,
             qPrintable(QString::number(reader.SizeHint())));
  }
};

QTEST_GUILESS_MAIN(TestProfileTextFile)
#include "test_profile_text_file.moc"
