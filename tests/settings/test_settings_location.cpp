/*
 * Checks where the settings file is looked for and which file supplies the port names.
 * ChooseSettingsLocation turns a TSettingsEnvironment, filled in by hand here, into a file path, a
 * flag for creating its folder and a list of system files. The last test passes such a result on
 * to ReadPortMap with real files in a temporary folder, to show which [Ports] section is used. The
 * folder test between them asks the real file system.
 */
#include <QtTest>

#include "TestFiles.h"
#include "settings/PortSettings.h"
#include "settings/SettingsLocation.h"

#include <unistd.h>

using namespace torvex;

// Lets the struct be a column type in a Qt Test table. The macro has to stand outside any
// namespace and before addColumn uses the type.
Q_DECLARE_METATYPE(TSettingsEnvironment)

namespace {

// The starting point of the rows in choose_data: a program in a system folder and a user with a
// home. Rows change single fields, and those not set here keep the struct's defaults.
TSettingsEnvironment Installed() {
  TSettingsEnvironment env;
  env.ExecutableDir = QStringLiteral("/usr/bin");
  env.Home = QStringLiteral("/home/ann");
  return env;
}

}  // namespace

// The table slots ending in _data feed choose and systemPorts, one run per row.
class TestSettingsLocation : public QObject {
  Q_OBJECT
 private slots:
  void choose_data() {
    QTest::addColumn<TSettingsEnvironment>("env");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("createFolder");
    QTest::addColumn<QStringList>("systemPortFiles");

    const QString beside = QStringLiteral("/usr/bin/TorvexProfiler910.ini");
    const QString user = QStringLiteral("/home/ann/.config/torvex-profiler/TorvexProfiler910.ini");
    // Expected wherever XdgConfigDirs is left unset, as /etc/xdg is the standard's default for it.
    const QStringList etc{QStringLiteral("/etc/xdg/torvex-profiler/TorvexProfiler910.ini")};
    TSettingsEnvironment env = Installed();

    QTest::newRow("installed: the user's config folder") << env << user << true << etc;
    // Starting afresh before each change keeps a field set for one row from leaking into the next.
    env = Installed();
    // The folder is not marked writable here, yet an existing file there still goes before the one
    // in the user's config folder.
    env.FileBesideExecutable = true;
    QTest::newRow("a file beside the executable is used") << env << beside << false << etc;
    env = Installed();
    env.ExecutableDirWritable = true;
    QTest::newRow("a writable folder takes the file") << env << beside << false << etc;
    env = Installed();
    env.FileBesideExecutable = env.ExecutableDirWritable = true;
    QTest::newRow("file present in a writable folder") << env << beside << false << etc;
    env = Installed();
    // The slash at the end must not be doubled in the resulting path.
    env.XdgConfigHome = QStringLiteral("/srv/cfg/");
    // clang-format off
    QTest::newRow("XDG_CONFIG_HOME")
        << env << QStringLiteral("/srv/cfg/torvex-profiler/TorvexProfiler910.ini") << true << etc;
    // clang-format on
    env = Installed();
    // A relative path would depend on the current folder, so the choice falls back to .config
    // under the home.
    env.XdgConfigHome = QStringLiteral("relative/cfg");
    QTest::newRow("a relative XDG_CONFIG_HOME is ignored") << env << user << true << etc;
    env = Installed();
    env.Home.clear();
    // The program's folder exists already, so the flag for creating a folder is off even though it
    // is not marked writable.
    QTest::newRow("no home at all: beside the executable") << env << beside << false << etc;
    env = Installed();
    env.Home.clear();
    env.XdgConfigHome = QStringLiteral("/srv/cfg");
    // clang-format off
    QTest::newRow("no home, but XDG_CONFIG_HOME")
        << env << QStringLiteral("/srv/cfg/torvex-profiler/TorvexProfiler910.ini") << true << etc;
    // clang-format on
    env = Installed();
    // Splits at the colons into four entries: /opt/site/xdg, an empty one, rel/dir and /etc/xdg.
    // The first and the last are absolute and stay, in that order.
    env.XdgConfigDirs = QStringLiteral("/opt/site/xdg::rel/dir:/etc/xdg");
    // clang-format off
    QTest::newRow("XDG_CONFIG_DIRS in order, relative and empty entries dropped")
        << env << user << true
        << QStringList{QStringLiteral("/opt/site/xdg/torvex-profiler/TorvexProfiler910.ini"),
                       etc.first()};
    // clang-format on
    env = Installed();
    env.ExplicitPath = QStringLiteral("/tmp/mine.ini");
    // The other fields are set as well, so that each of them would lead elsewhere if it were
    // looked at. An explicit path also switches off the system port files.
    env.FileBesideExecutable = env.ExecutableDirWritable = true;
    env.XdgConfigHome = QStringLiteral("/srv/cfg");
    // clang-format off
    QTest::newRow("--settings overrides everything")
        << env << QStringLiteral("/tmp/mine.ini") << false << QStringList();
    // clang-format on
  }
  void choose() {
    QFETCH(TSettingsEnvironment, env);
    QFETCH(QString, file);
    QFETCH(bool, createFolder);
    QFETCH(QStringList, systemPortFiles);
    const TSettingsLocation location = ChooseSettingsLocation(env);
    QCOMPARE(location.FilePath, file);
    QCOMPARE(location.CreateFolder, createFolder);
    QCOMPARE(location.SystemPortFiles, systemPortFiles);
  }

  // A folder counts as writable for the settings only where the user may
  // write and it is not a system program folder (root may write /usr/bin).
  void writableFolder() {
    QTemporaryDir dir;
    QVERIFY(SettingsFolderWritable(dir.path()));
    // Holds for root as well, whom the file permissions alone would let write there.
    QVERIFY(!SettingsFolderWritable(QStringLiteral("/usr/bin")));
    // A missing folder is not writable, even though its parent would allow it to be created.
    QVERIFY(!SettingsFolderWritable(dir.filePath(QStringLiteral("missing"))));
    // Root may write in spite of the folder's mode, so this part can only be shown as another
    // user.
    if (getuid() != 0) {
      QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
      QVERIFY(!SettingsFolderWritable(dir.path()));
      QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }

  // The user's [Ports] wins, even an empty one; otherwise the first system
  // file that has the section.
  void systemPorts_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<QByteArray>("etc");
    QTest::addColumn<QString>("com1");
    QTest::addColumn<QString>("com2");

    // This file names COM1 alone while the other names both ports, so any mixing of the two shows
    // up in COM2.
    const QByteArray site = "[ports]\nCOM1=/dev/site1\n";
    const QByteArray etc = "[Ports]\nCOM1=/dev/etc1\nCOM2=/dev/etc2\n";
    // clang-format off
    QTest::newRow("user's own section") << QByteArray("[Settings]\nCOMPort=0\n[PORTS]\nCOM2=/dev/u2\n")
                                        << site << etc << "" << "/dev/u2";
    // The section header by itself counts as the user's choice, so neither port is filled in from
    // the system files.
    QTest::newRow("user's empty section") << QByteArray("[Ports]\n[Parameters]\nMotor=0\n") << site
                                          << etc << "" << "";
    // COM2 is not taken from the second file: a section is used whole, and the search ends at the
    // first one found.
    QTest::newRow("no section: first system file") << QByteArray("[Settings]\nCOMPort=1\n") << site
                                                    << etc << "/dev/site1" << "";
    QTest::newRow("no user file") << QByteArray() << site << etc << "/dev/site1" << "";
    // The COM1 line stands under [Settings], so this file has no [Ports] and is passed over for
    // the next.
    QTest::newRow("first system file without the section")
        << QByteArray() << QByteArray("[Settings]\nCOM1=/dev/no\n") << etc << "/dev/etc1"
        << "/dev/etc2";
    QTest::newRow("nowhere") << QByteArray("[Settings]\n") << QByteArray() << QByteArray() << ""
                             << "";
    // clang-format on
  }
  void systemPorts() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, site);
    QFETCH(QByteArray, etc);
    QFETCH(QString, com1);
    QFETCH(QString, com2);
    QTemporaryDir dir;
    TSettingsEnvironment env;
    // Neither flag for the program's folder is set, so the choice falls on the config folder below
    // this home.
    env.ExecutableDir = dir.filePath(QStringLiteral("bin"));
    env.Home = dir.filePath(QStringLiteral("home"));
    env.XdgConfigDirs =
        dir.filePath(QStringLiteral("site")) + ':' + dir.filePath(QStringLiteral("etc"));
    const TSettingsLocation location = ChooseSettingsLocation(env);
    // Checked before the list is indexed below; both folders are absolute and must be kept.
    QCOMPARE(location.SystemPortFiles.size(), 2);
    // Empty content in a row means that the file is not created at all.
    if (!user.isEmpty()) WriteOrFail(location.FilePath, user);
    if (!site.isEmpty()) WriteOrFail(location.SystemPortFiles[0], site);
    if (!etc.isEmpty()) WriteOrFail(location.SystemPortFiles[1], etc);
    const TPortMap map = ReadPortMap(location.FilePath, location.SystemPortFiles);
    // Devices counts from 0, so COM1 is entry 0 and COM2 entry 1.
    QCOMPARE(map.Devices[0], com1);
    QCOMPARE(map.Devices[1], com2);
  }
};

// Neither the choice of the path nor the port map needs a display, so the main without a GUI is
// used.
QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "test_settings_location.moc"
