// compare, run --reference and the profile formats of torvex-profiler-cli:
// verdicts at the tolerance's bounds, velocities only one file has, the three
// formats read back, and samples on standard output while the sweep goes on.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "BoardSim.h"
#include "CliProcess.h"
#include "CliTestCase.h"
#include "ProfileLines.h"
#include "SimSupport.h"
#include "TestFiles.h"

using namespace torvex;

// Runs the command-line program on profiles written into a temporary folder and on sweeps of a
// simulated board, then judges exit status, standard output and standard error together. Qt Test
// calls a slot once per row of the table that its _data namesake fills. The tests share the folder
// and reuse file names from row to row, so each one writes the files it reads before it starts the
// program. Exit status 0 means passed, 4 a profile that was judged and failed, and 1 a request
// that was refused.
class TestCliCompare : public TCliTestCase {
  Q_OBJECT

  QString Write(const QString &name, const QByteArray &content) {
    // The returned path goes straight into the program's arguments. Names such as ref.csv come
    // back in each row, so the file has to be written again before each use.
    return WriteOrFail(dir_.filePath(name), content);
  }

  // The velocities may run downwards as well, and "-" as out means standard output. Callers append
  // further options with <<. The motor, microsteps and pulse divider must stay those of
  // RecordedCsv, because run --reference also judges whether the settings agree.
  static QStringList RunArgs(const boardsim::TBoardSim &sim, int from, int to, const QString &out) {
    // The settings that RecordedCsv's record names by default.
    return CliRunArgs(SimDevice(sim), from, to, out,
                      {"--motor", "QD760", "--microsteps", "16", "--pulse-div", "5", "--quiet"});
  }

 private slots:
  // Qt Test runs this slot first and skips the tests if it fails, so no test works with a folder
  // that could not be made.
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // The reference has peak 7 at velocity 0 (its highest) and peak 3 at 1..3.
  void compareVerdicts_data() {
    QTest::addColumn<QByteArray>("candidate");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<int>>("outside");
    QTest::addColumn<QList<int>>("onlyInReference");
    QTest::addColumn<QList<int>>("onlyInCandidate");
    // Spells out the same samples as the reference that compareVerdicts writes. The two must
    // change together, or the rows no longer differ from the reference by the amounts they are
    // meant to show.
    const QByteArray same = Flat(0, 7) + Flat(1, 3) + Flat(2, 3) + Flat(3, 3);
    QTest::newRow("identical") << same << QStringList{} << 0 << QList<int>{} << QList<int>{}
                               << QList<int>{};
    // Velocity 1 is 1 above its reference and velocity 2 is 1 below it: a difference equal to the
    // tolerance passes in both directions.
    QTest::newRow("default tolerance 1, at the bound")
        << Flat(0, 7) + Flat(1, 4) + Flat(2, 2) + Flat(3, 3) << QStringList{} << 0 << QList<int>{}
        << QList<int>{} << QList<int>{};
    QTest::newRow("absolute, just inside")
        << Flat(0, 7) + Flat(1, 3.5) + Flat(2, 3) + Flat(3, 3) << QStringList{"--tolerance", "0.5"}
        << 0 << QList<int>{} << QList<int>{} << QList<int>{};
    // Velocity 1 differs by exactly 0.5 and stays inside, velocity 2 by 3 - 2.49 = 0.51 and is the
    // one listed.
    QTest::newRow("absolute, just outside")
        << Flat(0, 7) + Flat(1, 3.5) + Flat(2, 2.49) + Flat(3, 3)
        << QStringList{"--tolerance", "0.5"} << 4 << QList<int>{2} << QList<int>{} << QList<int>{};
    // 10 % of the reference's highest peak 7 is 0.7 at every velocity.
    QTest::newRow("percent, just inside")
        << Flat(0, 6.3) + Flat(1, 3.7) + Flat(2, 2.3) + Flat(3, 3)
        << QStringList{"--tolerance", "10%"} << 0 << QList<int>{} << QList<int>{} << QList<int>{};
    // Velocities 0 and 2 are off by 0.71 against a tolerance of 0.7. Velocity 1 is off by 0.7 and
    // must stay inside, although 3.7 - 3 in double arithmetic comes out slightly above 0.7, so
    // rounding must not tip it over.
    QTest::newRow("percent, just outside")
        << Flat(0, 7.71) + Flat(1, 3.7) + Flat(2, 2.29) + Flat(3, 3)
        << QStringList{"--tolerance", "10%"} << 4 << QList<int>{0, 2} << QList<int>{}
        << QList<int>{};
    // The three pairs that can be compared agree, so the failure comes from the gap at velocity 2
    // alone and the list of outside velocities stays empty.
    QTest::newRow("reference velocity missing")
        << Flat(0, 7) + Flat(1, 3) + Flat(3, 3) << QStringList{} << 4 << QList<int>{}
        << QList<int>{2} << QList<int>{};
    // The candidate holds velocity 4 before -1, yet -1 is expected first: the list is ordered by
    // velocity and not by place in the file. Velocities the reference lacks do not fail the
    // comparison.
    QTest::newRow("extra velocity in the profile")
        << same + Flat(4, 3) + Flat(-1, 0) << QStringList{} << 0 << QList<int>{} << QList<int>{}
        << QList<int>{-1, 4};
    // Same peaks; velocity 2 turns yellow (0.5), velocity 3 red (0.55).
    const QByteArray classes = Flat(0, 7) + Flat(1, 3) +
                               Line(2, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 0.5) +
                               Line(3, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 0.55);
    // The peaks are equal, so the tolerance has nothing to object to; a changed class alone puts a
    // velocity among the outside ones.
    QTest::newRow("class change fails by default")
        << classes << QStringList{} << 4 << QList<int>{2, 3} << QList<int>{} << QList<int>{};
    QTest::newRow("class change ignored") << classes << QStringList{"--class-change", "ignore"} << 0
                                          << QList<int>{} << QList<int>{} << QList<int>{};
  }
  // Asks for the same comparison three times, as JSON, as text and as JSON with --all, so that the
  // forms cannot drift apart in verdict or in what they list.
  void compareVerdicts() {
    QFETCH(QByteArray, candidate);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QList<int>, outside);
    QFETCH(QList<int>, onlyInReference);
    QFETCH(QList<int>, onlyInCandidate);
    // The first file on the command line is the reference and the second the candidate; swapping
    // them would swap the two only_in lists and the base of a percent tolerance.
    const QString ref = Write("ref.csv", RecordedCsv(Flat(0, 7) + FlatProfile(1, 3, 3)));
    const QString cand = Write("cand.csv", RecordedCsv(candidate));

    const TCliResult json = Cli(QStringList{"compare", ref, cand, "--json"} + options);
    QCOMPARE(json.ExitCode, exitCode);
    const QJsonObject o = QJsonDocument::fromJson(json.Out).object();
    QCOMPARE(o["verdict"].toString(), exitCode == 0 ? "pass" : "fail");
    QList<int> seen;
    // Without --all the array holds just the velocities outside. They are gathered in output
    // order, so the comparison below checks their order as well.
    for (const QJsonValue v : o["velocities"].toArray()) {
      QVERIFY(v["outside"].toBool());
      seen << v["velocity"].toInt();
    }
    QCOMPARE(seen, outside);
    const auto ints = [](const QJsonValue &a) {
      QList<int> l;
      for (const QJsonValue v : a.toArray()) l << v.toInt();
      return l;
    };
    QCOMPARE(ints(o["only_in_reference"]), onlyInReference);
    QCOMPARE(ints(o["only_in_candidate"]), onlyInCandidate);

    // The text form: one row per outside velocity and the verdict last.
    const TCliResult text = Cli(QStringList{"compare", ref, cand} + options);
    QCOMPARE(text.ExitCode, exitCode);
    const QList<QByteArray> lines = text.Out.trimmed().split('\n');
    QVERIFY2(lines.last().startsWith(exitCode == 0 ? "PASS: " : "FAIL: "), text.Out.constData());
    // Outside velocities bring one line more than their number, and each only-in list takes a
    // single line however long it is. "percent, just outside" gives 1 + (1 + 2) = 4 lines, "extra
    // velocity in the profile" gives 1 + 1 = 2.
    QCOMPARE(lines.size(), 1 + (outside.isEmpty() ? 0 : 1 + outside.size()) +
                               (onlyInReference.isEmpty() ? 0 : 1) +
                               (onlyInCandidate.isEmpty() ? 0 : 1));
    // --all lists every pair.
    const TCliResult all = Cli(QStringList{"compare", ref, cand, "--json", "--all"} + options);
    QCOMPARE(QJsonDocument::fromJson(all.Out).object()["velocities"].toArray().size(),
             QJsonDocument::fromJson(all.Out).object()["compared"].toInt());
  }

  // A reading the board did not answer fails the comparison wherever it is,
  // also at a velocity the reference does not hold.
  void missingReadingOnlyInTheProfileFails() {
    // Velocities 0 to 3 equal the reference and an extra velocity alone would pass, so the failure
    // can come from nothing but the reading of -1 at velocity 4.
    const QByteArray same = Flat(0, 7) + FlatProfile(1, 3, 3);
    const QString ref = Write("ref.csv", RecordedCsv(same));
    // The deviation is the one these ten readings really have with -1 counted in: mean 2.6,
    // squares summing to 9 x 0.16 + 12.96 = 14.4, and the root of 14.4 / 9 = 1.6 is 1.2649.
    const QString cand =
        Write("cand.csv",
              RecordedCsv(same + Line(4, {3, 3, 3, 3, 3, 3, 3, 3, 3, -1}, 1.2649110640673518)));
    const TCliResult text = Cli({"compare", ref, cand});
    QCOMPARE(text.ExitCode, 4);
    // The path is expected in the local 8-bit encoding, followed by the velocity concerned, not by
    // the number of readings lost there.
    QVERIFY2(
        text.Out.contains("readings the board did not answer in " + cand.toLocal8Bit() + ": 4\n"),
        text.Out.constData());
    QVERIFY2(text.Out.trimmed().endsWith("1 velocity with missing readings"), text.Out.constData());
    const QJsonObject o =
        QJsonDocument::fromJson(Cli({"compare", ref, cand, "--json"}).Out).object();
    QCOMPARE(o["verdict"].toString(), "fail");
    QCOMPARE(o["missing_readings_in_candidate"].toArray(), QJsonArray{4});
  }

  // REF and BROKEN stand for files that the test itself writes; it puts their paths in before it
  // starts the program.
  void compareRefusesBadArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("one file") << QStringList{"compare", "REF"};
    QTest::newRow("three files") << QStringList{"compare", "REF", "REF", "REF"};
    QTest::newRow("missing file") << QStringList{"compare", "REF", "no-such-file.txt"};
    QTest::newRow("broken file") << QStringList{"compare", "BROKEN", "REF"};
    QTest::newRow("negative tolerance")
        << QStringList{"compare", "REF", "REF", "--tolerance", "-1"};
    // The percent sign is in place but no number stands before it.
    QTest::newRow("tolerance not a number")
        << QStringList{"compare", "REF", "REF", "--tolerance", "a%"};
    QTest::newRow("class change rule")
        << QStringList{"compare", "REF", "REF", "--class-change", "warn"};
  }
  // A refusal ends with status 1, apart from the 4 of a failed comparison, so a script can tell a
  // wrong call from a bad profile.
  void compareRefusesBadArguments() {
    QFETCH(QStringList, args);
    const QString ref = Write("ref.txt", FlatProfile(0, 3, 3));
    // The first line is good and the second has three fields where a sample needs twelve, so the
    // file breaks after reading has begun.
    const QString broken = Write("broken.txt", Flat(0, 3) + "1, 2, 3\r\n");
    // The anchors limit the replacement to arguments that are the placeholder as a whole; a path
    // or option that merely contains the letters stays as it is.
    args.replaceInStrings(QRegularExpression("^REF$"), ref);
    args.replaceInStrings(QRegularExpression("^BROKEN$"), broken);
    const TCliResult r = Cli(args);
    QCOMPARE(r.ExitCode, 1);
    // The reason goes to standard error alone, so whoever reads standard output cannot take it for
    // a verdict.
    QVERIFY(r.Out.isEmpty());
    QVERIFY(!r.Err.isEmpty());
  }

  // Each format written by run reads back into the same figures, and the
  // record heads CSV and JSON lines.
  void formatsReadBackAlike() {
    // The sweep from -3 to 4 crosses zero and gives 8 samples. The load is not fixed here, so the
    // formats are held to the same number of samples and not to the same loads.
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    for (const QString format : {"text", "csv", "jsonl"}) {
      const QString out = dir_.filePath("run." + format);
      const TCliResult r = Cli(RunArgs(sim, -3, 4, out) << "--format" << format);
      QCOMPARE(r.ExitCode, 0);
      const QByteArray content = ReadAll(out);
      if (format == "csv") {
        QVERIFY(content.startsWith("# tool: torvex-profiler-cli "));
        // Date, port and device vary between runs and are checked by their key alone. The last
        // entry spans a line break: the column names must stand on a line of their own with the
        // sample at -3 right below.
        for (const char *key :
             {"# date: ", "# port: ", "# device: ", "# board: QM910", "# motor: QD760",
              "# microsteps: ", "# pulse_div: ", "# from: -3", "# to: 4",
              "\nvelocity,load1,load2,load3,load4,load5,load6,load7,load8,"
              "load9,load10,stddev\n-3,"})
          QVERIFY2(content.contains(key), key);
      } else if (format == "jsonl") {
        const QList<QByteArray> lines = content.trimmed().split('\n');
        QCOMPARE(lines.size(), 10);  // the record, 8 samples, the end record
        const QJsonObject record = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(record["from"].toInt(), -3);
        QCOMPARE(record["to"].toInt(), 4);
        QCOMPARE(record["motor"].toString(), "QD760");
        QCOMPARE(record["board"].toString(), "QM910 Evaluation Board V3");
        QCOMPARE(record["identification"].toString(), "DI910 V3.1");
        QVERIFY(QDateTime::fromString(record["date"].toString(), Qt::ISODate).isValid());
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object()["loads"].toArray().size(), 10);
      }
      // No option names the format, so the reader has to recognise it by itself.
      const TCliResult summary = Cli({"summary", out, "--json"});
      QCOMPARE(summary.ExitCode, 0);
      QCOMPARE(QJsonDocument::fromJson(summary.Out).object()["samples"].toInt(), 8);
    }
    // Each reader takes its own format back without loss.
    for (const QString format : {"csv", "jsonl"}) {
      const QString out = dir_.filePath("run." + format);
      // At tolerance 0 a file must still equal itself. Text is left out because comparing it takes
      // further options, as formatsAgreeOnOneProfile shows.
      QCOMPARE(Cli({"compare", out, out, "--tolerance", "0"}).ExitCode, 0);
    }
  }

  // The same samples written as text, CSV and JSON lines (the emulator with
  // a fixed load) give the same summary and compare as equal.
  void formatsAgreeOnOneProfile() {
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    sim.SetFixedLoad(1, 3);
    // Text has to come first in the loop: its summary supplies the common part held here, and
    // fixed.text is the reference for the later comparisons.
    QByteArray first;
    for (const QString format : {"text", "csv", "jsonl"}) {
      const QString out = dir_.filePath("fixed." + format);
      QCOMPARE(Cli(RunArgs(sim, 5, 1, out) << "--format" << format).ExitCode, 0);
      const TCliResult summary = Cli({"summary", out});
      QCOMPARE(summary.ExitCode, 0);
      // The same figures; CSV and JSON lines add what their record says,
      // text that it cannot say how its run ended.
      if (first.isEmpty()) first = summary.Out.left(summary.Out.indexOf("partial: "));
      QVERIFY2(summary.Out.startsWith(first), summary.Out.constData());
      // A text profile is compared as whole and of the same settings only
      // when told to.
      QCOMPARE(Cli({"compare", dir_.filePath("fixed.text"), out, "--tolerance", "0",
                    "--allow-partial", "--settings-change", "ignore"})
                   .ExitCode,
               0);
    }
  }

  // With --output -, the first sample reaches the reader while the sweep
  // still runs, in every format.
  void standardOutputStreamsEachSample_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("firstSample");
    QTest::newRow("text") << "text" << QByteArray("0, ");
    // The line break ties the match to the start of a line, so a 0 followed by a comma inside
    // another line does not count as the first sample.
    QTest::newRow("csv") << "csv" << QByteArray("\n0,");
    QTest::newRow("jsonl") << "jsonl" << QByteArray("{\"type\":\"sample\",\"velocity\":0,");
  }
  void standardOutputStreamsEachSample() {
    QFETCH(QString, format);
    QFETCH(QByteArray, firstSample);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    // 40 samples take about 8 s; the first one is out long before that.
    QProcess *cli = StartCli(RunArgs(sim, 0, 39, "-") << "--format" << format);
    // Gathers output until the first sample is in, the program ends or 60 seconds pass. A wait
    // that brings nothing in a second just goes round again.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains(firstSample) && cli->state() != QProcess::NotRunning &&
           clock.elapsed() < 60000) {
      cli->waitForReadyRead(1000);
      out += cli->readAllStandardOutput();
    }
    // Must be taken before Finish, which waits for the program's end and would make the answer
    // false each time.
    const bool stillRunning = cli->state() != QProcess::NotRunning;
    // Comes before the checks because a failed QVERIFY2 leaves the function at once, with the
    // program still running.
    TCliResult r = Finish(cli);
    QVERIFY2(out.contains(firstSample), out.constData());
    QVERIFY2(stillRunning, "the sweep ended before the first sample was read");
    QCOMPARE(r.ExitCode, 0);
    // The loop has already taken the first part out of the process, so the two pieces joined make
    // up the whole stream, which must then read back as a file of 40 samples.
    out += r.Out;
    const QString file = Write("streamed." + format, out);
    const TCliResult summary = Cli({"summary", file, "--json"});
    QCOMPARE(QJsonDocument::fromJson(summary.Out).object()["samples"].toInt(), 40);
  }

  // run --reference: the profile is written, then judged; a bad reference
  // is refused before the board is asked for anything.
  void runAgainstReference_data() {
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");  // on standard error; empty: not checked
    const QByteArray whole = RecordedCsv(FlatProfile(0, 4, 3));
    QTest::newRow("within") << whole << QStringList{} << 0 << "";
    QTest::newRow("peak outside") << RecordedCsv(FlatProfile(0, 4, 5)) << QStringList{} << 4 << "";
    // The simulated board gives 3 and the reference 5: the difference of 2 equals this tolerance
    // and passes.
    QTest::newRow("peak inside a wider tolerance")
        << RecordedCsv(FlatProfile(0, 4, 5)) << QStringList{"--tolerance", "2"} << 0 << "";
    // 20 % of the reference's peak 4 is 0.8, less than the difference of 1.
    QTest::newRow("percent outside")
        << RecordedCsv(FlatProfile(0, 4, 4)) << QStringList{"--tolerance", "20%"} << 4 << "";
    // The reference reaches velocity 5 while the sweep stops at 4, which counts like a velocity
    // missing from a candidate.
    QTest::newRow("reference velocity not measured")
        << RecordedCsv(FlatProfile(0, 5, 3)) << QStringList{} << 4 << "";
    QTest::newRow("broken reference") << RecordedCsv("0, 1\r\n") << QStringList{} << 1 << "";
    QTest::newRow("bad tolerance") << whole << QStringList{"--tolerance", "x"} << 1 << "";
    // A text reference says neither whether its run ended nor its settings.
    QTest::newRow("text reference") << FlatProfile(0, 4, 3) << QStringList{} << 1
                                    << "may be partial: a text profile holds its samples only";
    // All five velocities agree and the status is still 4, because the unknown settings need a
    // permission of their own.
    QTest::newRow("text reference, partial allowed")
        << FlatProfile(0, 4, 3) << QStringList{"--allow-partial"} << 4
        << "FAIL: 0 of 5 velocities outside tolerance 1, class changes fail; settings not checked";
    QTest::newRow("text reference, both allowed")
        << FlatProfile(0, 4, 3) << QStringList{"--allow-partial", "--settings-change", "ignore"}
        << 0 << "compared as --settings-change ignore allows";
  }
  void runAgainstReference() {
    QFETCH(QByteArray, reference);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    sim.SetFixedLoad(1, 3);
    // The name ends in .txt for CSV references too, so the format has to be told from the content.
    const QString ref = Write("bench-ref.txt", reference);
    const QString out = dir_.filePath("bench.txt");
    // The rows share this name; a profile left by the row before would defeat the check that a
    // refused run writes none.
    QFile::remove(out);
    const TCliResult r = Cli(RunArgs(sim, 0, 4, out) << "--reference" << ref << options);
    QCOMPARE(r.ExitCode, exitCode);
    // An empty text is contained in everything, so rows that leave it empty pass here.
    QVERIFY2(r.Err.contains(said.toUtf8()), r.Err.constData());
    if (exitCode == 1) {
      // The simulated board keeps the requests it receives; an empty list proves that the refusal
      // came before any talk with it.
      QVERIFY(sim.Requests().empty());
      QVERIFY(!QFile::exists(out));
      return;
    }
    // One line for each velocity from 0 to 4, also when the verdict is FAIL: a failed judgement
    // does not cost the user the measured profile.
    QCOMPARE(ReadAll(out).count("\r\n"), 5);
    // Here the verdict goes to standard error, unlike that of compare, which is on standard
    // output.
    QVERIFY2(r.Err.contains(exitCode == 0 ? "PASS: " : "FAIL: "), r.Err.constData());
  }
};

// The tests draw nothing themselves, so an application object without a GUI is enough and no
// display is needed.
QTEST_GUILESS_MAIN(TestCliCompare)
#include "test_cli_compare.moc"
