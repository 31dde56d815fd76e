#pragma once

// What the tests of torvex-profiler-cli's commands share: profiles written
// and read back, a plot's columns against the window's bars, --fail-on's line.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>

#include "BoardSim.h"
#include "CliProcess.h"
#include "CliTestCase.h"
#include "SimSupport.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/SpinEdit.h"
#include "app/TorvexProfilerMain.h"
#include "display/DisplayGeometry.h"
#include "display/ProfilePainter.h"
#include "files/ProfileTextFile.h"
#include "session/ProfilingSession.h"

using namespace torvex;

namespace {

using TBytes = std::vector<uint8_t>;

// Pixel column x of a plot's graph (rows 0..graphHeight-1) against a bar of
// that peak load and colour on black: the first wrong pixel, or "".
QString BarColumnMismatch(const QImage &image, int x, int graphHeight, double peak,
                          uint32_t colour) {
  const TRowSpan rows = VisibleBarRows(BarHeight(peak, graphHeight), graphHeight);
  const QRgb barColour = ColourFromValue(colour).rgb();
  for (int y = 0; y < graphHeight; ++y) {
    const QRgb expected = y >= rows.Top && y <= rows.Bottom ? barColour : qRgb(0, 0, 0);
    if (image.pixel(x, y) != expected)
      return QStringLiteral("column %1, row %2: %3").arg(x).arg(y).arg(image.pixel(x, y), 0, 16);
  }
  return QString();
}

// Green, yellow and red, with peaks 2, 3 and 7.
const std::vector<std::pair<int, std::array<double, 10>>> ThreeSamples = {
    {-1, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    {0, {2, 3, 2, 3, 2, 2, 2, 2, 2, 2}},
    {1, {3, 7, 4, 5, 3, 7, 6, 4, 5, 3}}};

}  // namespace

class TTestCliBase : public TCliTestCase {
 protected:
  static QStringList RunArgs(const boardsim::TBoardSim &sim, int from, int to, const QString &out) {
    return CliRunArgs(SimDevice(sim), from, to, out,
                      {"--motor", "QD760", "--microsteps", "16", "--pulse-div", "5"});
  }

  static int Loaded(const QString &path) {
    TProfilingSession session;
    return session.LoadText(path) ? session.Profile().Count() : -1;
  }

  // The velocities of a profile file, in order.
  static QList<int> LoadedVelocities(const QString &path) {
    TProfilingSession session;
    QList<int> velocities;
    if (!session.LoadText(path)) return {-99999};
    for (int i = 0; i < session.Profile().Count(); ++i)
      velocities << session.Profile().At(i).Velocity;
    return velocities;
  }

  static QList<int> Sweep(int from, int to) {
    QList<int> velocities;
    for (int v = from; v <= to; ++v) velocities << v;
    return velocities;
  }

  void WriteProfile(const QString &path,
                    const std::vector<std::pair<int, std::array<double, 10>>> &samples) {
    TProfile profile;
    for (const auto &[v, loads] : samples) {
      double readings[10];
      std::copy(loads.begin(), loads.end(), readings);
      profile.Append(MakeRecordedSample(v, readings));
    }
    TFailure error;
    QVERIFY2(ExportProfileText(
                 path, profile, [] {}, &error),
             qPrintable(error.Reason));
  }

  // What --fail-on says: how many samples reach the class and the first five.
  static QString FailOnLine(const QString &cls, const TClassReach &reach) {
    QStringList velocities;
    for (const int32_t v : reach.FirstVelocities()) velocities << QString::number(v);
    return QStringLiteral("torvex-profiler-cli: --fail-on %1: %2 %3 %1, %4 %5 %6\n")
        .arg(cls)
        .arg(reach.Count())
        .arg(reach.Count() == 1 ? "sample reaches" : "samples reach")
        .arg(reach.Count() > 5 ? "the first at" : "at")
        .arg(reach.Count() == 1 ? "velocity" : "velocities")
        .arg(velocities.join(QStringLiteral(", ")));
  }
};
