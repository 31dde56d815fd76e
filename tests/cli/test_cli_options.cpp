// The command line's option declaration against what is written elsewhere:
// each synopsis, each command's help and the manual page name the options a
// command takes, and the manual page states the ranges and entries of
// RunParameters and plot's limits.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "cli/CliOptions.h"
#include "display/ProfilePicture.h"
#include "profiling/RunParameters.h"
#include "session/ProfilingSession.h"

using namespace torvex;
using namespace torvex::cli;

namespace {

// The options a command takes, as written: {"--port", "-o"}.
QSet<QString> Taken(const TCommandDeclaration &command) {
  QSet<QString> names;
  for (const TTake &take : command.Takes) {
    const TOption *option = FindOption(take.Name);
    names << (option ? option->Written() : QStringLiteral("undeclared %1").arg(take.Name));
  }
  return names;
}

// The options named in a piece of text or roff, as written.
QSet<QString> Named(QString text) {
  text.remove(QStringLiteral("\\"));  // roff's \- is a plain -
  static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--[a-z][a-z-]*[a-z]|-o\\b)"));
  QSet<QString> names;
  for (const QRegularExpressionMatch &m : option.globalMatch(text)) names << m.captured(1);
  return names;
}

QString ManPage() {
  QFile file(QStringLiteral(TORVEX_CLI_MANPAGE));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The lines of one section of the manual page, from .SH NAME to the next .SH.
QStringList Section(const QString &page, const QString &name) {
  QStringList lines;
  bool inside = false;
  for (const QString &line : page.split(u'\n')) {
    if (line.startsWith(QStringLiteral(".SH ")))
      inside = line == QStringLiteral(".SH ") + name;
    else if (inside)
      lines << line;
  }
  return lines;
}

// The synopsis of each command in the manual page, from its ".B
// torvex-profiler-cli COMMAND" line to the next .br.
QMap<QString, QString> ManSynopses(const QString &page) {
  QMap<QString, QString> synopses;
  QString command;
  for (const QString &line : Section(page, QStringLiteral("SYNOPSIS"))) {
    if (line.startsWith(QStringLiteral(".B torvex-profiler-cli ")))
      command = line.mid(QStringLiteral(".B torvex-profiler-cli ").size());
    else if (line == QStringLiteral(".br"))
      command.clear();
    else if (!command.isEmpty())
      synopses[command] += line + u'\n';
  }
  return synopses;
}

}  // namespace

class TestCliOptions : public QObject {
  Q_OBJECT

 private slots:
  void everyOptionIsTakenAndHelped() {
    QSet<QString> taken;
    for (const TCommandDeclaration &command : CommandDeclarations()) taken += Taken(command);
    for (const TOption &option : Options()) {
      QVERIFY2(taken.contains(option.Written()), qPrintable(option.Written()));
      // An option without its own row is listed in another's label.
      if (option.Help.isEmpty()) {
        bool labelled = false;
        for (const TOption &other : Options())
          labelled = labelled || Named(other.Label).contains(option.Written());
        QVERIFY2(labelled, qPrintable(option.Written()));
      }
    }
  }

  void synopsisAndHelpNameWhatTheCommandTakes_data() {
    QTest::addColumn<QString>("command");
    for (const TCommandDeclaration &command : CommandDeclarations())
      QTest::newRow(qPrintable(command.Name)) << command.Name;
  }
  void synopsisAndHelpNameWhatTheCommandTakes() {
    QFETCH(QString, command);
    const TCommandDeclaration &declared = *FindCommandDeclaration(command);
    const QSet<QString> taken = Taken(declared);
    QCOMPARE(Named(declared.Synopsis), taken);
    // The usage line names them too; the text may mention others
    // (--width in the help of --bar-width).
    QVERIFY(Named(OptionRows(declared.Takes)).contains(taken));
  }

  void manPageSynopsisNamesWhatEachCommandTakes_data() {
    synopsisAndHelpNameWhatTheCommandTakes_data();
  }
  void manPageSynopsisNamesWhatEachCommandTakes() {
    QFETCH(QString, command);
    const QString page = ManPage();
    QVERIFY(!page.isEmpty());
    const QMap<QString, QString> synopses = ManSynopses(page);
    QVERIFY2(synopses.contains(command), qPrintable(command));
    QCOMPARE(Named(synopses[command]), Taken(*FindCommandDeclaration(command)));
  }

  // Each option the manual page describes is declared, and each declared
  // option is described in its commands or options.
  void manPageDescribesTheDeclaredOptions() {
    const QString page = ManPage();
    QVERIFY(!page.isEmpty());
    QSet<QString> declared;
    for (const TOption &option : Options()) declared << option.Written();
    const QStringList options = Section(page, QStringLiteral("OPTIONS"));
    QSet<QString> items;
    for (qsizetype i = 0; i + 1 < options.size(); ++i)
      if (options[i] == QStringLiteral(".TP")) items += Named(options[i + 1]);
    QVERIFY(!items.isEmpty());
    for (const QString &item : items) QVERIFY2(declared.contains(item), qPrintable(item));
    const QSet<QString> described =
        Named((Section(page, QStringLiteral("COMMANDS")) + options).join(u'\n'));
    for (const QString &option : declared) QVERIFY2(described.contains(option), qPrintable(option));
  }

  // The ranges and entries of the run parameters and plot's limits as the
  // manual page's options state them, from the same constants as the help.
  void manPageStatesTheRanges() {
    const TRunLimits limits = TProfilingSession::DefaultRunLimits();
    const QString options = Section(ManPage(), QStringLiteral("OPTIONS")).join(u'\n');
    const auto roff = [](QString text) { return text.replace(u'-', QStringLiteral("\\-")); };
    for (const QString &text :
         {QStringLiteral("Start and end velocity, %1 to %2, not equal.")
              .arg(roff(QString::number(limits.MinVelocity)),
                   roff(QString::number(limits.MaxVelocity))),
          Alternatives(limits.MotorNames) + u'.', Alternatives(limits.MicrostepNames) + u'.',
          QStringLiteral("%1 to %2.").arg(limits.MinPulseDiv).arg(limits.MaxPulseDiv)})
      QVERIFY2(options.contains(u'\n' + text + u'\n'), qPrintable(text));
    // plot's, from the picture's limits as its help.
    for (const QString &text : {QStringLiteral("1 to %1 (default 1)").arg(PictureMaxBarWidth),
                                QStringLiteral("1 to %1 (default %2)")
                                    .arg(PictureMaxGraphWidth)
                                    .arg(PictureDefaultGraphWidth)})
      QVERIFY2(options.contains(text), qPrintable(text));
  }
};

QTEST_GUILESS_MAIN(TestCliOptions)
#include "test_cli_options.moc"
