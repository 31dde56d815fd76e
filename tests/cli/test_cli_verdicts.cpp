// What torvex-profiler-cli's verdicts rest on: readings the board did not
// answer, the end record of a run that stopped early or was killed, the
// settings and tags of the record, and comparisons that judged nothing.
#include <signal.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "BoardSim.h"
#include "CliProcess.h"
#include "CliTestCase.h"
#include "ProfileLines.h"
#include "SimSupport.h"
#include "TestFiles.h"

using namespace torvex;

namespace {

// A CSV profile of velocities from..to at peak 3 as run writes it, planned
// for `planned` samples from `from`, with an end record unless end is empty.
QByteArray Csv(const QByteArray &motor, int microsteps, int pulseDiv, int from, int to, int planned,
               const QByteArray &end, int endSamples = -1) {
  // The record plans from..from+planned-1 while the samples run from..to, so a short profile is
  // made by letting planned exceed them: from 0, to 2 and planned 5 give a record for 0..4 holding
  // three samples, which the program reports as 3 of 5. An endSamples other than -1 lets the end
  // record state a count the file does not hold.
  return RecordedCsv(FlatProfile(from, to, 3),
                     {motor, microsteps, pulseDiv, from, from + planned - 1}, end, endSamples);
}

// The end record of a CSV or JSON-lines file as one object; empty when none.
QJsonObject EndRecord(const QByteArray &content) {
  // Filled and cleared while reading, so that only an end record standing after the last sample
  // survives. A record followed by more samples would say nothing about how the file ends and
  // comes back empty.
  QJsonObject end;
  bool inEnd = false;
  for (const QByteArray &line : content.split('\n')) {
    // JSON lines carry one whole object each, so they are told apart by their first character and
    // need none of the CSV state below.
    if (line.startsWith('{')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o["type"] == "end") end = o;
      // A sample after an end record discards it, as a data row does for CSV further down.
      if (o["type"] == "sample") end = {};
      continue;
    }
    // The prefix is seven characters long, so mid(7) is the status. The comment lines that follow
    // belong to the same record until a data row comes.
    if (line.startsWith("# end: ")) {
      inEnd = true;
      end = {{"status", QString::fromUtf8(line.mid(7))}};
    } else if (inEnd && line.startsWith("# ")) {
      // The first ": " splits key from value. For "# missing_readings: 20" it is at index 18, so
      // the key is the 16 characters from index 2 and the value starts at index 20. A time such as
      // 10:00:00 keeps its colons, as no blank follows them.
      const qsizetype colon = line.indexOf(": ");
      const QString key = QString::fromUtf8(line.mid(2, colon - 2));
      const QByteArray value = line.mid(colon + 2);
      bool number = false;
      const int n = value.toInt(&number);
      // Whole numbers become JSON numbers, so that toInt() in the tests reads counts alike from
      // CSV and JSON lines. A time does not parse as an integer and stays text.
      end[key] = number ? QJsonValue(n) : QJsonValue(QString::fromUtf8(value));
    } else if (!line.startsWith('#') && !line.isEmpty()) {
      // A line that is neither a comment nor empty is data, so whatever end record came before it
      // was not the last word of the file.
      inEnd = false;
      end = {};
    }
  }
  return end;
}

}  // namespace

// Each test runs the program as a child process and judges its exit code, its two output streams
// and the files it leaves. The codes expected here are 0 for a pass, 1 for a refused command or
// file, 3 for a board or port that failed, 4 for a profile that was judged and failed, and 128
// plus the signal number for an interrupted run. Slots ending in _data supply the rows for the
// slot of the same name, which Qt Test runs once per row.
class TestCliVerdicts : public TCliTestCase {
  Q_OBJECT

  QString Write(const QString &name, const QByteArray &content) {
    // Tests reuse one name for all their rows, so the content belongs to the current row only.
    return WriteOrFail(dir_.filePath(name), content);
  }

  static QStringList RunArgs(const boardsim::TBoardSim &sim, int from, int to, const QString &out) {
    // Motor, microsteps and pulse divider are the ones most Csv() calls here use, so a run agrees
    // with such a reference unless a test gives the reference other settings. Callers append
    // --format, --reference and the like to the list.
    return CliRunArgs(SimDevice(sim), from, to, out,
                      {"--motor", "QD760", "--microsteps", "16", "--pulse-div", "5", "--quiet"});
  }

  // Replaces @NAME in args by the path of NAME in the test's folder.
  QStringList Paths(QStringList args) const {
    for (QString &a : args)
      if (a.startsWith(u'@')) a = dir_.filePath(a.mid(1));
    return args;
  }

 private slots:
  // Every other slot writes into this folder. When initTestCase fails, Qt Test runs none of the
  // test functions, so they need not check it again.
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // A board that answers everything but the load queries: the profile is
  // written and says so, the run ends with the board's status whatever
  // --fail-on and --reference say, and no later command takes those
  // readings for loads.
  void runWithReadingsTheBoardDidNotAnswer() {
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    sim.SetLoadQueriesSilent(true);
    // The reference covers the same velocities 10 and 11 with good loads, so the only thing wrong
    // in this test is the silence of the board.
    const QString ref = Write("silent-ref.csv", RecordedCsv(FlatProfile(10, 11, 3)));
    const QString out = dir_.filePath("silent.csv");
    const TCliResult r = Cli(RunArgs(sim, 10, 11, out) << "--format"
                                                       << "csv"
                                                       << "--fail-on"
                                                       << "yellow"
                                                       << "--reference" << ref);
    // Both --fail-on and the comparison would give 4, so 3 shows that the board's failure takes
    // precedence.
    QCOMPARE(r.ExitCode, 3);
    // Two velocities with ten readings each make the 20. The message gives both totals, so a run
    // with a few gaps can be told from one without a single load.
    QVERIFY2(r.Err.contains("torvex-profiler-cli: the board did not answer 20 of 20 load "
                            "readings, at velocities 10, 11\n"),
             r.Err.constData());
    QVERIFY2(r.Err.contains("FAIL: "), r.Err.constData());
    QVERIFY2(r.Err.trimmed().endsWith("2 samples written to " + out.toLocal8Bit()),
             r.Err.constData());
    const QJsonObject end = EndRecord(ReadAll(out));
    // The run did reach its last velocity, so its status is completed. The gaps are told by the
    // count beside it, and a reader has to look at both.
    QCOMPARE(end["status"].toString(), "completed");
    QCOMPARE(end["missing_readings"].toInt(), 20);

    const TCliResult summary = Cli({"summary", out});
    QCOMPARE(summary.ExitCode, 0);
    for (const char *line : {"green            0\n", "incomplete       2\n",
                             "missing readings: 20 in 2 samples, at velocities 10, 11\n"})
      QVERIFY2(summary.Out.contains(line), summary.Out.constData());
    // With no reading at all there is no peak. A missing reading counted as a load would show up
    // here as a number.
    QVERIFY2(!summary.Out.contains("peak load"), summary.Out.constData());
    const QJsonObject json = QJsonDocument::fromJson(Cli({"summary", out, "--json"}).Out).object();
    // isNull() is false for a key that is absent, so this demands that peak_load be present with
    // the value null.
    QVERIFY(json["peak_load"].isNull());
    QCOMPARE(json["incomplete"].toInt(), 2);
    QCOMPARE(json["missing_readings"].toInt(), 20);
    QCOMPARE(json["green"].toInt(), 0);
    // No sample is red, since none could be classed. The option still fails, because loads nobody
    // measured cannot be called good.
    QCOMPARE(Cli({"summary", out, "--fail-on", "red"}).ExitCode, 4);

    const TCliResult compare = Cli({"compare", ref, out});
    // As the judged profile, a file with gaps gets a verdict, and that verdict is a failure.
    QCOMPARE(compare.ExitCode, 4);
    QVERIFY2(compare.Out.contains("readings the board did not answer in " + out.toLocal8Bit() +
                                  ": 10..11\n"),
             compare.Out.constData());
    const TCliResult asReference = Cli({"compare", out, ref});
    // With the roles swapped the same file is refused with 1 instead of judged with 4: a reference
    // with gaps gives nothing to measure against.
    QCOMPARE(asReference.ExitCode, 1);
    QVERIFY2(asReference.Err.contains("has readings the board did not answer"),
             asReference.Err.constData());
  }

  // summary keeps samples with a missing reading apart: never green, never
  // the peak, and --fail-on fails on them whatever their class.
  void summaryCountsIncompleteSamples_data() {
    // The last two columns also steer the checks: an empty peakLine expects no peak in the text
    // and null in JSON, and an empty failOnSaid expects exit code 0 and a silent standard error.
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("incomplete");
    QTest::addColumn<QString>("peakLine");  // empty: none
    QTest::addColumn<QString>("failOnSaid");
    // clang-format off
    QTest::newRow("none missing") << Flat(10, 3) + Flat(11, 2) << 2 << 0
        << "peak load        3 at velocity 10" << "";
    // The highest load, 9, sits in the sample that lacks a reading (-1). The peak must stay 3 at
    // velocity 10, and only velocity 10 counts as green.
    QTest::newRow("one reading missing beside the highest load")
        << Flat(10, 3) + Line(11, {9, -1, 3, 3, 3, 3, 3, 3, 3, 3}, 0.1) << 1 << 1
        << "peak load        3 at velocity 10"
        << "--fail-on red: missing readings, 1 in 1 sample, at velocity 11";
    // Two samples of ten readings give 20, and the message changes to the plural for samples and
    // velocities.
    QTest::newRow("every reading missing")
        << Flat(10, -1) + Flat(11, -1) << 0 << 2 << ""
        << "--fail-on red: missing readings, 20 in 2 samples, at velocities 10, 11";
    // clang-format on
  }
  void summaryCountsIncompleteSamples() {
    QFETCH(QByteArray, profile);
    QFETCH(int, green);
    QFETCH(int, incomplete);
    QFETCH(QString, peakLine);
    QFETCH(QString, failOnSaid);
    const QString file = Write("incomplete.csv", RecordedCsv(profile));
    const TCliResult r = Cli({"summary", file, "--fail-on", "red"});
    QCOMPARE(r.ExitCode, failOnSaid.isEmpty() ? 0 : 4);
    // Compared as a whole and not by contains(), so any further line on standard error fails the
    // test.
    QCOMPARE(QString::fromUtf8(r.Err),
             failOnSaid.isEmpty() ? QString()
                                  : QStringLiteral("torvex-profiler-cli: %1\n").arg(failOnSaid));
    QVERIFY2(r.Out.contains("green            " + QByteArray::number(green) + "\n"),
             r.Out.constData());
    // The text output names incomplete samples only when there are some, while the JSON below is
    // read for the count in every row, zero included.
    QCOMPARE(r.Out.contains("incomplete"), incomplete > 0);
    if (peakLine.isEmpty())
      QVERIFY(!r.Out.contains("peak load"));
    else
      QVERIFY2(r.Out.contains(peakLine.toUtf8() + "\n"), r.Out.constData());
    const QJsonObject o = QJsonDocument::fromJson(Cli({"summary", file, "--json"}).Out).object();
    QCOMPARE(o["incomplete"].toInt(), incomplete);
    QCOMPARE(o["green"].toInt(), green);
    QCOMPARE(o["peak_load"].isNull(), peakLine.isEmpty());
  }

  // Every way a run ends is written after its last sample, in both formats
  // for other tools; summary names a run that ended early, and it serves as
  // a reference only when allowed.
  void endRecordSaysHowTheRunEnded_data() {
    // "way" picks what the test does to the board or the program, and status and signal are what
    // the end record must then hold. An empty signal means that none may be recorded.
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("exitCode");
    // clang-format off
    QTest::newRow("completed, csv")      << "completed" << "csv"   << "completed"   << ""        << 0;
    QTest::newRow("completed, jsonl")    << "completed" << "jsonl" << "completed"   << ""        << 0;
    QTest::newRow("board lost, csv")     << "lost"      << "csv"   << "board_lost"  << ""        << 3;
    QTest::newRow("board lost, jsonl")   << "lost"      << "jsonl" << "board_lost"  << ""        << 3;
    // A hung up port and a silent board both exit with 3, so only the status in the file tells
    // them apart.
    QTest::newRow("port hung up, csv")   << "hang up"   << "csv"   << "port_failed" << ""        << 3;
    // The codes of the signal rows follow the shell's convention of 128 plus the signal number:
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
    QTest::newRow("SIGINT, jsonl")       << "SIGINT"    << "jsonl" << "interrupted" << "SIGINT"  << 130;
    QTest::newRow("SIGTERM, csv")        << "SIGTERM"   << "csv"   << "interrupted" << "SIGTERM" << 143;
    QTest::newRow("SIGHUP, csv")         << "SIGHUP"    << "csv"   << "interrupted" << "SIGHUP"  << 129;
    // clang-format on
  }
  void endRecordSaysHowTheRunEnded() {
    QFETCH(QString, way);
    QFETCH(QString, format);
    QFETCH(QString, status);
    QFETCH(QString, signal);
    QFETCH(int, exitCode);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const QString out = dir_.filePath("ended." + format);
    // Rows of one format share this path. Without the removal, a run that wrote nothing could be
    // judged by the file of the row before.
    QFile::remove(out);
    const bool whole = way == "completed";
    // A completed run needs just the four velocities 0..3. The others plan 301, so that plenty of
    // the run is left when it is cut short.
    QProcess *cli = StartCli(RunArgs(sim, 0, whole ? 3 : 300, out) << "--format" << format);
    // The run must be under way before it is disturbed. Silence, hang-up or a signal that came
    // before the first requests would test the start of the program and not the end of a run.
    if (!whole) QVERIFY(sim.WaitForRequests(60, 60000));
    if (way == "lost") sim.SetSilent(true);
    if (way == "hang up") sim.HangUp();
    if (way.startsWith("SIG"))
      ::kill(pid_t(cli->processId()), way == "SIGINT"    ? SIGINT
                                      : way == "SIGTERM" ? SIGTERM
                                                         : SIGHUP);
    // Waits for the program to end by itself: in every row it gets the chance to write its end
    // record, unlike the run killed with SIGKILL in the next test.
    const TCliResult r = FinishCli(cli);
    QCOMPARE(r.ExitCode, exitCode);

    const QJsonObject end = EndRecord(ReadAll(out));
    QCOMPARE(end["status"].toString(), status);
    // A key that is absent reads as an empty string, so this holds for the rows without a signal
    // too.
    QCOMPARE(end["signal"].toString(), signal);
    QVERIFY(QDateTime::fromString(end["time"].toString(), Qt::ISODate).isValid());
    const QJsonObject summary =
        QJsonDocument::fromJson(Cli({"summary", out, "--json"}).Out).object();
    // The end record's count was written by the run, while summary works from the finished file.
    // Agreement shows that no sample was lost or counted twice on the way to the file.
    QCOMPARE(end["samples"].toInt(), summary["samples"].toInt());
    // A board lost within a sample leaves that sample's last readings
    // missing, and the end record counts them.
    QCOMPARE(end["missing_readings"].toInt(), summary["missing_readings"].toInt());
    // The board still answers when a signal arrives, so an interrupted run must not record gaps
    // that only its own stopping caused. Lost boards and hung up ports are left out, since there a
    // sample may really be cut off.
    if (whole || way.startsWith("SIG")) QCOMPARE(end["missing_readings"].toInt(), 0);
    QCOMPARE(summary["end"].toString(), status);
    QCOMPARE(summary["partial"].toBool(), !whole);
    if (!whole) {
      const TCliResult text = Cli({"summary", out});
      // The text output shows the status as words: board_lost becomes "board lost" and port_failed
      // becomes "port failed".
      const QString words = QString(status).replace(u'_', u' ');
      // The total is 301 because 0..300 includes both ends. How many samples came before the stop
      // depends on timing, so that number is taken from the JSON summary.
      const QString expected =
          signal.isEmpty() ? QStringLiteral("partial: %1 after %2 of 301 samples\n")
                                 .arg(words)
                                 .arg(summary["samples"].toInt())
                           : QStringLiteral("partial: interrupted by %1 after %2 of 301 samples\n")
                                 .arg(signal)
                                 .arg(summary["samples"].toInt());
      QVERIFY2(text.Out.contains(expected.toUtf8()), text.Out.constData());
    }
    // As its own reference: whole, it passes; partial, it is refused unless
    // allowed, and allowed only with a line saying so.
    const TCliResult self = Cli({"compare", out, out});
    // Compared with itself a file has no differing load or setting, so whatever fails here comes
    // from how its run ended.
    QCOMPARE(self.ExitCode, whole ? 0 : 1);
    if (!whole) {
      QVERIFY2(self.Err.contains("is partial"), self.Err.constData());
      // Readings lost with the board keep it from being a reference even so.
      const bool missing = summary["missing_readings"].toInt() > 0;
      // The option forgives a run that ended early but not readings the board left unanswered, so
      // the expected result depends on whether the stop fell within a sample.
      const TCliResult allowed = Cli({"compare", out, out, "--allow-partial"});
      QCOMPARE(allowed.ExitCode, missing ? 1 : 0);
      QVERIFY2(allowed.Err.contains(missing ? "has readings the board did not answer"
                                            : "as --allow-partial allows"),
               allowed.Err.constData());
    }
  }

  // A program killed outright writes no end record: what it streamed counts
  // as partial.
  void killedRunLeavesNoEndRecord() {
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    // The output "-" sends the profile to standard output, so the test can watch samples arrive
    // and pick the moment to kill.
    QProcess *cli = StartCli(RunArgs(sim, 0, 300, "-") << "--format"
                                                       << "csv");
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Waits for the row of velocity 2, which guarantees that some samples came before it. The loop
    // also ends when the program exits or a minute has passed, and the check on "\n2," after the
    // kill then reports the failure.
    while (!out.contains("\n2,") && cli->state() != QProcess::NotRunning &&
           clock.elapsed() < 60000) {
      // The wait is limited to a second, so that the process state and the clock are looked at
      // again even when no output comes.
      cli->waitForReadyRead(1000);
      out += cli->readAllStandardOutput();
    }
    ::kill(pid_t(cli->processId()), SIGKILL);
    const TCliResult r = FinishCli(cli);
    // SIGKILL cannot be caught, so there is no exit code of the program's own to expect, and -1
    // stands for that here.
    QCOMPARE(r.ExitCode, -1);
    // Output that was still on its way when the signal was sent comes with the result. It has to
    // be added before the check for an end record means anything.
    out += r.Out;
    QVERIFY2(out.contains("\n2,"), out.constData());
    QVERIFY(!out.contains("# end: "));
    const QString file = Write("killed.csv", out);
    const TCliResult summary = Cli({"summary", file});
    // A plain summary only describes the file, so a partial profile is no error there. It becomes
    // one when --fail-on asks for a verdict.
    QCOMPARE(summary.ExitCode, 0);
    QVERIFY2(summary.Out.contains("partial: no end record"), summary.Out.constData());
    // Its samples are all green, but those the run never reached are not
    // known: a partial profile is no pass unless that is asked for.
    const TCliResult judged = Cli({"summary", file, "--fail-on", "red"});
    QCOMPARE(judged.ExitCode, 4);
    QVERIFY2(judged.Err.contains("--fail-on red: the profile is partial (no end record"),
             judged.Err.constData());
    QCOMPARE(Cli({"summary", file, "--fail-on", "red", "--allow-partial"}).ExitCode, 0);
    // Without --fail-on there is no verdict for the option to soften, so giving it alone is
    // refused as a usage error.
    QCOMPARE(Cli({"summary", file, "--allow-partial"}).ExitCode, 1);
    const QString ref = Write("killed-ref.csv", RecordedCsv(FlatProfile(0, 1, 3)));
    // The very wide tolerance keeps the loads from deciding the verdict, which leaves the missing
    // end record to be reported.
    const TCliResult compare = Cli({"compare", ref, file, "--tolerance", "1000"});
    QCOMPARE(compare.ExitCode, 4);
    QVERIFY2(compare.Out.contains(file.toUtf8() + " is partial: no end record"),
             compare.Out.constData());
  }

  // compare judges the files as well as their samples: how the run ended
  // and the settings it was recorded with.
  void compareJudgesTheFiles_data() {
    // Rows name the two files as @REF and @FILE, because their paths are known only once the test
    // has written them.
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // a line of standard output
    QTest::addColumn<QString>("err");  // in standard error; empty: nothing said
    // Five samples, 0..4, as planned and with an end record that agrees. Most rows pair this with
    // a file that differs from it in one respect.
    const QByteArray whole = Csv("QD760", 16, 5, 0, 4, 5, "completed");
    // clang-format off
    QTest::newRow("whole, same settings") << whole << whole << QStringList{} << 0 << "PASS: 5 velocities" << "";
    QTest::newRow("JSON lines against CSV")
        << whole
        << QByteArray("{\"type\":\"record\",\"tool\":\"torvex-profiler-cli\",\"motor\":\"QD760\","
                      "\"microsteps\":16,\"pulse_div\":5,\"from\":0,\"to\":0,\"tags\":{}}\n"
                      "{\"type\":\"sample\",\"velocity\":0,\"loads\":[3,3,3,3,3,3,3,3,3,3],\"stddev\":0}\n"
                      "{\"type\":\"end\",\"status\":\"completed\",\"samples\":1,\"missing_readings\":0,"
                      "\"time\":\"2026-12-01T10:00:00Z\"}\n")
        << QStringList{} << 4 << "only in @REF: 1..4" << "";
    // Planned are the five velocities 0..4 and held are 0..2, hence 3 of 5.
    QTest::newRow("profile lost the board")
        << whole << Csv("QD760", 16, 5, 0, 2, 5, "board_lost") << QStringList{} << 4
        << "@FILE is partial: board lost after 3 of 5 samples" << "";
    // Both files hold velocities 0..2 only, so no velocity is left unpaired and the option alone
    // decides. The allowance is still announced on standard error.
    QTest::newRow("partial profile allowed")
        << Csv("QD760", 16, 5, 0, 2, 5, "completed") << Csv("QD760", 16, 5, 0, 2, 5, "board_lost")
        << QStringList{"--allow-partial"} << 0 << "PASS: 3 velocities"
        << "@FILE is partial (board lost after 3 of 5 samples); compared as --allow-partial allows";
    QTest::newRow("profile without an end record")
        << whole << Csv("QD760", 16, 5, 0, 4, 5, "") << QStringList{} << 4
        << "@FILE is partial: no end record" << "";
    // The sixth argument gives five planned and the last states six, so the samples are all there
    // and only the count contradicts them.
    QTest::newRow("end record counts other samples")
        << whole << Csv("QD760", 16, 5, 0, 4, 5, "completed", 6) << QStringList{} << 4
        << "@FILE is partial: its end record counts 6 samples, the file holds 5" << "";
    // A file that contradicts itself is no pass: how the run ended, or a
    // sample, would be a guess.
    QTest::newRow("end record counts missing readings the file lacks")
        << whole << QByteArray(whole).replace("# missing_readings: 0", "# missing_readings: 5")
        << QStringList{} << 4
        << "@FILE is partial: its end record counts 5 readings the board did not answer, the "
           "file holds 0" << "";
    // The first record says aborted and the added line says completed. Letting the last one win
    // would turn an aborted run into a whole one.
    QTest::newRow("two end records")
        << whole << Csv("QD760", 16, 5, 0, 4, 5, "aborted") + "# end: completed\n"
        << QStringList{} << 1 << ""
        << "@FILE: An error has occurred while trying to load the file! (line 22 breaks the format)";
    // Record and end are kept apart from the sample, so that each of the next two rows can double
    // one key and leave the rest of the file valid.
    const QByteArray jsonRecord =
        "{\"type\":\"record\",\"tool\":\"torvex-profiler-cli\",\"motor\":\"QD760\","
        "\"microsteps\":16,\"pulse_div\":5,\"from\":0,\"to\":0,\"tags\":{}}\n";
    const QByteArray jsonEnd =
        "{\"type\":\"end\",\"status\":\"completed\",\"samples\":1,\"missing_readings\":0,"
        "\"time\":\"2026-12-01T10:00:00Z\"}\n";
    // JSON parsers commonly keep one of two equal keys without a word. Here the later one says
    // completed and would hide the aborted before it.
    QTest::newRow("JSON end record with its status twice")
        << whole
        << jsonRecord + "{\"type\":\"sample\",\"velocity\":0,\"loads\":[3,3,3,3,3,3,3,3,3,3],\"stddev\":0}\n"
           + QByteArray(jsonEnd).replace("\"status\":", "\"status\":\"aborted\",\"status\":")
        << QStringList{} << 1 << ""
        << "@FILE: An error has occurred while trying to load the file! (line 3 breaks the format)";
    // The first list has a missing reading (-1) and the second has none, so a reader that kept the
    // second would hide the gap.
    QTest::newRow("JSON sample with its loads twice")
        << whole
        << jsonRecord + "{\"type\":\"sample\",\"velocity\":0,\"loads\":[3,3,3,3,3,3,3,3,3,-1],"
           "\"loads\":[3,3,3,3,3,3,3,3,3,3],\"stddev\":0}\n" + jsonEnd
        << QStringList{} << 1 << ""
        << "@FILE: An error has occurred while trying to load the file! (line 2 breaks the format)";
    // Objects without a type are still read as samples, since the file is judged and not refused.
    // What fails it is the absence of an end record.
    QTest::newRow("JSON lines written before objects had a type")
        << whole
        << QByteArray("{\"tool\":\"torvex-profiler-cli\",\"motor\":\"QD760\",\"microsteps\":16,"
                      "\"pulse_div\":5,\"from\":0,\"to\":0}\n"
                      "{\"velocity\":0,\"loads\":[3,3,3,3,3,3,3,3,3,3],\"stddev\":0}\n")
        << QStringList{"--tolerance", "5"} << 4 << "@FILE is partial: no end record" << "";
    // A partial reference ends with 1 and without a verdict, whereas the same lack in the profile
    // is judged and gives 4.
    QTest::newRow("reference interrupted")
        << Csv("QD760", 16, 5, 0, 2, 5, "interrupted") << whole << QStringList{} << 1 << ""
        << "the reference @REF is partial: interrupted after 3 of 5 samples";
    QTest::newRow("other motor") << whole << Csv("QD790", 16, 5, 0, 4, 5, "completed")
        << QStringList{} << 4
        << "@FILE was recorded with other settings: motor QD790 (reference QD760)" << "";
    // All differences are named in one line, in a fixed order, each with the reference's value
    // beside it.
    QTest::newRow("other motor, microsteps and PULSE_DIV")
        << whole << Csv("QD790", 8, 4, 0, 4, 5, "completed") << QStringList{} << 4
        << "@FILE was recorded with other settings: motor QD790 (reference QD760), microsteps 8 "
           "(reference 16), PULSE_DIV 4 (reference 5)" << "";
    // The same pair as in the row above passes once settings are ignored, which shows that the
    // loads themselves never differed.
    QTest::newRow("other settings ignored")
        << whole << Csv("QD790", 8, 4, 0, 4, 5, "completed")
        << QStringList{"--settings-change", "ignore"} << 0 << "PASS: 5 velocities"
        << "compared as --settings-change ignore allows";
    // A text profile says neither how its run ended nor its settings: no
    // pass unless both are allowed.
    QTest::newRow("text reference")
        << FlatProfile(0, 4, 3) << whole << QStringList{} << 1 << ""
        << "the reference @REF may be partial: a text profile holds its samples only, not how "
           "its run ended; run --format csv or jsonl records that; a reference must be whole";
    // Allowing a partial reference does not answer the question of the settings. The profile's
    // motor and divider are unusual here, but the text file has nothing to hold them against.
    QTest::newRow("text reference, partial allowed")
        << FlatProfile(0, 4, 3) << Csv("QD790", 8, 4, 0, 4, 5, "completed")
        << QStringList{"--allow-partial"} << 4
        << "the settings could not be checked: @REF carries no record of its run; "
           "--settings-change ignore compares without them"
        << "the reference @REF may be partial (a text profile holds its samples only";
    QTest::newRow("text reference, both allowed")
        << FlatProfile(0, 4, 3) << Csv("QD790", 8, 4, 0, 4, 5, "completed")
        << QStringList{"--allow-partial", "--settings-change", "ignore"} << 0
        << "PASS: 5 velocities"
        << "the settings could not be checked: @REF carries no record of its run; compared as "
           "--settings-change ignore allows";
    // As the profile, a text file is judged and fails with 4. As the reference, above, it was
    // refused with 1.
    QTest::newRow("text profile")
        << whole << FlatProfile(0, 4, 3) << QStringList{} << 4
        << "@FILE may be partial: a text profile holds its samples only" << "";
    // No velocity is outside the tolerance, yet the verdict is FAIL, because the settings that
    // could not be checked are enough by themselves.
    QTest::newRow("text profile, partial allowed")
        << whole << FlatProfile(0, 4, 3) << QStringList{"--allow-partial"} << 4
        << "FAIL: 0 of 5 velocities outside tolerance 1, class changes fail; settings not checked"
        << "@FILE may be partial (a text profile holds its samples only";
    QTest::newRow("bad settings rule") << whole << whole
        << QStringList{"--settings-change", "warn"} << 1 << ""
        << "--settings-change must be fail or ignore, not 'warn'";
    // clang-format on
  }
  void compareJudgesTheFiles() {
    QFETCH(QByteArray, reference);
    QFETCH(QByteArray, profile);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString ref = Write("files-ref.csv", reference);
    const QString file = Write("files-profile.csv", profile);
    // Takes its text by value, so the replacement works on a copy and the fetched columns keep
    // their placeholders.
    const auto named = [&](QString text) {
      return text.replace(QStringLiteral("@REF"), ref).replace(QStringLiteral("@FILE"), file);
    };
    const TCliResult r = Cli(QStringList{"compare", ref, file} + options);
    QCOMPARE(r.ExitCode, exitCode);
    // Split into lines because the expected text has to begin a line. It may be followed by more,
    // as some rows give only the start of one.
    const QStringList lines = QString::fromUtf8(r.Out).split(u'\n');
    if (!out.isEmpty())
      QVERIFY2(std::any_of(lines.begin(), lines.end(),
                           [&](const QString &l) { return l.startsWith(named(out)); }),
               r.Out.constData());
    // The verdict has to open a line, so that a FAIL mentioned within some other line does not
    // count. It may be the first line of the output, which has no line feed before it.
    if (exitCode == 4) QVERIFY2(r.Out.contains("\nFAIL: ") || r.Out.startsWith("FAIL: "), r.Out);
    // An empty column is a demand and not a gap in the table: nothing may be said on standard
    // error.
    if (err.isEmpty())
      QVERIFY2(r.Err.isEmpty(), r.Err.constData());
    else
      QVERIFY2(QString::fromUtf8(r.Err).contains(named(err)), r.Err.constData());
    // JSON says the same verdict.
    if (exitCode != 1) {
      const TCliResult json = Cli(QStringList{"compare", ref, file, "--json"} + options);
      QCOMPARE(json.ExitCode, exitCode);
      QCOMPARE(QJsonDocument::fromJson(json.Out).object()["verdict"].toString(),
               exitCode == 0 ? "pass" : "fail");
    }
  }

  // A velocity held twice cannot be paired without a guess; a comparison
  // that compared nothing is no pass.
  void compareJudgesEverySample_data() {
    // The column "said" is looked for on standard output when the exit code is 4 and on standard
    // error when it is 1.
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");  // @REF, @FILE: the files' paths
    const QByteArray ref = FlatProfile(30, 40, 3);
    // clang-format off
    QTest::newRow("repeated, first copy good") << ref << ref + Flat(35, 7) << 4
        << "more than once in @FILE, not compared: 35";
    // The bad copy of velocity 35 comes first here and last in the row before. Between them they
    // catch a comparison that quietly takes either the first or the last copy.
    QTest::newRow("repeated, first copy bad") << ref << Flat(35, 7) + ref << 4
        << "more than once in @FILE, not compared: 35";
    // The second copy is equal to the first and still fails: a repeated velocity is not compared,
    // whether or not its copies agree.
    QTest::newRow("repeated in the reference") << ref + Flat(35, 3) << ref << 4
        << "more than once in @REF, not compared: 35";
    QTest::newRow("empty reference") << QByteArray() << ref << 1
        << "nothing to compare: the reference @REF holds no sample";
    QTest::newRow("empty profile") << ref << QByteArray() << 1
        << "nothing to compare: @FILE holds no sample";
    // The reference holds 30..40 and the profile 50..60, so there is not one pair to judge.
    QTest::newRow("no velocity in common") << ref << FlatProfile(50, 60, 3) << 1
        << "nothing to compare: @REF and @FILE have no velocity in common";
    // clang-format on
  }
  void compareJudgesEverySample() {
    QFETCH(QByteArray, reference);
    QFETCH(QByteArray, profile);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString ref = Write("every-ref.csv", RecordedCsv(reference));
    const QString file = Write("every.csv", RecordedCsv(profile));
    said.replace(QStringLiteral("@REF"), ref).replace(QStringLiteral("@FILE"), file);
    const TCliResult r = Cli({"compare", ref, file});
    QCOMPARE(r.ExitCode, exitCode);
    if (exitCode == 1) {
      // Nothing was compared, so standard output stays empty and a script reading it cannot
      // mistake a partial report for a result.
      QVERIFY(r.Out.isEmpty());
      QVERIFY2(QString::fromUtf8(r.Err).contains(said), r.Err.constData());
      return;
    }
    QVERIFY2(QString::fromUtf8(r.Out).contains(said + u'\n'), r.Out.constData());
    // The verdict is the last line, after all that led to it.
    QVERIFY2(r.Out.trimmed().split('\n').last().startsWith("FAIL: "), r.Out.constData());
    const QJsonObject o =
        QJsonDocument::fromJson(Cli({"compare", ref, file, "--json"}).Out).object();
    QCOMPARE(o["verdict"].toString(), "fail");
    // The expected text names the reference's path only in the row where the reference holds the
    // repeat, and that picks the JSON key to look at.
    QCOMPARE(o[said.contains(ref) ? "repeated_in_reference" : "repeated_in_candidate"].toArray(),
             QJsonArray{35});
  }

  // run --reference refuses a reference that could judge nothing before the
  // board is asked for anything.
  void runRefusesAReferenceThatCannotJudge_data() {
    QTest::addColumn<QByteArray>("reference");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << QByteArray() << "nothing to compare: the reference";
    QTest::newRow("partial") << Csv("QD760", 16, 5, 0, 2, 5, "board_lost") << "is partial";
    // Velocity 0 has all its loads and velocity 1 has none. One such sample is enough to refuse
    // the whole reference.
    QTest::newRow("missing readings")
        << RecordedCsv(Flat(0, 3) + Flat(1, -1)) << "has readings the board did not answer";
    QTest::newRow("text") << Flat(0, 3) + Flat(1, 3) + Flat(2, 3)
                          << "may be partial: a text profile holds its samples only";
  }
  void runRefusesAReferenceThatCannotJudge() {
    QFETCH(QByteArray, reference);
    QFETCH(QString, said);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const QString ref = Write("refused-ref.csv", reference);
    const QString out = dir_.filePath("refused.txt");
    // A file left by an earlier row would make the last check fail although this run wrote
    // nothing.
    QFile::remove(out);
    const TCliResult r = Cli(RunArgs(sim, 0, 2, out) << "--reference" << ref);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(QString::fromUtf8(r.Err).contains(said), r.Err.constData());
    // The board was running and could have answered, so an empty request list shows that the
    // reference is judged first. Otherwise a long run could end only to learn that it had nothing
    // to be compared with.
    QVERIFY(sim.Requests().empty());
    QVERIFY(!QFile::exists(out));
  }

  // What a file's record holds reaches a terminal as text: control
  // characters (an escape sequence, a NUL) are shown, never sent as they
  // are; JSON keeps them as they were.
  void recordTextIsShownNotSentToTheTerminal() {
    QByteArray csv = Csv("QD760", 16, 5, 0, 2, 3, "completed");
    // The length is given because the text holds a NUL, at which a plain C string would end. The
    // 17 bytes are 11 up to "op=x", the NUL, the y, and the four of the escape sequence.
    const QByteArray tagLine("# tag: op=x\0y\x1b[2J", 17);
    // The literal is split before DI910 because D is a hexadecimal digit and would otherwise be
    // taken into the \x07 escape. If the line to replace were not in the profile, nothing would be
    // replaced and the checks on the summary would fail.
    csv.replace("# identification: DI910 V3.1",
                "# identification: \x1b]0;owned\x07"
                "DI910\n" +
                    tagLine);
    const QString file = Write("control.csv", csv);
    const TCliResult r = Cli({"summary", file});
    QCOMPARE(r.ExitCode, 0);
    // Each control character appears as four visible ones, a backslash, an x and two digits, and
    // the printable text around it is unchanged.
    QVERIFY2(r.Out.contains("identification   \\x1b]0;owned\\x07DI910\n"), r.Out.constData());
    QVERIFY2(r.Out.contains("tag              op=x\\x00y\\x1b[2J\n"), r.Out.constData());
    QVERIFY(!r.Out.contains('\x1b') && !r.Out.contains('\x07') && !r.Out.contains('\0'));
    const QJsonObject json = QJsonDocument::fromJson(Cli({"summary", file, "--json"}).Out).object();
    // Seven characters, the NUL among them, so the value must have come through the file and the
    // JSON without being cut at the NUL.
    QCOMPARE(json["tags"].toObject()["op"].toString(), QString::fromLatin1("x\0y\x1b[2J", 7));

    // The motor name reaches the terminal by another way, in the message about differing settings,
    // and has to be shown in the same manner there.
    const QString other =
        Write("control-motor.csv", Csv("\x1b[2JQD999", 16, 5, 0, 2, 3, "completed"));
    const TCliResult compare = Cli({"compare", file, other});
    QCOMPARE(compare.ExitCode, 4);
    QVERIFY2(compare.Out.contains("motor \\x1b[2JQD999 (reference QD760)"),
             compare.Out.constData());
    QVERIFY(!compare.Out.contains('\x1b') && !compare.Err.contains('\x1b'));
  }

  // A run never writes its profile over its own reference, by its name or
  // through a link: the known good profile would be gone.
  void runRefusesToReplaceItsReference_data() {
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the same name") << false;
    QTest::newRow("a link to it") << true;
  }
  void runRefusesToReplaceItsReference() {
    QFETCH(bool, throughLink);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    const QByteArray known = Csv("QD760", 16, 5, 0, 2, 3, "completed");
    const QString ref = Write("known-good.csv", known);
    QString out = ref;
    if (throughLink) {
      out = dir_.filePath("latest.csv");
      // QFile::link() does not replace an existing file, so a leftover would make the creation of
      // the link fail.
      QFile::remove(out);
      QVERIFY(QFile::link(ref, out));
    }
    const TCliResult r = Cli(RunArgs(sim, 0, 2, out) << "--format"
                                                     << "csv"
                                                     << "--reference" << ref);
    QCOMPARE(r.ExitCode, 1);
    // The message quotes the output as it was given, so in the link row it shows the link's own
    // name beside the file it leads to.
    QVERIFY2(r.Err.contains(("--output " + out + " is the reference " + ref).toUtf8()),
             r.Err.constData());
    QVERIFY(sim.Requests().empty());
    // Compared byte by byte. An exit code of 1 alone would not show that the file had not been
    // opened for writing and emptied first.
    QCOMPARE(ReadAll(ref), known);
  }

  // The record names what made the profile: the identification the board
  // sent and the tags given; run --reference checks the run's own settings
  // against the reference's record.
  void recordCarriesIdentificationAndTags_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << "csv";
    QTest::newRow("jsonl") << "jsonl";
  }
  void recordCarriesIdentificationAndTags() {
    QFETCH(QString, format);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    // The recorded profiles in these tests carry V3.1, while this setting makes the board send
    // V3.7. The record can therefore be seen to hold what the board answered.
    sim.SetIdentification(boardsim::TIdentification::Later);
    sim.SetFixedLoad(1, 3);
    const QString out = dir_.filePath("tagged." + format);
    // The value has a letter outside ASCII, a blank and a second equals sign. All of it must come
    // through, so only the first "=" may separate key from value.
    const QString operatorName = QStringLiteral("Kärt B=2");
    const TCliResult r =
        Cli(RunArgs(sim, 0, 4, out)
            << "--format" << format << "--tag"
            << "serial=M-0042"
            << "--tag"
            << "operator=" + operatorName << "--reference"
            << Write("other-settings.csv", Csv("QD790", 8, 4, 0, 4, 5, "completed")));
    // The settings differ from the reference's, so the verdict fails. The run is nevertheless
    // carried out and its profile written, which the checks below rely on.
    QCOMPARE(r.ExitCode, 4);
    QVERIFY2(r.Err.contains("was recorded with other settings: motor QD760 (reference QD790), "
                            "microsteps 16 (reference 8), PULSE_DIV 5 (reference 4)"),
             r.Err.constData());
    const QByteArray content = ReadAll(out);
    if (format == "csv") {
      const QByteArrayList lines{"# identification: DI910 V3.7\n", "# tag: serial=M-0042\n",
                                 "# tag: operator=" + operatorName.toUtf8() + "\n"};
      for (const QByteArray &line : lines) QVERIFY2(content.contains(line), content.constData());
    } else {
      // In JSON lines the record is the first line of the file, ahead of every sample.
      const QJsonObject record = QJsonDocument::fromJson(content.split('\n').first()).object();
      QCOMPARE(record["type"].toString(), "record");
      QCOMPARE(record["identification"].toString(), "DI910 V3.7");
      // The parentheses around the object keep the macro from taking the commas inside the braces
      // as separators of its arguments.
      QCOMPARE(record["tags"].toObject(),
               (QJsonObject{{"serial", "M-0042"}, {"operator", operatorName}}));
    }
    const TCliResult summary = Cli({"summary", out});
    for (const QString &line : {QStringLiteral("identification   DI910 V3.7\n"),
                                QStringLiteral("tag              serial=M-0042\n"),
                                "tag              operator=" + operatorName + "\n"})
      QVERIFY2(QString::fromUtf8(summary.Out).contains(line), summary.Out.constData());
    // The same settings pass.
    const TCliResult same = Cli(RunArgs(sim, 0, 4, dir_.filePath("tagged-again." + format))
                                << "--format" << format << "--reference" << out);
    // This run gives no tags while its reference has two, so tags describe a profile but are not
    // among the settings that must match.
    QCOMPARE(same.ExitCode, 0);
    QVERIFY2(same.Err.contains("PASS: 5 velocities"), same.Err.constData());
  }

  // A bad tag is refused before the port is touched.
  void badTagsAreRefused_data() {
    // Held as bytes and not as a QString, since one row is not valid UTF-8 and could not be kept
    // as text unchanged.
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QString>("said");
    // clang-format off
    QTest::newRow("no value")        << QByteArray("serial")         << "--tag must be KEY=VALUE";
    QTest::newRow("empty key")       << QByteArray("=M-0042")        << "--tag must be KEY=VALUE";
    QTest::newRow("blank in key")    << QByteArray("se rial=1")      << "--tag must be KEY=VALUE";
    QTest::newRow("key not ASCII")   << QByteArray("s\xc3\xa9rie=1") << "--tag must be KEY=VALUE";
    QTest::newRow("line feed")       << QByteArray("operator=a\nb")  << "--tag operator: the value";
    QTest::newRow("tab")             << QByteArray("operator=a\tb")  << "--tag operator: the value";
    // The bytes C2 85 are the UTF-8 form of the control character U+0085. A check that looked only
    // for bytes below 0x20 would let it through.
    QTest::newRow("C1 control")      << QByteArray("operator=a\xc2\x85") << "--tag operator: the value";
    // The byte FF does not occur in UTF-8 at all.
    QTest::newRow("not UTF-8")       << QByteArray("operator=\xff")  << "--tag operator: the value";
    // clang-format on
  }
  void badTagsAreRefused() {
    QFETCH(QByteArray, tag);
    QFETCH(QString, said);
    const QString out = dir_.filePath("bad-tag.csv");
    QFile::remove(out);
    // Started here directly and not with Cli(), because one row has to go through the shell.
    // QString::fromUtf8() would turn its FF byte into a replacement character, and the program
    // would get a valid tag. The shell's exec puts the program in its own place, so process and
    // exit code are the program's in both cases.
    auto *cli = new QProcess(this);
    const QStringList args = WithEmptySettings({"run", "--port", "/dev/null", "--from", "1", "--to",
                                                "2", "--format", "csv", "--output", out},
                                               dir_.path());
    // A tag that is not UTF-8 goes through the shell, which passes its bytes
    // as they are.
    if (tag == "operator=\xff")
      cli->start("/bin/sh",
                 QStringList{"-c", "exec \"$0\" \"$@\" --tag \"$(printf 'operator=\\377')\"",
                             QStringLiteral(TORVEX_CLI)} +
                     args);
    else
      cli->start(QStringLiteral(TORVEX_CLI), args + QStringList{"--tag", QString::fromUtf8(tag)});
    const TCliResult r = FinishCli(cli);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(QString::fromUtf8(r.Err).contains(said), r.Err.constData());
    // /dev/null is no serial port, so a complaint that names it would mean that the port was tried
    // before the tag was checked.
    QVERIFY(!r.Err.contains("/dev/null"));
    QVERIFY(!QFile::exists(out));
    // A tag given twice is refused too.
    const TCliResult twice = Cli({"run", "--port", "/dev/null", "--from", "1", "--to", "2",
                                  "--output", out, "--tag", "a=1", "--tag", "a=2"});
    // The two values differ, so keeping either one would drop something the user had asked to
    // record.
    QCOMPARE(twice.ExitCode, 1);
    QVERIFY2(twice.Err.contains("--tag a is given twice"), twice.Err.constData());
  }
};

// The tests need an event loop for processes but no display, so the main function is the one
// without a GUI. The include after it is needed because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestCliVerdicts)
#include "test_cli_verdicts.moc"
