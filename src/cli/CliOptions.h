#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// The options of torvex-profiler-cli, each declared once with its help, and
// the commands with the options they take: the parser, the refusal of an
// option a command does not take, COMMAND --help and --help are built from
// here, and the synopses and the manual page are checked against it.
namespace torvex::cli {

struct TOption {
  QString Name;        // without its dashes: "port", "o"
  QString Value = {};  // the word after it in help ("P"); empty for a switch
  // What it does, one help line per text line; empty for an option
  // described in another's row (--to in that of --from).
  QString Help = {};
  QString Label = {};  // how help lists it when not as written with its value

  // "--port" or "-o".
  QString Written() const;
};

// An option as one command takes it. Help replaces the option's own text
// where the command gives it another meaning or context; Note adds lines.
struct TTake {
  QString Name;
  QString Help = {};
  QString Note = {};
};

struct TCommandDeclaration {
  QString Name;
  QString Synopsis;  // after the program's name; names every option taken
  QString Intro;     // before the option list in COMMAND --help
  QList<TTake> Takes;
  // The command in the program's --help: as listed when not by its
  // synopsis, what it does (lines as broken there), and the options
  // described under it.
  QString ListedAs;
  QString Summary;
  QStringList SummaryOptions = {};
};

// Every option a command may take (not --help and --version).
const QList<TOption> &Options();
const TOption *FindOption(const QString &name);
// The commands, in the order of the usage.
const QList<TCommandDeclaration> &CommandDeclarations();
const TCommandDeclaration *FindCommandDeclaration(const QString &name);

// What the parser knows: every option above, --help (-h) and --version.
QList<QCommandLineOption> ParserOptions();
// The rows of an option list: "  --port P" in a column, then its help.
QString OptionRows(const QList<TTake> &takes);
// "Usage: torvex-profiler-cli SYNOPSIS", then COMMAND --help's text.
QString CommandUsage(const TCommandDeclaration &command);
QString CommandHelp(const TCommandDeclaration &command);
// The program's --help.
QString ProgramHelp();
// The first option given that the command does not take, as it is written;
// empty when it takes them all.
QString RefusedOption(const QCommandLineParser &parser, const TCommandDeclaration &command);

// The words of text in lines of at most width characters; a line break in
// text is kept.
QStringList Wrap(const QString &text, int width);
// "1, 2 or 4": the entries of a list as help names them.
QString Alternatives(const QStringList &entries);

}  // namespace torvex::cli
