// The zoomed graph and what the graph's hint says: the readout of a column
// (one sample, several, with a reference) and what the profile is.
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <functional>
#include <random>

#include "display/DisplayGeometry.h"
#include "display/ProfilePainter.h"
#include "display/ProfileReadout.h"
#include "display/ReferenceOutline.h"

using namespace torvex;

namespace {

// At 399 columns a full sweep at zoom 16, 256 columns wide, leaves black space on the right, and
// exactly seven whole 50-column scale pieces fit at the positions tested below.
constexpr int Width = 399, Height = 271;

// Copies the first ten entries of loads, so the list must hold at least ten; a shorter one would
// be read past its end.
TProfileData Sample(int velocity, const QList<double> &loads) {
  double readings[10];
  for (int i = 0; i < 10; ++i) readings[i] = loads[i];
  return MakeRecordedSample(velocity, readings);
}

// Ten equal readings have a standard deviation of 0, so such a sample is green whatever its load.
TProfileData Flat(int velocity, double load) { return Sample(velocity, QList<double>(10, load)); }

// Random readings 0..7 at velocities first, first + step, ...
TProfile RandomProfile(int count, int first, int step = 1, unsigned seed = 24) {
  // The fixed default seed makes repeated calls give the same readings, so a failure can be
  // reproduced; another seed gives an unrelated profile.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> load(0, 7);
  TProfile profile;
  for (int i = 0; i < count; ++i) {
    QList<double> loads;
    for (int r = 0; r < 10; ++r) loads << load(random);
    profile.Append(Sample(first + i * step, loads));
  }
  return profile;
}

// Paints on a black RGB32 image, whose pixels read back opaque and so compare directly with qRgb
// values. The font and its pixel size are fixed here because pictures with scale labels are
// compared pixel by pixel.
QImage Render(int width, int height, const std::function<void(QPainter &)> &paint) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  p.setFont(font);
  paint(p);
  // Painting must be finished before the image is returned, so that no painter is still active on
  // it.
  p.end();
  return image;
}

// The bar colours as the tests expect them, kept apart from the painter's own. Every class other
// than red and yellow falls through to the dark green.
QRgb ClassRgb(TVibrationClass cls) {
  return cls == TVibrationClass::Red      ? qRgb(255, 0, 0)
         : cls == TVibrationClass::Yellow ? qRgb(255, 255, 0)
                                          : qRgb(0, 128, 0);
}

}  // namespace

// The painting tests draw into images and compare pixels, either with the unzoomed painters or
// with values worked out from the samples. The text tests compare whole strings, so a change in
// wording, line order or number format fails them.
class TestDisplayReadout : public QObject {
  Q_OBJECT

 private slots:
  void zoomSteps() {
    // In and out through 1, 2, 4, 8, 16, and no further either way.
    QCOMPARE(ZoomedOut(1), 2);
    QCOMPARE(ZoomedOut(8), 16);
    QCOMPARE(ZoomedOut(16), 16);
    QCOMPARE(ZoomedIn(16), 8);
    QCOMPARE(ZoomedIn(2), 1);
    QCOMPARE(ZoomedIn(1), 1);
    // A full sweep fits one screen at 16, its last column holding 15.
    QCOMPARE(ZoomColumnCount(4095, 16), 256);
    QVERIFY(ZoomColumnCount(4095, 16) <= Width);
    // 4095 / 8 is 511.9, rounded up: the part-filled last column counts as a column.
    QCOMPARE(ZoomColumnCount(4095, 8), 512);
    QCOMPARE(ZoomColumnCount(0, 4), 0);
    // Column 255 starts at sample 255 * 16 = 4080, which leaves 4095 - 4080 = 15 samples for it
    // instead of 16.
    QCOMPARE(ZoomColumnSamples(4095, 255, 16).First, 4080);
    QCOMPARE(ZoomColumnSamples(4095, 255, 16).Count, 15);
    // Column 256 would start at sample 4096, past the last index 4094.
    QVERIFY(ZoomColumnSamples(4095, 256, 16).Empty());
    QVERIFY(ZoomColumnSamples(4095, -1, 16).Empty());
    // Columns far past a long profile do not overflow into it.
    QVERIFY(ZoomColumnSamples(4095, int64_t{1} << 31, 16).Empty());
  }

  // One sample per column paints exactly what the unzoomed graph, scale and
  // outline paint.
  void oneSamplePerColumnIsTheGraph() {
    // The profile covers velocities -300 to 699 and the reference -250 to 749, so the first 50
    // samples have no reference and the outline's start is tested too.
    const TProfile profile = RandomProfile(1000, -300);
    const TReferenceOutline outline(RandomProfile(1000, -250, 1, 7));
    // Position 37 puts the ticks off the left edge, 600 fills the width with samples 600 to 998,
    // and 999 leaves a single sample with nothing after it.
    for (const int position : {0, 37, 600, 999}) {
      QCOMPARE(Render(Width, Height,
                      [&](QPainter &p) {
                        // Graph first, outline second, in the same order as the unzoomed pair
                        // below; the outline is drawn over the bars, so another order could change
                        // pixels.
                        PaintZoomedGraph(p, Width, Height, profile, position, 1);
                        PaintZoomedReferenceOutline(p, Width, Height, profile, position, outline,
                                                    1);
                      }),
               Render(Width, Height, [&](QPainter &p) {
                 PaintProfileGraph(p, Width, Height, profile, position);
                 PaintReferenceOutline(p, Width, Height, profile, position, outline);
               }));
      // The scale is checked for velocities that rise and that fall from column to column.
      for (const int step : {1, -1})
        QCOMPARE(Render(Width, 30,
                        [&](QPainter &p) {
                          PaintZoomedVelocityScale(p, Width, 30, position, -300, 1, step);
                        }),
                 Render(Width, 30, [&](QPainter &p) {
                   PaintVelocityScale(p, Width, 30, position, -300, 1, step);
                 }));
    }
  }

  // Each column shows the highest peak of its samples in the colour of the
  // worst class, as the command line's pictures do; past the end, nothing.
  void zoomedColumnsShowHighestPeakAndWorstClass_data() {
    QTest::addColumn<int>("zoom");
    // Counted in columns, not samples: position 300 at zoom 4 starts at sample 1200.
    QTest::addColumn<int>("position");
    QTest::newRow("2, start") << 2 << 0;
    QTest::newRow("4, scrolled") << 4 << 300;
    QTest::newRow("16, whole sweep") << 16 << 0;
    // Column 250 starts at sample 4000, so only x = 0 to 5 hold samples, the last of them just 15;
    // from x = 6 on the picture must be black.
    QTest::newRow("16, last columns") << 16 << 250;
  }
  // Works out each column again from the raw samples, without the zoom helpers, so that a mistake
  // in those cannot hide itself.
  void zoomedColumnsShowHighestPeakAndWorstClass() {
    QFETCH(int, zoom);
    QFETCH(int, position);
    const TProfile profile = RandomProfile(4095, 0);
    const QImage image = Render(Width, Height, [&](QPainter &p) {
      PaintZoomedGraph(p, Width, Height, profile, position, zoom);
    });
    for (int x = 0; x < Width; ++x) {
      const int first = (position + x) * zoom;
      double peak = -1;
      TVibrationClass worst = TVibrationClass::Green;
      // The upper bound is cut at the profile's end for a part-filled last column; for a column
      // wholly past the end the loop does not run at all.
      for (int i = first; i < std::min(first + zoom, profile.Count()); ++i) {
        peak = std::max(peak, *std::max_element(std::begin(profile.At(i).Loads),
                                                std::end(profile.At(i).Loads)));
        // Taking the maximum relies on the enumerators rising with severity, with Green the
        // lowest.
        worst = std::max(worst, VibrationClass(profile.At(i).StdDev));
      }
      // A column without samples gets height 0, so that no row below passes the bar test and the
      // -1 left in peak is never turned into a height.
      const int h = first < profile.Count() ? BarHeight(peak, Height) : 0;
      for (int y = 0; y < Height; ++y) {
        // The comparison is strict: with h = 20 the bar covers rows 252 to 270 and row 251 stays
        // black. That free row is where the outline of an equal peak goes.
        const QRgb want = (y > Height - h) ? ClassRgb(worst) : qRgb(0, 0, 0);
        if (image.pixel(x, y) != want)
          QFAIL(qPrintable(QStringLiteral("column %1 row %2").arg(x).arg(y)));
      }
    }
  }

  // The zoomed scale keeps a tick every 50 columns, each labelled with the
  // velocity of its column's first sample: the piece from one tick to the
  // next is what the unzoomed scale draws for that label.
  void zoomedScaleLabels_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("step");
    QTest::newRow("16 up") << 16 << 0 << 1;
    QTest::newRow("4 up, scrolled") << 4 << 120 << 1;
    QTest::newRow("8 down") << 8 << 0 << -1;
  }
  void zoomedScaleLabels() {
    QFETCH(int, zoom);
    QFETCH(int, position);
    QFETCH(int, step);
    const int start = -2047;
    const QImage zoomed = Render(Width, 30, [&](QPainter &p) {
      PaintZoomedVelocityScale(p, Width, 30, position, start, zoom, step);
    });
    int ticks = 0;
    // The first tick is the first column whose number is a multiple of 50: position 120 gives x =
    // 30, column 150. The outer modulo turns 50 into 0 when the position is itself a multiple.
    // Pieces cut off by the right edge are left out.
    for (int x = (50 - position % 50) % 50; x + 50 <= Width; x += 50, ++ticks) {
      // At zoom 16 going up, x = 50 gives -2047 + 50 * 16 = -1247; at zoom 8 going down it gives
      // -2047 - 400 = -2447.
      const int64_t label = start + step * int64_t(position + x) * zoom;
      // The unzoomed scale, its ticks where the zoomed one has them, the
      // one at x labelled `label`.
      const QImage plain = Render(Width, 30, [&](QPainter &p) {
        // The start is shifted back so that the plain scale reaches the label at x: for -1247 at
        // column 50 it starts at -1297.
        PaintVelocityScale(p, Width, 30, position, int(label - step * (position + x)), 1, step);
      });
      // Only this strip can be compared, since the plain scale's other ticks move on by 50 and not
      // by 50 * zoom.
      QCOMPARE(zoomed.copy(x, 0, 50, 30), plain.copy(x, 0, 50, 30));
    }
    // Guards against a loop that compared nothing; each of the three rows yields exactly seven
    // pieces.
    QVERIFY(ticks >= 7);
  }

  // A zoomed column's outline: the highest reference peak among its
  // samples' velocities, one row above where a bar of that peak ends.
  void zoomedOutline() {
    TProfile profile, reference;
    // 64 samples make four columns at zoom 16. Columns 1 and 3 have no reference velocity and must
    // stay without an outline.
    for (int v = 0; v < 64; ++v) profile.Append(Flat(v, 1));
    reference.Append(Flat(5, 3));
    reference.Append(Flat(6, 6));   // column 0 at 16: the higher of 3 and 6
    reference.Append(Flat(40, 2));  // column 2
    const TReferenceOutline outline(reference);
    // The graph itself is not painted, so every white pixel comes from the outline.
    const QImage image = Render(Width, Height, [&](QPainter &p) {
      PaintZoomedReferenceOutline(p, Width, Height, profile, 0, outline, 16);
    });
    QList<QPoint> white;
    // Scanning row by row lists the points from top to bottom, which is why the higher peak of
    // column 0 comes first in the expected list.
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        if (image.pixel(x, y) == qRgb(255, 255, 255)) white << QPoint(x, y);
    QCOMPARE(white, (QList<QPoint>{{0, Height - BarHeight(6, Height)},
                                   {2, Height - BarHeight(2, Height)}}));
  }

  void readout_data() {
    // An index into the profile built in readout(), not a velocity: index 1 is velocity 101.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("withReference");
    QTest::addColumn<QString>("text");
    // The readings sum to 26.5, mean 2.65, and their squared deviations to 6.025; divided by 9,
    // not 10, the root is 0.818.
    QTest::newRow("one sample") << 1 << 1 << false
                                << "Velocity: 101\n"
                                   "Readings: 2, 3, 2, 3, 2, 3, 2, 3, 2, 4.5\n"
                                   "Peak: 4.5\n"
                                   "Standard deviation: 0.818\n"
                                   "Class: red (high vibration)";
    QTest::newRow("green sample with reference") << 0 << 1 << true
                                                 << "Velocity: 100\n"
                                                    "Readings: 5, 5, 5, 5, 5, 5, 5, 5, 5, 5\n"
                                                    "Peak: 5\n"
                                                    "Standard deviation: 0.000\n"
                                                    "Class: green (no vibration)\n"
                                                    "Reference peak: 6 (difference -1)";
    QTest::newRow("reference lacks the velocity") << 1 << 1 << true
                                                  << "Velocity: 101\n"
                                                     "Readings: 2, 3, 2, 3, 2, 3, 2, 3, 2, 4.5\n"
                                                     "Peak: 4.5\n"
                                                     "Standard deviation: 0.818\n"
                                                     "Class: red (high vibration)\n"
                                                     "Reference: none at this velocity";
    // Missing readings are named, and the sample gets no class.
    QTest::newRow("incomplete sample") << 2 << 1 << false
                                       << "Velocity: 102\n"
                                          "Readings: 1, missing, 1, 1, 1, 1, 1, 1, missing, 1\n"
                                          "Peak: 1\n"
                                          "Standard deviation: 0.843\n"
                                          "Class: none (2 of 10 readings missing)";
    // The two lines come from different samples: the peak of 5 from velocity 100, the red class
    // from 101.
    QTest::newRow("zoomed column") << 0 << 2 << false
                                   << "Velocities: 100 to 101 (2 samples)\n"
                                      "Highest peak: 5\n"
                                      "Worst class: red (high vibration)";
    // The difference is taken between the two highest peaks, not velocity by velocity: 5 at 100
    // against 6.5 at 103 gives -1.5.
    QTest::newRow("zoomed column with reference")
        << 0 << 4 << true
        << "Velocities: 100 to 103 (4 samples)\n"
           "Highest peak: 5\n"
           "Worst class: red (high vibration)\n"
           "Reference highest peak: 6.5 (difference -1.5)";
    QTest::newRow("zoomed column above its reference")
        << 0 << 2 << true
        << "Velocities: 100 to 101 (2 samples)\n"
           "Highest peak: 5\n"
           "Worst class: red (high vibration)\n"
           "Reference highest peak: 6 (difference -1)";
  }
  void readout() {
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(bool, withReference);
    QFETCH(QString, text);
    TProfile profile;
    profile.Append(Flat(100, 5));
    profile.Append(Sample(101, {2, 3, 2, 3, 2, 3, 2, 3, 2, 4.5}));
    // A reading of -1 is a missing one. It still enters the deviation: eight 1s and two -1s have
    // mean 0.6 and squared deviations of 6.4, and the root of 6.4 / 9 is 0.843.
    profile.Append(Sample(102, {1, -1, 1, 1, 1, 1, 1, 1, -1, 1}));
    profile.Append(Flat(103, 0));
    TProfile reference;
    // Velocities 101 and 102 are left out on purpose: the row for 101 alone needs a reference that
    // lacks it.
    reference.Append(Flat(100, 6));
    reference.Append(Flat(103, 6.5));
    // A default-built outline stands for no reference, and the text then has no reference line at
    // all, unlike a reference that merely lacks the velocity.
    QCOMPARE(ColumnReadout(profile, first, count,
                           withReference ? TReferenceOutline(reference) : TReferenceOutline()),
             text);
  }

  void profileHint_data() {
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing shown") << true << "" << false << false << "G";
    QTest::newRow("loaded text file")
        << false << "run 7.txt" << false << false << "G\nFile: run 7.txt";
    QTest::newRow("recorded") << false << "" << true << false << "G\nProfile: recorded, not saved";
    // A file name takes precedence over the recorded flag, so a saved recording reads like a
    // loaded file.
    QTest::newRow("recorded and saved")
        << false << "kept.txt" << true << false << "G\nFile: kept.txt";
    QTest::newRow("file with its record")
        << false << "run.csv" << false << true
        << "G\nFile: run.csv\nDate: 2026-12-18T03:00:00+01:00\nBoard: QM910\nMotor: 1\n"
           "Microsteps: 16\nPULSE_DIV: 3\nRange: 0 to 4094\nTags: bench=2 lot=A\n"
           "Run ended: completed";
  }
  void profileHint() {
    QFETCH(bool, empty);
    QFETCH(QString, file);
    QFETCH(bool, recorded);
    QFETCH(bool, withRecord);
    QFETCH(QString, text);
    // Without a record the hint stops after the file or profile line; only the row that asks for
    // one fills it in below.
    TProfileOrigin origin{file, recorded, std::nullopt};
    if (withRecord) {
      TProfileRecordHint record;
      record.Date = QStringLiteral("2026-12-18T03:00:00+01:00");
      record.Board = QStringLiteral("QM910");
      record.Motor = QStringLiteral("1");
      record.Microsteps = 16;
      record.PulseDiv = 3;
      record.VStart = 0;
      record.VEnd = 4094;
      record.Tags = QStringList{QStringLiteral("bench=2"), QStringLiteral("lot=A")};
      record.Ending = QStringLiteral("completed");
      origin.Record = record;
    }
    // "G" takes the place of the graph's own hint, which must stay first and, with nothing shown,
    // stand alone.
    QCOMPARE(ProfileHint(QStringLiteral("G"), origin, empty), text);
  }
};

// Drawing text needs a GUI application object, which this macro creates; the guiless variant would
// not do.
QTEST_MAIN(TestDisplayReadout)
#include "test_display_readout.moc"
