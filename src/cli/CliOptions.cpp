/*
 * Holds the command line as data: one table of options with their help, and one of commands with
 * the options each takes. Commands refer to options by name, so the parser's option list, the
 * refusal of foreign options and the help texts are all worked out from these two tables. main
 * feeds ParserOptions to the parser, looks the command up with FindCommandDeclaration, checks it
 * with RefusedOption and prints CommandHelp or ProgramHelp when asked. A new option needs an entry
 * in DeclareOptions and a take in each command that accepts it; synopses and the run list of
 * ProgramHelp are written by hand beside them.
 */
#include "cli/CliOptions.h"

#include "cli/CliCommon.h"
#include "display/ProfilePicture.h"
#include "profiling/RunParameters.h"
#include "session/ProfilingSession.h"

namespace torvex::cli {

namespace {

// Reads the literal as Latin-1, so texts passed here must stay plain ASCII: a UTF-8 character
// would come out as several wrong ones.
QString S(const char *text) { return QString::fromLatin1(text); }

// Where help starts on an option's row, and how wide help is.
constexpr int HelpColumn = 27;
// Limits just the synopses that CommandList wraps; help texts printed by OptionRows keep the line
// breaks written in them.
constexpr int HelpWidth = 80;
// Where the help of a command's options starts under it in the program's
// --help.
constexpr int SummaryOptionColumn = HelpColumn + 13;
// With text at column 40, an option name indented to column 27 has room for 11 characters and a
// gap of two: --bar-width and --reference fit exactly, a longer one would push its text to the
// next line.
constexpr int SummaryOptionWidth = 43;

// A row of help: label in the first column, text wrapped beside it from
// column (or below it when the label is too wide).
QString Row(const QString &label, const QStringList &lines, int indent, int column) {
  // Lines must hold at least one entry, even an empty one, or the label is lost too, since it is
  // written together with the first line. Both split without flags and Wrap give at least one.
  QString rows;
  QString row = QString(indent, u' ') + label;
  // Two spaces must remain between label and text. With indent 2 and column 27, a label of 23
  // characters still has its text beside it (2 + 23 + 2 = 27), while one of 24 stands on a line of
  // its own.
  if (row.size() + 2 > column && !lines.isEmpty()) {
    rows += row + u'\n';
    row.clear();
  }
  for (const QString &line : lines) {
    // Only the first line carries the label; after the clear, an empty row is padded to the
    // column, which indents the lines that follow. leftJustified pads but does not cut a longer
    // row.
    rows += row.leftJustified(column) + line + u'\n';
    row.clear();
  }
  return rows;
}

// Each entry gives name, value placeholder, help and, where needed, a label. An empty placeholder
// makes the option a plain flag in ParserOptions. The order here does not matter for help, which
// follows each command's takes.
QList<TOption> DeclareOptions() {
  // Ranges and names in the help come from the session's own defaults, so a changed limit shows
  // here without editing the text.
  const TRunLimits limits = TProfilingSession::DefaultRunLimits();
  const QString velocities =
      QStringLiteral("%1..%2").arg(limits.MinVelocity).arg(limits.MaxVelocity);
  const QString pulseDivs =
      QStringLiteral("%1..%2").arg(limits.MinPulseDiv).arg(limits.MaxPulseDiv);
  // --to has no help on purpose: OptionRows skips options without help, and the label of --from
  // already shows both. Line breaks in the help are laid out by hand to fit beside HelpColumn.
  return {
      {S("port"), S("P"), S("COM1..COM9 or a device path such as /dev/ttyUSB0")},
      {S("from"), S("V"), S("start and end velocity, %1, not equal").arg(velocities),
       S("--from V, --to V")},
      {S("to"), S("V"), {}},
      {S("motor"), S("M"), Alternatives(limits.MotorNames)},
      {S("microsteps"), S("N"), Alternatives(limits.MicrostepNames)},
      {S("pulse-div"), S("N"), pulseDivs},
      {S("output"), S("FILE"),
       S("the profile's file; - for standard output, where each\n"
         "sample is written as soon as it is recorded")},
      {S("tag"), S("KEY=VALUE"),
       S("carried into the record of CSV and JSON lines (such\n"
         "as serial=M-0042, operator=kb); repeatable; KEY of\n"
         "letters, digits, _ - and ., VALUE without control\n"
         "characters")},
      {S("format"), S("F"), S("text (the window's profile file, default), csv or jsonl")},
      {S("reference"), S("REF"),
       S("after the sweep, compare the profile with REF as\n"
         "compare does: the verdict on standard error, exit 4\n"
         "when outside (the profile is written first)")},
      {S("tolerance"), S("T"),
       S("largest allowed change of the peak load at a velocity:\n"
         "load units (default 1), or T% of the reference's\n"
         "highest peak load")},
      {S("class-change"), S("C"),
       S("fail (default) or ignore a velocity whose class\n"
         "(green, yellow, red) changed")},
      {S("settings-change"), S("C"),
       S("fail (default) or ignore a profile recorded with\n"
         "another motor, microsteps or PULSE_DIV than the\n"
         "reference, or settings a text file cannot show\n"
         "(CSV and JSON lines carry them)")},
      {S("allow-partial"),
       {},
       S("compare a profile or reference that a run did not\n"
         "finish, or a text one that cannot say (said on\n"
         "standard error), instead of failing or refusing it")},
      {S("all"), {}, S("every velocity, not only those outside")},
      {S("fail-on"), S("CLASS"),
       S("yellow or red: exit 4 when a sample reaches it, naming\n"
         "the first velocities that do and how many there are")},
      {S("quiet"), {}, S("no progress on standard error")},
      {S("settings"), S("FILE"), S("read the settings from FILE (never written)")},
      {S("json"), {}, S("the same as one JSON object")},
      {S("o"), S("OUT"), S("the picture's file, .png or .svg (needed)")},
      {S("bar-width"), S("N"),
       S("each bar N pixels wide (1..%1, default 1), narrower\n"
         "where the graph would pass --width")
           .arg(PictureMaxBarWidth)},
      {S("width"), S("N"),
       S("the graph at most N pixels wide (1..%1, default\n"
         "%2); a profile of more samples draws in each pixel\n"
         "column the highest peak of its samples in the colour\n"
         "of their worst class")
           .arg(PictureMaxGraphWidth)
           .arg(PictureDefaultGraphWidth)},
  };
}

// What a run records and where: run's own options and the first part of
// those of run in --help.
QList<TTake> RunParameterTakes() {
  // Bare names, so their help is the one in DeclareOptions. DeclareCommands and ProgramHelp each
  // append their own further takes to a copy of this list.
  return {{S("port")},       {S("from")},      {S("to")},     {S("motor")},
          {S("microsteps")}, {S("pulse-div")}, {S("output")}, {S("tag")}};
}

// How compare and run --reference judge a velocity, in --help and
// compare's own.
QList<TTake> CompareRuleTakes() {
  // run takes the same four options but words them for --reference, so DeclareCommands writes them
  // out there instead of using this list.
  return {{S("tolerance")}, {S("class-change")}, {S("settings-change")}, {S("allow-partial")}};
}

// Takes decides what RefusedOption lets through and what the option rows show, while the synopsis
// is free text. A change to one must be made in the other by hand.
QList<TCommandDeclaration> DeclareCommands() {
  QList<TTake> run = RunParameterTakes();
  // A take's second field replaces the option's general help; takes given by name alone keep it.
  // Rows appear in the order appended.
  run << TTake{S("format")} << TTake{S("reference")}
      << TTake{S("tolerance"), S("with --reference: largest allowed change of the peak\n"
                                 "load, load units (default 1) or T% of REF's highest")}
      << TTake{S("class-change"), S("with --reference: fail (default) or ignore a velocity\n"
                                    "whose class changed")}
      << TTake{S("settings-change"), S("with --reference: fail (default) or ignore a reference\n"
                                       "recorded with another motor, microsteps or PULSE_DIV,\n"
                                       "or a text one, which carries no settings")}
      << TTake{S("allow-partial"), S("with --reference: compare with a reference that a run\n"
                                     "did not finish, or a text one that cannot say (said\n"
                                     "on standard error)")}
      << TTake{S("all"), S("with --reference: list every velocity compared")} << TTake{S("fail-on")}
      << TTake{S("quiet")} << TTake{S("settings")};
  QList<TTake> compare = CompareRuleTakes();
  compare << TTake{S("all")} << TTake{S("json")};
  // Fields are name, synopsis, intro, takes, short listing, summary and the options shown under
  // the command in the program's help. An intro ends with a line break because CommandHelp goes
  // straight on after it; a summary has none, because Row adds it. An empty short listing makes
  // CommandList show the whole synopsis, as it does for all but run.
  return {
      {S("ports"),
       S("ports [--settings FILE]"),
       S("COM1..COM9, the device each resolves to (the [Ports] map of the settings\n"
         "included), and whether it exists.\n"),
       {{S("settings")}},
       {},
       S("COM1..COM9, the device each resolves to, and which exist")},
      {S("detect"),
       S("detect [--port P] [--settings FILE]"),
       S("Looks for the board on the port: exit 0 when it answers, 3 when it does not.\n"),
       {{S("port"), {}, S("(default: the port of the settings)")}, {S("settings")}},
       {},
       S("looks for the board on the port")},
      {S("run"),
       S("run --output FILE [--port P] [--from V] [--to V] [--motor M] [--microsteps N] "
         "[--pulse-div N] [--format F] [--tag KEY=VALUE]... [--reference REF [--tolerance T] "
         "[--class-change C] [--settings-change C] [--allow-partial] [--all]] [--fail-on CLASS] "
         "[--quiet] [--settings FILE]"),
       S("Records a profile and writes it (text, CSV or JSON lines). Options not given\n"
         "come from the window's settings file.\n"),
       run, S("run [OPTIONS]"), S("records a profile and writes it (text, CSV or JSON lines)")},
      {S("summary"),
       S("summary FILE [--json] [--fail-on CLASS [--allow-partial]]"),
       S("Samples, velocity range, peak load, classes and worst velocities of a\n"
         "profile file of any format run writes.\n"),
       {{S("json")},
        {S("fail-on"), S("yellow or red: after the summary, exit 4 when a\n"
                         "sample reaches it, a reading is missing or the\n"
                         "profile is partial, naming the first velocities and\n"
                         "how many there are")},
        {S("allow-partial"), S("with --fail-on: judge a partial profile, or a text\n"
                               "one that cannot say, by the samples it holds")}},
       {},
       S("samples, velocity range, peak load, classes, worst\n"
         "velocities; --fail-on as for run, after the summary;\n"
         "a partial or text profile fails unless --allow-partial")},
      {S("plot"),
       S("plot FILE -o OUT [--bar-width N] [--width N] [--reference REF]"),
       S("The whole profile as a picture, PNG or (for a name ending in .svg) SVG.\n"),
       {{S("o")},
        {S("bar-width")},
        {S("width")},
        {S("reference"), S("REF's peak loads drawn over it as a white outline")}},
       {},
       S("the whole profile as a picture (.png or .svg):"),
       {S("bar-width"), S("width"), S("reference")}},
      {S("compare"),
       S("compare REF FILE [--tolerance T] [--class-change fail|ignore] "
         "[--settings-change fail|ignore] [--allow-partial] [--all] [--json]"),
       S("FILE against the reference REF, velocity by velocity: the velocities outside\n"
         "the tolerance, those only one file has, and a PASS or FAIL line; exit 4 on\n"
         "FAIL. A velocity of the reference that FILE lacks fails the comparison, as do\n"
         "a velocity held more than once, a reading the board did not answer, a partial\n"
         "FILE and other settings. A reference with no sample, a missing reading or\n"
         "partial, and files with no velocity in common, are refused (exit 1).\n"),
       compare,
       {},
       S("FILE against the reference REF, velocity by velocity:\n"
         "the velocities outside the tolerance (all with --all),\n"
         "those only one file has, and a PASS or FAIL line")},
  };
}

}  // namespace

// A single letter gets one dash and a longer name two: o becomes -o, output becomes --output.
QString TOption::Written() const { return (Name.size() == 1 ? S("-") : S("--")) + Name; }

// Joins names for reading: A, B and C give "A, B or C", two give "A or B".
QString Alternatives(const QStringList &entries) {
  // value(0) yields an empty string for an empty list, where last() would not be allowed.
  if (entries.size() < 2) return entries.value(0);
  return entries.mid(0, entries.size() - 1).join(S(", ")) + S(" or ") + entries.last();
}

const QList<TOption> &Options() {
  // Built on the first call and never changed afterwards, so the pointers FindOption hands out
  // stay valid until the program ends.
  static const QList<TOption> options = DeclareOptions();
  return options;
}

// The name is given without dashes and must match exactly, case included. Null means it is not
// declared; the help functions rely on each take naming a declared option.
const TOption *FindOption(const QString &name) {
  for (const TOption &o : Options())
    if (o.Name == name) return &o;
  return nullptr;
}

const QList<TCommandDeclaration> &CommandDeclarations() {
  // Kept for the whole run like Options, so main may hold on to the declaration it has looked up.
  static const QList<TCommandDeclaration> commands = DeclareCommands();
  return commands;
}

// Null for an unknown name and for the empty one main passes when no command was typed.
const TCommandDeclaration *FindCommandDeclaration(const QString &name) {
  for (const TCommandDeclaration &c : CommandDeclarations())
    if (c.Name == name) return &c;
  return nullptr;
}

// The parser learns the options of all commands at once, because it runs before the command is
// known; RefusedOption then narrows them to the command's own.
QList<QCommandLineOption> ParserOptions() {
  // Descriptions stay empty because help is put together here and not by Qt. main acts on help and
  // version itself, since parse() does not.
  QList<QCommandLineOption> options = {{{S("h"), S("help")}, QString()}, {S("version"), QString()}};
  // What counts is whether the value name is empty: QCommandLineOption expects a value only when
  // it is not. Ranges and alternatives are not checked here, they appear just in the help.
  for (const TOption &o : Options()) options.append({o.Name, QString(), o.Value.toLower()});
  return options;
}

// Breaks text at spaces into lines of at most width characters, keeping existing line breaks and
// shrinking runs of spaces to one. Empty text gives one empty line, so Row still has a line to put
// its label on.
QStringList Wrap(const QString &text, int width) {
  QStringList lines;
  for (const QString &paragraph : text.split(u'\n')) {
    QString line;
    for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
      // The 1 is the space before the word. At width 4, "a bb ccc" gives "a bb" (1 + 1 + 2 = 4
      // fits) and then "ccc". A word wider than the whole line is not split but gets a line to
      // itself.
      if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
        lines << line;
        line.clear();
      }
      line += (line.isEmpty() ? QString() : S(" ")) + word;
    }
    // Also stores the empty line of a blank paragraph, which keeps it as a gap.
    lines << line;
  }
  return lines;
}

namespace {

// An option's help as a command gives it.
QString TakeHelp(const TTake &take) {
  const TOption *option = FindOption(take.Name);
  Q_ASSERT(option);
  // The take's help replaces the option's, while a note is added below whichever was chosen. For
  // detect, --port keeps its general help and gains the line about the default port.
  QString text = take.Help.isEmpty() ? option->Help : take.Help;
  if (!take.Note.isEmpty()) text += u'\n' + take.Note;
  return text;
}

}  // namespace

QString OptionRows(const QList<TTake> &takes) {
  QString rows;
  for (const TTake &take : takes) {
    const TOption *option = FindOption(take.Name);
    Q_ASSERT(option);
    const QString text = TakeHelp(take);
    // Leaves out --to, which the row of --from describes.
    if (text.isEmpty()) continue;
    // A label written in the table wins; otherwise it is built from the name and placeholder, such
    // as "--port P".
    QString label = option->Label;
    if (label.isEmpty())
      label = option->Written() + (option->Value.isEmpty() ? QString() : u' ' + option->Value);
    rows += Row(label, text.split(u'\n'), 2, HelpColumn);
  }
  return rows;
}

// The commands as the program's --help lists them: each by its synopsis,
// what it does, and the options described under it.
QString CommandList() {
  QString rows;
  for (const TCommandDeclaration &command : CommandDeclarations()) {
    // run has a short listing because its options get a section of their own in ProgramHelp.
    const QString listed = command.ListedAs.isEmpty() ? command.Synopsis : command.ListedAs;
    // A synopsis wider than the help goes on under the command's name.
    const int hanging = 2 + int(command.Name.size()) + 1;
    // The width is reduced by the deeper indent of the following lines, so these stay within
    // HelpWidth too. For compare, hanging is 2 + 7 + 1 = 10 and lines hold 70 characters: its
    // synopsis breaks before [--settings-change and goes on at column 10.
    const QStringList label = Wrap(listed, HelpWidth - hanging);
    for (qsizetype i = 0; i < label.size(); ++i) {
      const int at = i == 0 ? 2 : hanging;
      // Lines before the last are written as they are; the last goes through Row, which sets the
      // summary beside it or, when it is too wide, below.
      if (i + 1 < label.size())
        rows += QString(at, u' ') + label[i] + u'\n';
      else
        rows += Row(label[i], command.Summary.split(u'\n'), at, HelpColumn);
    }
    // The same help as in COMMAND --help, joined and wrapped narrower.
    for (const TTake &take : command.Takes)
      if (command.SummaryOptions.contains(take.Name))
        rows += Row(FindOption(take.Name)->Written(),
                    Wrap(TakeHelp(take).replace(u'\n', u' '), SummaryOptionWidth), HelpColumn,
                    SummaryOptionColumn);
  }
  return rows;
}

QString CommandUsage(const TCommandDeclaration &command) {
  // Both values go into one arg call, so a percent sign with a digit in a synopsis would not be
  // taken for a place marker. main also prints this line after a refused option.
  return S("Usage: %1 %2\n").arg(S(Program), command.Synopsis);
}

QString CommandHelp(const TCommandDeclaration &command) {
  // The intro's own line break plus the one before "Options:" make the blank line between them.
  return CommandUsage(command) + u'\n' + command.Intro + S("\nOptions:\n") +
         OptionRows(command.Takes);
}

QString ProgramHelp() {
  // A second list of run's options, apart from the one in DeclareCommands. The options that judge
  // a comparison are left to the section on compare below, and --all is not listed here.
  QList<TTake> run = RunParameterTakes();
  run << TTake{S("format"), S("text (the window's profile file, default), csv or jsonl;\n"
                              "csv and jsonl begin with the run's record (version,\n"
                              "date, port, board and its identification, motor,\n"
                              "microsteps, PULSE_DIV, range, tags) and end with how\n"
                              "the run ended (status, samples, missing readings, time)")}
      << TTake{S("reference")} << TTake{S("fail-on")} << TTake{S("quiet")}
      << TTake{S("settings"), S("read the settings from FILE (never written); also for\n"
                                "ports and detect. A FILE that does not exist is refused")};
  // The board's name, broken after its first word to keep the lines short.
  const QString board = DefaultBoardModel().Name;
  // arg applies to this first text alone, before the rest is appended, so percent signs in the
  // option help, as in "T%", are not touched. The exit statuses further down are plain text and do
  // not follow a change of the constants.
  return S("Usage: torvex-profiler-cli COMMAND [OPTIONS]\n"
           "\n"
           "Records and inspects load profiles of a stepper motor through the %1\n"
           "%2, as the Torvex Profiler window does.\n"
           "\n"
           "Commands:\n")
             .arg(board.section(u' ', 0, 0), board.section(u' ', 1)) +
         CommandList() +
         S("\n"
           "summary, plot and compare read every format run writes. Each command refuses\n"
           "the options it does not take; COMMAND --help lists those it takes.\n"
           "\n"
           "Options of run (those not given come from the window's settings file):\n") +
         OptionRows(run) + S("\nOptions of compare and run --reference:\n") +
         OptionRows(CompareRuleTakes()) +
         S("  A velocity of the reference that the profile lacks fails the comparison, as\n"
           "  do a velocity held more than once, a reading the board did not answer and\n"
           "  a partial profile. A reference with no sample, with a missing reading or\n"
           "  partial, and files with no velocity in common, are refused (exit 1).\n"
           "\n"
           "Exit status:\n"
           "  0    done\n"
           "  1    bad arguments\n"
           "  2    the port cannot be opened\n"
           "  3    the board was not found, was lost during the run (the samples\n"
           "       recorded so far are written), or did not answer a load reading\n"
           "  4    the --fail-on class or a missing reading was found (run, summary), or\n"
           "       compare or run --reference found the profile outside the tolerance\n"
           "  130  interrupted (Ctrl+C): the run is stopped as by Abort and the samples\n"
           "       recorded so far are written\n"
           "  143  the same for SIGTERM, 129 for SIGHUP (128 + the signal's number)\n");
}

// Gives the first option the command does not take, as it would be typed, or an empty string when
// there is none. The parser must already have parsed the command line.
QString RefusedOption(const QCommandLineParser &parser, const TCommandDeclaration &command) {
  // optionNames lists the options found, in the order typed, so "ports --json --quiet" reports
  // --json.
  for (const QString &name : parser.optionNames()) {
    // Accepted with any command. Names come back in the form they were typed, so h has to be
    // checked besides help.
    if (name == S("help") || name == S("h") || name == S("version")) continue;
    bool taken = false;
    for (const TTake &take : command.Takes) taken = taken || take.Name == name;
    if (!taken) return (name.size() == 1 ? S("-") : S("--")) + name;
  }
  return QString();
}

}  // namespace torvex::cli
