// The table of profile formats and its readers: a file's format told from
// its first bytes, every format written and read back with what it says of
// its run, and the JSON-lines reader's quick path for its own sample lines
// taking exactly what the full JSON parser takes.
#include <QTemporaryDir>
#include <QtTest>

#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ProfileSamples.h"
#include "files/ProfileFormats.h"

using namespace torvex;

Q_DECLARE_METATYPE(TProfileFileFormat)

namespace {

TProfile Example() {
  TProfile profile;
  profile.Append(MakeRecordedSample(-3, {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 254.25}));
  profile.Append(MakeRecordedSample(-4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  profile.Append(MakeRecordedSample(-5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 255}));
  return profile;
}

}  // namespace

class TestProfileFormats : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  QString Write(const QByteArray &content) {
    const QString path = dir_.filePath(QStringLiteral("file"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
      qFatal("cannot write %s", qPrintable(path));
    return path;
  }

 private slots:
  void detection_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<TProfileFileFormat>("format");
    QTest::newRow("text line") << QByteArray("1, 2, 3") << TProfileFileFormat::Text;
    QTest::newRow("empty") << QByteArray() << TProfileFileFormat::Text;
    QTest::newRow("csv record") << QByteArray("# tool: x\n") << TProfileFileFormat::Csv;
    QTest::newRow("csv columns") << QByteArray("velocity,load1") << TProfileFileFormat::Csv;
    QTest::newRow("json object") << QByteArray("{\"type\"") << TProfileFileFormat::Jsonl;
    QTest::newRow("after empty lines") << QByteArray("\r\n\n{") << TProfileFileFormat::Jsonl;
    QTest::newRow("blank first") << QByteArray(" {") << TProfileFileFormat::Text;
  }
  void detection() {
    QFETCH(QByteArray, head);
    QFETCH(TProfileFileFormat, format);
    QCOMPARE(DetectProfileFileFormat(std::string_view(head.constData(), size_t(head.size()))),
             format);
  }

  void tableNamesEveryFormat() {
    QCOMPARE(ProfileFilesFilter(), QStringLiteral("Profiles (*.txt *.csv *.jsonl)"));
    QCOMPARE(ProfileFormatNames(), QStringLiteral("text, csv or jsonl"));
    for (const TProfileFormat &f : ProfileFormats()) {
      QCOMPARE(ProfileFormatNamed(QLatin1String(f.Name)), &f);
      QCOMPARE(&ProfileFormatOf(f.Format), &f);
    }
    QCOMPARE(ProfileFormatNamed(QStringLiteral("xml")), nullptr);
  }

  // Written through the table and read back: the samples, and for CSV and
  // JSON lines the record and the end.
  void writtenAndReadBack_data() {
    QTest::addColumn<TProfileFileFormat>("format");
    QTest::newRow("text") << TProfileFileFormat::Text;
    QTest::newRow("csv") << TProfileFileFormat::Csv;
    QTest::newRow("jsonl") << TProfileFileFormat::Jsonl;
  }
  void writtenAndReadBack() {
    QFETCH(TProfileFileFormat, format);
    TRunRecord record;
    record.DateTime = QStringLiteral("2026-03-01T10:00:00+01:00");
    record.Board = QStringLiteral("DI910");
    record.Motor = QStringLiteral("PK245");
    record.Microsteps = 8;
    record.PulseDiv = 2;
    record.VStart = -3;
    record.VEnd = -5;
    record.Tags = {{QStringLiteral("serial"), QStringLiteral("M-0042")}};
    TRunEnd end;
    end.Status = TRunEndStatus::BoardLost;
    end.Samples = 3;
    const QString path = dir_.filePath(QStringLiteral("out"));
    TFailure error;
    QVERIFY2(ExportProfileFile(path, Example(), ProfileFormatOf(format), record, end, {}, &error),
             qPrintable(error.Reason));
    TProfile read;
    qint32 start = 0;
    TProfileFileInfo info;
    QVERIFY(ReadProfileFile(path, read, start, &info));
    QCOMPARE(info.Format, format);
    QCOMPARE(start, -3);
    // The text format keeps 15 digits of StdDev; the others every bit.
    if (format != TProfileFileFormat::Text) {
      QVERIFY(SameSamples(read, Example()));
      QVERIFY(info.Record && info.End);
      QCOMPARE(info.Record->Board, record.Board);
      QCOMPARE(info.Record->DateTime, record.DateTime);
      QCOMPARE(info.Record->Motor, record.Motor);
      QCOMPARE(info.Record->Microsteps, 8);
      QCOMPARE(info.Record->PulseDiv, 2);
      QCOMPARE(info.Record->VEnd, -5);
      QCOMPARE(info.Record->Tags, record.Tags);
      QCOMPARE(info.End->Status, TRunEndStatus::BoardLost);
      QCOMPARE(info.End->Samples, 3);
    } else {
      QCOMPARE(read.Count(), 3);
      QVERIFY(!info.Record && !info.End);
    }
  }

  // One sample line after a record line; whether the reader takes it, and
  // the values it reads. The writer's own form takes the quick path; the
  // others go to the full parser, and the quick path may take nothing the
  // parser refuses.
  void jsonSampleLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("velocity");
    QTest::addColumn<double>("load10");
    const QByteArray loads = "1,2,3,4,5,6,7,8,9,";
    const auto line = [&](const QByteArray &velocity, const QByteArray &last,
                          const QByteArray &stddev = "0.5") {
      return "{\"type\":\"sample\",\"velocity\":" + velocity + ",\"loads\":[" + loads + last +
             "],\"stddev\":" + stddev + "}";
    };
    QTest::newRow("as written") << line("-12", "254.25") << true << -12 << 254.25;
    QTest::newRow("exponent") << line("7", "2.5e1") << true << 7 << 25.0;
    QTest::newRow("velocity 5e2") << line("5e2", "1") << true << 500 << 1.0;
    QTest::newRow("spaced") << QByteArray("{ \"type\": \"sample\", \"velocity\": 3, \"loads\": [") +
                                   loads + "10 ], \"stddev\": 0 }"
                            << true << 3 << 10.0;
    QTest::newRow("keys reordered")
        << QByteArray("{\"velocity\":4,\"stddev\":1,\"type\":\"sample\",\"loads\":[") + loads +
               "6]}"
        << true << 4 << 6.0;
    QTest::newRow("trailing blank") << line("2", "1") + " " << true << 2 << 1.0;
    QTest::newRow("leading zero") << line("01", "1") << false << 0 << 0.0;
    // Refused by the quick path, taken by the full parser as files have
    // always been.
    QTest::newRow("bare point") << line("1", "1.") << true << 1 << 1.0;
    QTest::newRow("inf") << line("1", "inf") << false << 0 << 0.0;
    QTest::newRow("nan") << line("1", "nan") << false << 0 << 0.0;
    QTest::newRow("plus sign") << line("1", "+1") << false << 0 << 0.0;
    QTest::newRow("null stddev") << line("1", "1", "null") << false << 0 << 0.0;
    QTest::newRow("velocity 1.5") << line("1.5", "1") << false << 0 << 0.0;
    QTest::newRow("velocity beyond 32 bits") << line("2147483648", "1") << false << 0 << 0.0;
    QTest::newRow("nine loads") << QByteArray("{\"type\":\"sample\",\"velocity\":1,\"loads\":[") +
                                       "1,2,3,4,5,6,7,8,9],\"stddev\":0}"
                                << false << 0 << 0.0;
    QTest::newRow("text after") << line("1", "1") + "x" << false << 0 << 0.0;
    QTest::newRow("cut short") << line("1", "1").chopped(1) << false << 0 << 0.0;
  }
  void jsonSampleLines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    QFETCH(int, velocity);
    QFETCH(double, load10);
    const QString path = Write("{\"type\":\"record\",\"motor\":\"M\"}\n" + line + "\n");
    TProfile read;
    qint32 start = 0;
    QCOMPARE(ReadProfileFile(path, read, start), taken);
    if (!taken) {
      QCOMPARE(read.Count(), 0);
      return;
    }
    QCOMPARE(read.Count(), 1);
    QCOMPARE(read.At(0).Velocity, velocity);
    QCOMPARE(read.At(0).Loads[9], load10);
  }

  // Lines across the reader's blocks, CR LF line ends and a last line
  // without its end: every sample, in order.
  void csvOverManyBlocks() {
    QByteArray text = "# motor: M\r\nvelocity,load1\r\n";
    const int count = 40000;  // about 1.3 MB: two blocks and more
    for (int v = 0; v < count; ++v) text += QByteArray::number(v) + ",1,2,3,4,5,6,7,8,9,10,0.5\r\n";
    text.chop(2);
    TProfile read;
    qint32 start = -1;
    QVERIFY(ReadProfileFile(Write(text), read, start));
    QCOMPARE(read.Count(), count);
    QCOMPARE(start, 0);
    QCOMPARE(read.At(count - 1).Velocity, count - 1);
    QCOMPARE(read.At(count - 1).StdDev, 0.5);
  }

  // Whatever the format, a file that does not load says why: its kind, and
  // for a broken file the line (empty lines and record lines counted), so a
  // missing file, one the user may not read and a broken one differ.
  void failuresSayWhy_data() {
    QTest::addColumn<QString>("name");  // "" for the file of `content`
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<TFailureKind>("kind");
    QTest::addColumn<qint64>("line");
    const QByteArray csv = "# motor: M\nvelocity,load1\n1,1,2,3,4,5,6,7,8,9,10,0.5\n";
    const QByteArray jsonl = "{\"type\":\"record\"}\n";
    QTest::newRow("missing") << QStringLiteral("missing") << QByteArray() << TFailureKind::NotFound
                             << qint64(0);
    QTest::newRow("folder") << QStringLiteral(".") << QByteArray() << TFailureKind::NotRegular
                            << qint64(0);
    QTest::newRow("device") << QStringLiteral("/dev/zero") << QByteArray()
                            << TFailureKind::NotRegular << qint64(0);
    QTest::newRow("text, field") << QString() << QByteArray("1,1,2,3,4,5,6,7,8,9,10,0\n\n2,x\n")
                                 << TFailureKind::BadContent << qint64(3);
    QTest::newRow("text, last line without end")
        << QString() << QByteArray("1,1,2,3,4,5,6,7,8,9,10,0\r\n2,1") << TFailureKind::BadContent
        << qint64(2);
    QTest::newRow("text, a line too long")
        << QString() << QByteArray("1,1,2,3,4,5,6,7,8,9,10,0." + QByteArray(5000, '1') + "x\n")
        << TFailureKind::BadContent << qint64(1);
    QTest::newRow("csv, no column names")
        << QString() << QByteArray("# motor: M\n\n1,1,2,3,4,5,6,7,8,9,10,0.5\n")
        << TFailureKind::BadContent << qint64(3);
    QTest::newRow("csv, sample") << QString() << csv + "2,1,2\r\n"
                                 << TFailureKind::BadContent << qint64(4);
    QTest::newRow("json lines, truncated") << QString() << jsonl + "{\"velocity\":1,\"loads\":[1"
                                           << TFailureKind::BadContent << qint64(2);
  }
  void failuresSayWhy() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(TFailureKind, kind);
    QFETCH(qint64, line);
    const QString path = name.isEmpty()         ? Write(content)
                         : name.startsWith('/') ? name
                                                : dir_.filePath(name);
    TProfile read;
    qint32 start = 0;
    TFailure failure;
    QVERIFY(!ReadProfileFile(path, read, start, nullptr, &failure));
    QCOMPARE(failure.Kind, kind);
    QCOMPARE(failure.Line, line);
    QCOMPARE(read.Count(), 0);
    // The streaming reader the command line uses says the same.
    TProfileFileReader reader;
    TProfileData sample;
    if (reader.Open(path))
      while (reader.Next(sample)) {
      }
    QVERIFY(reader.Failed());
    QCOMPARE(reader.Failure().Kind, kind);
    QCOMPARE(reader.Failure().Line, line);
  }

  // The user may not read it: not the same as missing or broken.
  void unreadableFile() {
    const QString path = Write("1,1,2,3,4,5,6,7,8,9,10,0\n");
    QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    // Root reads anything; reading as another user clears that.
    const bool root = ::geteuid() == 0;
    if (root) ::setfsuid(65534);
    TProfile read;
    qint32 start = 0;
    TFailure failure;
    const bool ok = ReadProfileFile(path, read, start, nullptr, &failure);
    if (root) ::setfsuid(0);
    QVERIFY(!ok);
    QCOMPARE(failure.Kind, TFailureKind::Permission);
    QCOMPARE(failure.Reason, QString::fromUtf8(std::strerror(EACCES)));
  }
};

QTEST_GUILESS_MAIN(TestProfileFormats)
#include "test_profile_formats.moc"
