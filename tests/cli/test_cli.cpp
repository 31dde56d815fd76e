// torvex-profiler-cli as a whole: its options, help and exit statuses,
// ports and detect, and names that are not UTF-8.
#include "CliTestCommon.h"

using namespace torvex;

// Runs the command-line program with chosen arguments and judges it by its exit status, what it
// prints on standard output and error, and the files it leaves or must not leave. Qt calls each
// slot ending in _data first, to fill a table, and then the slot of the same name once per row,
// which fetches the columns by name. The tests share one temporary folder, so those that look for
// an output file first delete whatever an earlier row may have left there. A simulated board
// stands in for the hardware in detect(); the other tests pass names such as /dev/null, or no port
// at all.
class TestCli : public TTestCliBase {
  Q_OBJECT

 private slots:
  // Qt runs this slot before the tests and runs none of them if it fails, so the tests can build
  // paths in the folder without checking it again.
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // The said column is looked for on standard output when exitCode is 0 and on standard error
  // otherwise, so a failure row must quote the error text.
  void detect_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("board answers") << false << 0 << QByteArray("QM910 evaluation board found.\n");
    QTest::newRow("board silent") << true << 3 << QByteArray("does not respond");
    // detect() compares this row's name as text to make the simulator identify itself wrongly.
    // Renaming the row here alone would leave it with a board that answers properly.
    QTest::newRow("another board")
        << false << 3 << QByteArray("answered 'DI910 V3.0', expected 'DI910 V3.1' or later");
  }

  // The simulator is local to the row, so no state passes from one row to the next, and both
  // switches are set before the command starts talking to it.
  void detect() {
    QFETCH(bool, silent);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    boardsim::TBoardSim sim;
    QVERIFY(StartSim(sim));
    sim.SetSilent(silent);
    // currentDataTag() returns a plain C string; wrapping it in QByteArray makes == compare the
    // characters instead of two addresses.
    const bool another = QByteArray(QTest::currentDataTag()) == "another board";
    sim.SetWrongIdentification(another);
    QElapsedTimer clock;
    // The clock starts before the command is launched, so the 1500 ms allowed to the "another
    // board" row cover the program's start as well as the exchange with the board.
    clock.start();
    const TCliResult r = Cli({QStringLiteral("detect"), QStringLiteral("--port"), SimDevice(sim)});
    QCOMPARE(r.ExitCode, exitCode);
    QVERIFY2((exitCode != 0 ? r.Err : r.Out).contains(said), r.Out + r.Err);
    // Another board is named at its first answer, not after the time-outs.
    if (another) QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
  }

  // Each row is meant to hold one mistake, and the named column is the text that the error must
  // contain. The rows built on base take a port and an output from it, so the fault lies in the
  // options added after it.
  void argumentErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    const QStringList base{QStringLiteral("run"), QStringLiteral("--port"),
                           QStringLiteral("/dev/null"), QStringLiteral("--output"),
                           QStringLiteral("x.txt")};
    // clang-format off
    QTest::newRow("equal velocities")       << (base + QStringList{"--from", "5", "--to", "5"}) << "--from";
    QTest::newRow("velocity out of range")  << (base + QStringList{"--from", "2048", "--to", "5"}) << "--from";
    QTest::newRow("velocity not a number")  << (base + QStringList{"--from", "1", "--to", "x"}) << "--to";
    QTest::newRow("pulse div out of range") << (base + QStringList{"--from", "1", "--to", "2", "--pulse-div", "16"}) << "--pulse-div";
    QTest::newRow("unknown motor")          << (base + QStringList{"--from", "1", "--to", "2", "--motor", "QD700"}) << "--motor";
    QTest::newRow("microsteps not a power of two")
                                            << (base + QStringList{"--from", "1", "--to", "2", "--microsteps", "3"}) << "--microsteps";
    QTest::newRow("fail-on class")          << (base + QStringList{"--from", "1", "--to", "2", "--fail-on", "green"}) << "--fail-on";
    QTest::newRow("no output")              << QStringList{"run", "--port", "/dev/null", "--from", "1", "--to", "2"} << "--output";
    QTest::newRow("output folder missing")  << QStringList{"run", "--port", "/dev/null", "--from", "1", "--to", "2",
                                                           "--output", "/nonexistent-folder/x.txt"} << "--output";
    // The ports command lists nine names, with COM2 second and COM9 ninth, so COM10 is one past
    // the end of that list.
    QTest::newRow("port name")              << QStringList{"detect", "--port", "COM10"} << "--port";
    // A longer text than the option's name is asked for here, because an error about a port that
    // cannot be opened could mention --port too.
    QTest::newRow("detect, empty port")     << QStringList{"detect", "--port", ""} << "--port needs a port name";
    QTest::newRow("run, empty port")        << QStringList{"run", "--port", "", "--from", "1", "--to", "2",
                                                           "--output", "x.txt"} << "--port needs a port name";
    QTest::newRow("unknown option")         << QStringList{"run", "--velocity", "3"} << "velocity";
    QTest::newRow("unknown command")        << QStringList{"sweep"} << "sweep";
    QTest::newRow("summary without a file") << QStringList{"summary"} << "summary";
    QTest::newRow("summary fail-on class")  << QStringList{"summary", "x.txt", "--fail-on", "green"} << "--fail-on";
    // summary does take --allow-partial, as commandHelp_data() lists it. What is refused here is
    // giving it without --fail-on, not the option itself.
    QTest::newRow("summary allow-partial alone") << QStringList{"summary", "x.txt", "--allow-partial"} << "--allow-partial";
    QTest::newRow("bar width 0")            << QStringList{"plot", "x.txt", "-o", "x.png", "--bar-width", "0"} << "--bar-width";
    // One above the limit in the row's name, so that a check off by one would show; 65537 does the
    // same for --width.
    QTest::newRow("bar width above 32")     << QStringList{"plot", "x.txt", "-o", "x.png", "--bar-width", "33"} << "--bar-width";
    QTest::newRow("bar width not a number") << QStringList{"plot", "x.txt", "-o", "x.png", "--bar-width", "wide"} << "--bar-width";
    QTest::newRow("width 0")                << QStringList{"plot", "x.txt", "-o", "x.png", "--width", "0"} << "--width";
    QTest::newRow("width above 65536")      << QStringList{"plot", "x.txt", "-o", "x.png", "--width", "65537"} << "--width";
    // The value begins with a digit on purpose: a parser that stops at the first other character
    // would read 8k as 8 and accept it.
    QTest::newRow("width not a number")     << QStringList{"plot", "x.txt", "-o", "x.png", "--width", "8k"} << "--width";
    // clang-format on
  }

  // Status 1 is asked for exactly, which keeps a mistake in the arguments apart from the 3 that
  // detect() expects when no suitable board answers.
  void argumentErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    const TCliResult r = Cli(args);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY2(r.Err.contains(named.toLocal8Bit()), r.Err.constData());
  }

  // The map of the settings file wins; a mapped device that is not there is
  // named but absent.
  void portsShowsTheMappedDevices() {
    const QString present = FilePath(QStringLiteral("present-device"));
    QFile device(present);
    // Opening for writing creates the file, and an empty ordinary file is enough for the command
    // to report the device as present.
    QVERIFY(device.open(QIODevice::WriteOnly));
    device.close();
    const QString ini = FilePath(QStringLiteral("ports.ini"));
    QFile settings(ini);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(
        QStringLiteral("[Ports]\nCOM2=%1\nCOM9=/nonexistent/ttyX\n").arg(present).toUtf8());
    // Closing flushes the buffered text to disk; the command would otherwise be able to read an
    // empty or partial map.
    settings.close();
    const TCliResult r = Cli({QStringLiteral("ports"), QStringLiteral("--settings"), ini});
    QCOMPARE(r.ExitCode, 0);
    const QStringList lines = QString::fromUtf8(r.Out).split(u'\n', Qt::SkipEmptyParts);
    // This count must come before the lines are indexed: QCOMPARE returns from the test on a
    // mismatch, so lines[8] is not read from a shorter list.
    QCOMPARE(lines.size(), 9);
    // simplified() turns each run of spaces into one, so the test does not depend on how the
    // columns are padded.
    QCOMPARE(lines[1].simplified(), QStringLiteral("COM2 %1 present").arg(present));
    QCOMPARE(lines[8].simplified(), QStringLiteral("COM9 /nonexistent/ttyX absent"));
  }

  // An option a command does not take is refused before anything is read,
  // recorded or written: its name, then the command's usage line.
  void refusedOptions_data() {
    // A leading @ marks a file in the test folder and is replaced in refusedOptions(). @in.txt is
    // a profile that exists, while the @out names must still be absent after the command.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("option");
    // clang-format off
    QTest::newRow("ports --json")          << QStringList{"ports", "--json"} << "--json";
    QTest::newRow("detect --output")       << QStringList{"detect", "--port", "/dev/null", "--output", "x.txt"} << "--output";
    QTest::newRow("run --json")            << QStringList{"run", "--port", "/dev/null", "--from", "1", "--to", "2",
                                                          "--output", "@out.txt", "--json"} << "--json";
    // run spells its output option --output and plot spells it -o; this row keeps the short form
    // from being accepted by run.
    QTest::newRow("run -o")                << QStringList{"run", "--port", "/dev/null", "--from", "1", "--to", "2",
                                                          "-o", "@out.txt"} << "-o";
    QTest::newRow("summary -o")            << QStringList{"summary", "@in.txt", "-o", "@out.png"} << "-o";
    QTest::newRow("summary --settings")    << QStringList{"summary", "@in.txt", "--settings", "@in.txt"} << "--settings";
    QTest::newRow("plot --from")           << QStringList{"plot", "@in.txt", "-o", "@out.png", "--from", "5"} << "--from";
    QTest::newRow("plot --json")           << QStringList{"plot", "@in.txt", "-o", "@out.png", "--json"} << "--json";
    QTest::newRow("compare --fail-on")     << QStringList{"compare", "@in.txt", "@in.txt", "--fail-on", "red"} << "--fail-on";
    QTest::newRow("compare --reference")   << QStringList{"compare", "@in.txt", "@in.txt", "--reference", "@in.txt"} << "--reference";
    QTest::newRow("compare --tag")         << QStringList{"compare", "@in.txt", "@in.txt", "--tag", "a=1"} << "--tag";
    QTest::newRow("summary --all")         << QStringList{"summary", "@in.txt", "--all"} << "--all";
    QTest::newRow("plot --settings-change") << QStringList{"plot", "@in.txt", "-o", "@out.png", "--settings-change", "ignore"} << "--settings-change";
    QTest::newRow("detect --tag")          << QStringList{"detect", "--port", "/dev/null", "--tag", "a=1"} << "--tag";
    // clang-format on
  }
  void refusedOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, option);
    // A readable profile is written for each row, so a refusal cannot come from a missing input
    // file.
    WriteProfile(FilePath(QStringLiteral("in.txt")), ThreeSamples);
    QFile::remove(FilePath(QStringLiteral("out.png")));
    QFile::remove(FilePath(QStringLiteral("out.txt")));
    for (QString &a : args)
      if (a.startsWith(u'@')) a = FilePath(a.mid(1));
    // The paths are complete by now: "@in.txt" has lost its @ through mid(1) and become the full
    // path of in.txt in the test folder.
    const TCliResult r = Cli(args);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY(r.Out.isEmpty());
    const QStringList lines = QString::fromUtf8(r.Err).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0],
             QStringLiteral("torvex-profiler-cli: %1 does not take %2").arg(args[0], option));
    // The space after the command's name makes the match end at a whole word, so the usage line of
    // a longer name with the same beginning would not pass.
    QVERIFY2(lines[1].startsWith(QStringLiteral("Usage: torvex-profiler-cli %1 ").arg(args[0])),
             qPrintable(lines[1]));
    QVERIFY(!QFile::exists(FilePath(QStringLiteral("out.png"))));
    QVERIFY(!QFile::exists(FilePath(QStringLiteral("out.txt"))));
  }

  // COMMAND --help: its usage line and exactly the options it takes.
  void commandHelp_data() {
    // A new option has to be added both here and to the list called every in commandHelp(). One
    // that is in this table alone is never looked for, because the loop goes through that list.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("options");
    // clang-format off
    QTest::newRow("ports")   << "ports"   << QStringList{"--settings"};
    QTest::newRow("detect")  << "detect"  << QStringList{"--port", "--settings"};
    QTest::newRow("run")     << "run"     << QStringList{"--port", "--from", "--to", "--motor", "--microsteps",
                                                         "--pulse-div", "--output", "--format", "--tag", "--reference",
                                                         "--tolerance", "--class-change", "--settings-change",
                                                         "--allow-partial", "--all", "--fail-on", "--quiet",
                                                         "--settings"};
    QTest::newRow("summary") << "summary" << QStringList{"--json", "--fail-on", "--allow-partial"};
    QTest::newRow("plot")    << "plot"    << QStringList{"-o", "--bar-width", "--width", "--reference"};
    QTest::newRow("compare") << "compare" << QStringList{"--tolerance", "--class-change", "--settings-change",
                                                         "--allow-partial", "--all", "--json"};
    // clang-format on
  }
  void commandHelp() {
    QFETCH(QString, command);
    QFETCH(QStringList, options);
    const QStringList every{"--port",
                            "--from",
                            "--to",
                            "--motor",
                            "--microsteps",
                            "--pulse-div",
                            "--output",
                            "--format",
                            "--reference",
                            "--tolerance",
                            "--class-change",
                            "--all",
                            "--fail-on",
                            "--quiet",
                            "--settings",
                            "--json",
                            "-o",
                            "--bar-width",
                            "--width",
                            "--tag",
                            "--settings-change",
                            "--allow-partial"};
    const TCliResult r = Cli({command, QStringLiteral("--help")});
    QCOMPARE(r.ExitCode, 0);
    QVERIFY(r.Err.isEmpty());
    const QString help = QString::fromUtf8(r.Out);
    QVERIFY2(help.startsWith(QStringLiteral("Usage: torvex-profiler-cli %1").arg(command)),
             qPrintable(help));
    QVERIFY(!help.contains(QStringLiteral("Exit status")));  // not the global help
    for (const QString &option : every) {
      // The option must stand as a word of its own: after the start, a space, a bracket or a
      // comma, and not followed by a letter, digit, underscore or hyphen. So --settings is not
      // found within --settings-change, nor --to within --tolerance.
      const QRegularExpression named(
          QStringLiteral("(^|[\\s\\[,])%1(?![\\w-])").arg(QRegularExpression::escape(option)));
      // Comparing the two answers checks both directions: an option the command takes must be in
      // its help, and one it does not take must be missing from it.
      QVERIFY2(help.contains(named) == options.contains(option), qPrintable(option));
      // The help names what the command takes, and it refuses the rest (the
      // refusal comes before --help).
      const TCliResult given =
          Cli({command, option, QStringLiteral("x"), QStringLiteral("--help")});
      // The x serves as the value of options that need one, and it is a bad value for several of
      // them. "plot --bar-width x --help" must still give 0, although argumentErrors() wants 1 for
      // "--bar-width wide", so help has to be answered before values are judged.
      QVERIFY2(given.ExitCode == (options.contains(option) ? 0 : 1), qPrintable(option));
    }
  }

  // A --settings file that does not exist is a mistyped name: refused before
  // the port is touched, naming the path.
  void missingSettingsFile_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("settings");
    // The list ends with --output so that each row supplies the value itself; a row that added
    // nothing would leave the option without one.
    const QStringList run{"run", "--port", "/dev/null", "--from", "1", "--to", "2", "--output"};
    // clang-format off
    QTest::newRow("ports")                << QStringList{"ports"} << "no-such.ini";
    QTest::newRow("detect")               << QStringList{"detect", "--port", "/dev/null"} << "no-such.ini";
    QTest::newRow("run")                  << (run + QStringList{"@out.txt"}) << "no-such.ini";
    QTest::newRow("run, folder missing")  << (run + QStringList{"@out.txt"}) << "no-such-folder/x.ini";
    // clang-format on
  }
  void missingSettingsFile() {
    QFETCH(QStringList, args);
    QFETCH(QString, settings);
    const QString out = FilePath(QStringLiteral("out.txt"));
    QFile::remove(out);
    // The placeholder is replaced before the settings path is appended, so only the arguments from
    // the table are touched.
    args.replaceInStrings(QStringLiteral("@out.txt"), out);
    const QString path = FilePath(settings);
    const TCliResult r = Cli(args << QStringLiteral("--settings") << path);
    QCOMPARE(r.ExitCode, 1);
    QVERIFY(r.Out.isEmpty());
    // The expected text runs up to the line break after the path, so the whole path must be given
    // unaltered. More output may follow it.
    QVERIFY2(r.Err.startsWith(
                 QStringLiteral("torvex-profiler-cli: --settings: the file %1 does not exist\n")
                     .arg(path)
                     .toUtf8()),
             r.Err.constData());
    QVERIFY(!QFile::exists(out));
  }

  // A file name that is not UTF-8 is a file name like any other: read,
  // written and named in messages with its own bytes. The shell passes the
  // bytes; $b is "bad" followed by the bytes FF FE.
  void namesThatAreNotUtf8_data() {
    // The args column is shell text, not a list of arguments: the double quotes let $b and $PWD
    // expand while keeping each name a single argument.
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");     // on standard output, or error
    QTest::addColumn<QByteArray>("written");  // a file it must write
    QTest::addColumn<QByteArray>("begins");   // and what that file begins with
    // clang-format off
    QTest::newRow("summary") << "summary \"$b.txt\"" << 0 << QByteArray("samples          3") << QByteArray() << QByteArray();
    // A hexadecimal escape in C++ runs on for as long as hexadecimal digits follow. The dot after
    // \xfe and the P after \x89 end it; a name going on with a letter from a to f would need its
    // literal split.
    QTest::newRow("plot to PNG") << "plot \"$b.txt\" -o \"$b.png\"" << 0 << QByteArray() << QByteArray("bad\xff\xfe.png") << QByteArray("\x89PNG");
    QTest::newRow("plot to SVG, with a reference") << "plot \"$b.txt\" -o \"$PWD/$b.svg\" --reference \"$b.txt\"" << 0
        << QByteArray() << QByteArray("bad\xff\xfe.svg") << QByteArray("<?xml");
    QTest::newRow("compare") << "compare \"$b.txt\" \"$PWD/$b.txt\" --allow-partial --settings-change ignore" << 0
        << QByteArray("PASS") << QByteArray() << QByteArray();
    QTest::newRow("settings, relative") << "ports --settings \"$b.ini\"" << 0 << QByteArray("COM2  /dev/null") << QByteArray() << QByteArray();
    QTest::newRow("a missing one is named") << "summary \"$b-missing.txt\"" << 1
        << QByteArray("torvex-profiler-cli: bad\xff\xfe-missing.txt: An error") << QByteArray() << QByteArray();
    // clang-format on
  }
  void namesThatAreNotUtf8() {
    QFETCH(QString, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, begins);
    // Paths are put together as bytes from here on, because a QString cannot be relied on to carry
    // FF FE to the system unchanged.
    const QByteArray folder = QFile::encodeName(dir_.path()) + '/';
    const QString utf8Name = FilePath(QStringLiteral("not-utf8-source.txt"));
    WriteProfile(utf8Name, ThreeSamples);
    // WriteProfile() takes a QString, so the profile is first saved under an ordinary name and
    // then renamed with the system call, which takes the bytes as they are.
    QVERIFY(::rename(QFile::encodeName(utf8Name).constData(), folder + "bad\xff\xfe.txt") == 0);
    // The temporary folder removes only names Qt can spell.
    const auto removeNames = qScopeGuard([&] {
      // The guard also runs when a failed check returns early. A row does not create all four
      // files, so some of these calls fail, and their result is ignored.
      for (const char *name :
           {"bad\xff\xfe.txt", "bad\xff\xfe.png", "bad\xff\xfe.svg", "bad\xff\xfe.ini"})
        ::unlink(folder + name);
    });
    // A map that only this file gives.
    const QByteArray ini = "[Ports]\nCOM2=/dev/null\n";
    const int iniFd = ::open(folder + "bad\xff\xfe.ini", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(iniFd >= 0);
    // QCOMPARE needs both sides to have the same type, hence the cast to ssize_t, the type that
    // write() returns. A short write would fail here.
    QCOMPARE(::write(iniFd, ini.constData(), size_t(ini.size())), ssize_t(ini.size()));
    ::close(iniFd);
    // Removing the expected file first means that finding it afterwards proves this run wrote it.
    if (!written.isEmpty()) ::unlink(folder + written);
    QProcess *cli = new QProcess(this);
    cli->setWorkingDirectory(dir_.path());
    // sh takes the argument after the script as $0, here the program's path. For the first row it
    // therefore runs the program with "summary" and the name made of "bad", FF, FE and ".txt", the
    // octal 377 and 376 being those two bytes. exec replaces the shell, so the status collected is
    // the program's own.
    cli->start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("b=$(printf 'bad\\377\\376') && exec \"$0\" ") + args,
         QStringLiteral(TORVEX_CLI)});
    const TCliResult r = Finish(cli, 60000);
    QCOMPARE(r.ExitCode, exitCode);
    QVERIFY2((exitCode == 0 ? r.Out : r.Err).contains(said), (r.Out + r.Err).constData());
    // compare of text profiles says, naming the files byte for byte, what it
    // was allowed to take on trust; nothing else has anything to say.
    if (exitCode == 0 && args.startsWith(QStringLiteral("compare"))) {
      // compare gets the first file by a relative name and the second through $PWD. That is why
      // the second text starts with a slash: it matches the end of the absolute path and cannot
      // match the relative one.
      for (const QByteArray &line : QByteArrayList{
               QByteArray("torvex-profiler-cli: the reference bad\xff\xfe.txt may be partial ("),
               "/bad\xff\xfe.txt may be partial (",
               "torvex-profiler-cli: the settings could not be checked: bad\xff\xfe.txt carries no "
               "record of its run; compared as --settings-change ignore allows\n"})
        QVERIFY2(r.Err.contains(line), r.Err.constData());
    } else if (exitCode == 0) {
      QCOMPARE(r.Err, QByteArray());
    }
    if (!written.isEmpty()) {
      QFile picture;
      const int fd = ::open(folder + written, O_RDONLY);
      QVERIFY2(fd >= 0, "not written under its own name");
      // AutoCloseHandle hands the descriptor over to picture, which closes it when the test
      // returns. QFile opens from a descriptor here because the name cannot be given to it as a
      // QString.
      QVERIFY(picture.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
      // Only as many bytes as the signature has are read, four for the PNG row and five for the
      // SVG row, so a shorter file fails the comparison.
      QVERIFY(picture.read(begins.size()) == begins);
    }
  }

  void helpAndVersion() {
    const TCliResult help = Cli({QStringLiteral("--help")});
    QCOMPARE(help.ExitCode, 0);
    // The spaces around each code make it match as a separate entry: "  1 " is not found in "  130
    // ", so a missing status 1 would be noticed.
    for (const char *code : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  130 ", "  143 "})
      QVERIFY(help.Out.contains(code));
    const TCliResult version = Cli({QStringLiteral("--version")});
    QCOMPARE(version.ExitCode, 0);
    QVERIFY(version.Out.startsWith("torvex-profiler-cli "));
  }
};

// The include after this line has to stay. The class with Q_OBJECT is defined in a .cpp file, and
// the moc output holds the table through which Qt finds the test slots; the program would not link
// without it.
QTEST_MAIN(TestCli)
#include "test_cli.moc"
