// torvex-profiler-cli summary and plot: what they say of a profile file and
// the pictures they draw, beside the window's graph.
#include <QDir>
#include <cerrno>
#include <cstring>

#include "CliTestCommon.h"
#include "ProfileLines.h"

using namespace torvex;

// Writes small profile files, runs the program's summary and plot commands on them, and compares
// text, JSON and pictures with values worked out in the tests. A picture is taken as a load scale
// 30 pixels wide, a graph 271 pixels high to its right and 30 more rows below, and
// BarColumnMismatch judges one pixel column at a time. Tests with a _data slot reuse their file
// names from row to row, so they overwrite or remove what the previous row left before they run
// the program. Status 1 stands for a file that cannot be loaded or drawn, 4 for a profile that
// --fail-on rejects.
class TestCliFiles : public TTestCliBase {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  // The classes follow the spread of the ten loads and not their height: the flat samples at 2 and
  // at 3 are both green, the two 3s among 2s at velocity 11 deviate by about 0.42 and make yellow,
  // and velocity 12 deviates by about 1.57 and is red.
  void summaryAsTableAndJson() {
    const QString file = FilePath(QStringLiteral("summary.txt"));
    WriteProfile(file, {{10, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
                        {11, {2, 3, 2, 3, 2, 2, 2, 2, 2, 2}},
                        {12, {3, 7, 4, 5, 3, 7, 6, 4, 5, 3}},
                        {13, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}}});
    const TCliResult table = Cli({QStringLiteral("summary"), file});
    QCOMPARE(table.ExitCode, 0);
    const QStringList lines = QString::fromUtf8(table.Out).split(u'\n', Qt::SkipEmptyParts);
    const QStringList expected{QStringLiteral("samples          4"),
                               QStringLiteral("velocity range   10 .. 13"),
                               QStringLiteral("peak load        7 at velocity 12"),
                               QStringLiteral("green            2"),
                               QStringLiteral("yellow           1"),
                               QStringLiteral("red              1")};
    // The first six lines are compared whole, so the width of the label column counts too.
    QCOMPARE(lines.mid(0, 6), expected);
    // Only the start is checked, up to the worst sample. value gives an empty string if the line
    // is absent, so the check fails instead of reading past the list.
    QVERIFY(lines.value(6).startsWith(QStringLiteral("worst velocities 12 (red")));

    const TCliResult json = Cli({QStringLiteral("summary"), file, QStringLiteral("--json")});
    QCOMPARE(json.ExitCode, 0);
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(json.Out, &error).object();
    // A failed parse would leave an empty object whose numbers read as 0; checking the error first
    // shows the real cause.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o[QStringLiteral("samples")].toInt(), 4);
    QCOMPARE(o[QStringLiteral("velocity_min")].toInt(), 10);
    QCOMPARE(o[QStringLiteral("velocity_max")].toInt(), 13);
    QCOMPARE(o[QStringLiteral("peak_load")].toDouble(), 7.0);
    QCOMPARE(o[QStringLiteral("peak_velocity")].toInt(), 12);
    QCOMPARE(o[QStringLiteral("green")].toInt(), 2);
    QCOMPARE(o[QStringLiteral("yellow")].toInt(), 1);
    QCOMPARE(o[QStringLiteral("red")].toInt(), 1);
    const QJsonArray worst = o[QStringLiteral("worst")].toArray();
    // With fewer than five samples the list holds them all, green ones included.
    QCOMPARE(worst.size(), 4);
    QCOMPARE(worst[0].toObject()[QStringLiteral("velocity")].toInt(), 12);
    QCOMPARE(worst[0].toObject()[QStringLiteral("class")].toString(), QStringLiteral("red"));
  }

  // The five largest deviations, the earlier line first among equals.
  void summaryListsTheWorstFive() {
    const QString file = FilePath(QStringLiteral("worst.txt"));
    QByteArray lines;
    const double deviations[] = {0.1, 0.6, 0.3, 0.6, 0.9, 0.3, 0.6, 0.2};
    // The ten loads are equal while the deviation is not 0, so the expected order comes out only
    // if summary takes the deviation from the file and does not work it out again.
    for (int i = 0; i < 8; ++i)
      lines += QByteArray::number(100 + i) + ",1,1,1,1,1,1,1,1,1,1," +
               QByteArray::number(deviations[i]) + "\r\n";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(lines);
    f.close();
    const TCliResult r = Cli({QStringLiteral("summary"), file, QStringLiteral("--json")});
    QCOMPARE(r.ExitCode, 0);
    QList<int> velocities;
    for (const QJsonValue &w : QJsonDocument::fromJson(r.Out)[QStringLiteral("worst")].toArray())
      velocities << w[QStringLiteral("velocity")].toInt();
    // The inner parentheses keep the preprocessor from splitting the list at its commas into
    // further macro arguments.
    QCOMPARE(velocities, (QList<int>{104, 101, 103, 106, 102}));
  }

  // A file that does not load ends summary and plot with status 1 and the
  // window's message, also when its failure comes after many good lines or
  // in a line too long to read; what failed follows: the line that breaks
  // the format (empty lines counted), or the system's reason.
  void filesThatFailToLoad_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("content");  // "missing" and "folder" name no file
    QTest::addColumn<QString>("why");
    // Twelve fields make a good line: the velocity, ten loads and the deviation.
    const QByteArray good = "1,2,2,2,2,2,2,2,2,2,2,0\r\n";
    // The broken line follows 3000 good ones and has a good one after it, so neither an early look
    // at the file nor its last line would reveal the failure.
    const QByteArray broken = good.repeated(3000) + "2,2,2,2,2,2,2,2,2,2,2\r\n" + good;
    // The line has its twelve fields and a valid number in the last one; nothing but its length of
    // over 5000 characters can make it fail.
    const QByteArray tooLong = good + "3,2,2,2,2,2,2,2,2,2,2,0." + QByteArray(5000, '1') + "\r\n";
    const QByteArray afterEmpty = good + "\r\n\r\n" + "4,x,2,2,2,2,2,2,2,2,2,0\r\n";
    const QByteArray csv =
        "velocity,load1,load2,load3,load4,load5,load6,load7,load8,load9,"
        "load10,stddev\n1,2,2,2,2,2,2,2,2,2,2,0\n1,2\n";
    // The second object breaks off before its value and has no line end, as when a writer stopped
    // midway.
    const QByteArray jsonl = "{\"type\":\"record\"}\n{\"type\":\"sample\",\"velocity\":";
    for (const QString command : {QStringLiteral("summary"), QStringLiteral("plot")}) {
      QTest::addRow("%s, eleven fields in line 3001", qPrintable(command))
          << command << broken << QStringLiteral("(line 3001 breaks the format)");
      QTest::addRow("%s, a line too long", qPrintable(command))
          << command << tooLong << QStringLiteral("(line 2 breaks the format)");
      QTest::addRow("%s, after empty lines", qPrintable(command))
          << command << afterEmpty << QStringLiteral("(line 4 breaks the format)");
      QTest::addRow("%s, csv", qPrintable(command))
          << command << csv << QStringLiteral("(line 3 breaks the format)");
      QTest::addRow("%s, json lines", qPrintable(command))
          << command << jsonl << QStringLiteral("(line 2 breaks the format)");
      // The reason is taken from strerror instead of being spelled out, so the test follows the
      // wording of the system it runs on.
      QTest::addRow("%s, missing", qPrintable(command))
          << command << QByteArray("missing") << QStringLiteral("(%1)").arg(strerror(ENOENT));
      QTest::addRow("%s, folder", qPrintable(command))
          << command << QByteArray("folder") << QStringLiteral("(Not a regular file)");
    }
  }
  void filesThatFailToLoad() {
    QFETCH(QString, command);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString file = FilePath(QStringLiteral("broken.txt"));
    // The previous row may have left a file or a folder under this name. remove deals with the one
    // and removeRecursively with the other, and each leaves the path alone if it does not apply.
    QFile::remove(file);
    QDir(file).removeRecursively();
    if (content == "folder") {
      QVERIFY(QDir().mkpath(file));
    } else if (content != "missing") {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(content);
      f.close();
    }
    const QString png = FilePath(QStringLiteral("broken.png"));
    QStringList args{command, file};
    // Only plot takes an output file; for summary the check that no picture exists holds by
    // itself.
    if (command == QStringLiteral("plot")) args << QStringLiteral("-o") << png;
    const TCliResult r = Cli(args);
    QCOMPARE(r.ExitCode, 1);
    // Standard error is compared as a whole, so a second message or a warning of a library would
    // fail the row as well.
    QCOMPARE(QString::fromUtf8(r.Err),
             QStringLiteral("torvex-profiler-cli: %1: An error has occurred while trying to load "
                            "the file! %2\n")
                 .arg(file, why));
    QVERIFY(r.Out.isEmpty());
    QVERIFY(!QFile::exists(png));
  }

  // The three samples peak at 2, 3 and 7 and are green, yellow and red; each takes one pixel
  // column, in the order of the file.
  void plotDrawsEveryBarAsTheWindowsGraph() {
    const QString file = FilePath(QStringLiteral("plot.txt"));
    WriteProfile(file, ThreeSamples);
    const QString png = FilePath(QStringLiteral("plot.png"));
    const TCliResult r = Cli({QStringLiteral("plot"), file, QStringLiteral("-o"), png});
    QCOMPARE(r.ExitCode, 0);
    // The conversion gives each pixel full opacity whatever form the PNG was stored in, so it can
    // be compared with qRgb values.
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    const int scaleWidth = 30, graphHeight = 271;
    QCOMPARE(image.size(), QSize(scaleWidth + 3, graphHeight + 30));
    const struct {
      double peak;
      uint32_t colour;
    } bars[] = {{2, ColourGreen}, {3, ColourYellow}, {7, ColourRed}};
    for (int i = 0; i < 3; ++i) {
      // The returned text is empty when the column matches; otherwise it says what is wrong and
      // becomes the failure message.
      const QString wrong =
          BarColumnMismatch(image, scaleWidth + i, graphHeight, bars[i].peak, bars[i].colour);
      QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    // The load scale's lime labels are there.
    bool lime = false;
    // One lime pixel left of the graph is enough and ends both loops; the shape of the digits is
    // not judged.
    for (int y = 0; y < graphHeight && !lime; ++y)
      for (int x = 0; x < scaleWidth && !lime; ++x) lime = image.pixel(x, y) == qRgb(0, 255, 0);
    QVERIFY(lime);
  }

  // Wider bars for short profiles: each bar fills its columns, and the
  // velocity ticks move with the bars (every 50 samples) instead of staying
  // 50 pixels apart.
  void plotWithWiderBars() {
    const QString file = FilePath(QStringLiteral("wide.txt"));
    std::vector<std::pair<int, std::array<double, 10>>> samples;
    // 52 samples are just enough for a second tick, at sample 50, to fall inside the picture.
    for (int v = 0; v < 52; ++v) samples.push_back({v, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}});
    samples[1].second = {3, 7, 4, 5, 3, 7, 6, 4, 5, 3};  // red, peak 7
    WriteProfile(file, samples);
    const QString png = FilePath(QStringLiteral("wide.png"));
    const TCliResult r = Cli({QStringLiteral("plot"), file, QStringLiteral("-o"), png,
                              QStringLiteral("--bar-width"), QStringLiteral("4")});
    QCOMPARE(r.ExitCode, 0);
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    const int scaleWidth = 30, graphHeight = 271, barWidth = 4;
    QCOMPARE(image.size(), QSize(scaleWidth + 52 * barWidth, graphHeight + 30));
    // Walks over each pixel column of the graph. Integer division maps it back to its sample: x
    // from 34 to 37 gives 1, the red one, and the others are green with a peak of 2.
    for (int x = scaleWidth; x < image.width(); ++x) {
      const bool isRed = (x - scaleWidth) / barWidth == 1;
      const QString wrong =
          BarColumnMismatch(image, x, graphHeight, isRed ? 7 : 2, isRed ? ColourRed : ColourGreen);
      QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    const QRgb lime = qRgb(0, 255, 0);
    const int tickRow = graphHeight + 2;
    QCOMPARE(image.pixel(scaleWidth, tickRow), lime);
    // Sample 50 starts at x = 30 + 50 x 4 = 230. Column 80, 50 pixels from the graph's edge, must
    // be black, and so must 231, since a tick stays one pixel wide under a wider bar.
    QCOMPARE(image.pixel(scaleWidth + 50 * barWidth, tickRow), lime);
    QCOMPARE(image.pixel(scaleWidth + 50, tickRow), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(scaleWidth + 50 * barWidth + 1, tickRow), qRgb(0, 0, 0));
  }

  // A profile wider than the limit shares the pixel columns: sample i falls
  // into column i x width / count, and each column shows the highest peak of
  // its samples in the colour of their worst class. The higher a sample's
  // peak, the better its class, so the highest bar and the worst colour of a
  // shared column always come from different samples. Up to the limit, one
  // bar per sample as before.
  void plotSharesColumnsPastTheLimit_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("graphWidth");
    QTest::addColumn<int>("barWidth");  // 0: columns shared
    QTest::newRow("as many samples as columns") << 5 << QStringList{"--width", "5"} << 5 << 1;
    // Five bars of 4 pixels need 20 columns and 13 are allowed. 13 / 5 gives 2 whole pixels a bar,
    // so the graph becomes 10 wide and does not fill the limit.
    QTest::newRow("wider bars narrowed to the limit")
        << 5 << QStringList{"--bar-width", "4", "--width", "13"} << 10 << 2;
    QTest::newRow("three samples a column") << 12 << QStringList{"--width", "4"} << 4 << 0;
    // i x 4 / 10 rounded down sends samples 0 to 2 to column 0, 3 and 4 to column 1, 5 to 7 to
    // column 2, and 8 and 9 to column 3.
    QTest::newRow("columns of three and two samples")
        << 10 << QStringList{"--width", "4"} << 4 << 0;
    // Samples 0 and 1 share column 0 and each later sample i falls into column i - 1, so a single
    // column holds two samples.
    QTest::newRow("one sample over the default limit") << 8193 << QStringList{} << 8192 << 0;
  }
  // Works out from the samples what each column must show and compares that with the picture, for
  // single bars and shared columns alike.
  void plotSharesColumnsPastTheLimit() {
    QFETCH(int, count);
    QFETCH(QStringList, options);
    QFETCH(int, graphWidth);
    QFETCH(int, barWidth);
    const double deviations[] = {0.1, 0.4, 0.6};  // green, yellow, red
    const uint32_t colours[] = {ColourGreen, ColourYellow, ColourRed};
    QByteArray lines;
    std::vector<int> peaks, classes;
    for (int i = 0; i < count; ++i) {
      // Steps through 3, 0, 5, 2, 7, 4, 1, 6 and starts again, so each peak from 0 to 7 comes once
      // in eight samples and neighbours differ.
      peaks.push_back((i * 5 + 3) % 8);
      // Green from 4 up, yellow below, red for a peak of 0 that draws no bar.
      classes.push_back(peaks.back() == 0 ? 2 : peaks.back() < 4 ? 1 : 0);
      lines += QByteArray::number(i);
      for (int k = 0; k < 10; ++k) lines += ", " + QByteArray::number(peaks.back());
      lines += ", " + QByteArray::number(deviations[classes.back()]) + "\r\n";
    }
    const QString file = FilePath(QStringLiteral("shared.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines);
    f.close();
    const QString png = FilePath(QStringLiteral("shared.png"));
    const TCliResult r =
        Cli(QStringList{QStringLiteral("plot"), file, QStringLiteral("-o"), png} + options);
    QCOMPARE(r.ExitCode, 0);
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    const int scaleWidth = 30, graphHeight = 271;
    QCOMPARE(image.size(), QSize(scaleWidth + graphWidth, graphHeight + 30));
    // What each column must show.
    std::vector<int> peak(size_t(graphWidth), -1), worst(size_t(graphWidth), 0);
    for (int i = 0; i < count; ++i) {
      // With bars of their own, a sample covers barWidth columns from i x barWidth on; with shared
      // columns it touches one. In the row with three samples a column, column 0 gets the peaks 3,
      // 0 and 5 and must show a bar of height 5 in the red that the sample of peak 0 brings.
      const qint64 first = barWidth > 0 ? qint64(i) * barWidth : qint64(i) * graphWidth / count;
      const qint64 last = barWidth > 0 ? first + barWidth - 1 : first;
      for (qint64 x = first; x <= last; ++x) {
        peak[size_t(x)] = std::max(peak[size_t(x)], peaks[size_t(i)]);
        worst[size_t(x)] = std::max(worst[size_t(x)], classes[size_t(i)]);
      }
    }
    for (int x = 0; x < graphWidth; ++x) {
      // -1 remains where no sample fell. A peak of 0 is a sample too and passes, although it draws
      // no bar.
      QVERIFY2(peak[size_t(x)] >= 0, "a column without a sample");
      const QString wrong = BarColumnMismatch(image, scaleWidth + x, graphHeight, peak[size_t(x)],
                                              colours[worst[size_t(x)]]);
      QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
  }

  // The picture's title is the profile's file name, whatever it holds: the
  // SVG stays well-formed and reads back as that name.
  void plotAsSvgTitlesItWithTheFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "run 7.txt"
                           << "run 7.txt";
    // These characters have a meaning in XML, so they come back unchanged only if the writer
    // escapes them.
    QTest::newRow("markup") << "a<svg onload=x>&\"'.txt"
                            << "a<svg onload=x>&\"'.txt";
    // XML 1.0 does not allow U+0001 even in escaped form, so the title has to carry U+FFFD in its
    // place. The name is split in two literals because b is a hexadecimal digit and would
    // otherwise become part of the \x escape.
    QTest::newRow("control character") << "a\x01"
                                          "b.txt"
                                       << "a\uFFFDb.txt";
  }
  void plotAsSvgTitlesItWithTheFileName() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    const QString file = FilePath(name);
    WriteProfile(file, ThreeSamples);
    const QString svg = FilePath(QStringLiteral("titled.svg"));
    QCOMPARE(Cli({QStringLiteral("plot"), file, QStringLiteral("-o"), svg}).ExitCode, 0);
    QFile f(svg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QString seen;
    // Reads on to the end after the title is found, because an error further down in the picture
    // would otherwise go unseen.
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"title")
        seen = xml.readElementText();
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(seen, title);
  }

  // A profile without a sample draws nothing: an existing picture stays.
  void plotOfNoSampleWritesNothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty text file") << QByteArray();
    QTest::newRow("CSV of a run without a sample")
        << RecordedCsv(QByteArray(), {}, "board_not_responding", 0);
  }
  // Both kinds of picture are tried, and each finds a file already in place. Its content is plain
  // text that plot could not have produced, so even an empty or partly written picture would show.
  void plotOfNoSampleWritesNothing() {
    QFETCH(QByteArray, content);
    const QString file = FilePath(QStringLiteral("no-sample.csv"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
    f.close();
    for (const char *extension : {".png", ".svg"}) {
      const QString out = FilePath(QStringLiteral("shown") + QLatin1String(extension));
      QFile old(out);
      QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
      old.write("picture of an earlier run");
      old.close();
      const TCliResult r = Cli({QStringLiteral("plot"), file, QStringLiteral("-o"), out});
      QCOMPARE(r.ExitCode, 1);
      QCOMPARE(QString::fromUtf8(r.Err),
               QStringLiteral("torvex-profiler-cli: nothing to plot: %1 holds no sample; nothing "
                              "written to %2\n")
                   .arg(file, out));
      QCOMPARE(ReadAll(out), QByteArray("picture of an earlier run"));
    }
  }

  void plotAsSvg() {
    const QString file = FilePath(QStringLiteral("plot-svg.txt"));
    WriteProfile(file, ThreeSamples);
    const QString svg = FilePath(QStringLiteral("plot.svg"));
    const TCliResult r = Cli({QStringLiteral("plot"), file, QStringLiteral("-o"), svg});
    QCOMPARE(r.ExitCode, 0);
    QFile f(svg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), QStringLiteral("svg"));
    // 33 is the scale of 30 plus one column for each of the three samples, 301 the graph of 271
    // plus the 30 rows below it.
    QCOMPARE(xml.attributes().value(QStringLiteral("viewBox")).toString(),
             QStringLiteral("0 0 33 301"));
    // Starts at 1 because readNextStartElement has already taken the root element out of the
    // stream.
    int elements = 1;
    while (!xml.atEnd())
      if (xml.readNext() == QXmlStreamReader::StartElement) ++elements;
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The root and one element for each of the three samples make four, the least that passes.
    QVERIFY(elements > 3);
  }

  // The SVG's black background covers the whole picture, also with wide or
  // shared bars (it once covered only the width of one-pixel bars).
  void svgIsBlackToItsRightEdge_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("graphWidth");
    QTest::newRow("bars 4 pixels wide") << 52 << QStringList{"--bar-width", "4"} << 208;
    // 40 samples on 20 columns put two in each, so the graph is narrower than the number of
    // samples.
    QTest::newRow("shared columns") << 40 << QStringList{"--width", "20"} << 20;
  }
  void svgIsBlackToItsRightEdge() {
    QFETCH(int, count);
    QFETCH(QStringList, options);
    QFETCH(int, graphWidth);
    const QString file = FilePath(QStringLiteral("svg-background.txt"));
    std::vector<std::pair<int, std::array<double, 10>>> samples;
    for (int v = 0; v < count; ++v) samples.push_back({v, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}});
    WriteProfile(file, samples);
    const QString svg = FilePath(QStringLiteral("background.svg"));
    const TCliResult r =
        Cli(QStringList{QStringLiteral("plot"), file, QStringLiteral("-o"), svg} + options);
    QCOMPARE(r.ExitCode, 0);
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    // The image has the size of the view box, so the picture is rendered one to one and its pixels
    // can be addressed directly.
    const QSize size(30 + graphWidth, 271 + 30);
    QCOMPARE(renderer.viewBox().size(), size);
    QImage image(size, QImage::Format_RGB32);
    // Blue shows through wherever the SVG leaves a pixel uncovered, where a black start would hide
    // the gap.
    image.fill(Qt::blue);
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    // Row 0 of the graph: no bar reaches it, so it is black throughout.
    for (int x = 30; x < size.width(); ++x)
      QVERIFY2(image.pixel(x, 0) == qRgb(0, 0, 0), qPrintable(QString::number(x)));
    // The background covers the scales as well, as the PNG's does: no pixel
    // keeps the blue underneath.
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x)
        QVERIFY2(image.pixel(x, y) != qRgb(0, 0, 255),
                 qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
  }

  // Samples 100, 101, ... with these deviations, judged by summary --fail-on:
  // the same rule as run's, the summary first, then one line on standard error.
  void summaryFailOn_data() {
    QTest::addColumn<QList<double>>("deviations");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("text");  // a text profile, not a CSV one of a completed run
    // The samples sit at velocities 100 to 103. 0.55 is the lowest deviation that counts as red,
    // so 101 and 103 are red while 102, with 0.549, is still yellow.
    const QList<double> mixed{0.1, 0.55, 0.549, 0.9};
    // clang-format off
    QTest::newRow("red from 0.55 on") << mixed << QStringList{"--fail-on", "red"} << 4
        << "--fail-on red: 2 samples reach red, at velocities 101, 103" << false;
    QTest::newRow("yellow is reached by red too") << mixed << QStringList{"--fail-on", "yellow"} << 4
        << "--fail-on yellow: 3 samples reach yellow, at velocities 101, 102, 103" << false;
    QTest::newRow("as JSON") << mixed << QStringList{"--json", "--fail-on", "red"} << 4
        << "--fail-on red: 2 samples reach red, at velocities 101, 103" << false;
    QTest::newRow("one sample") << QList<double>{0.1, 0.6} << QStringList{"--fail-on", "red"} << 4
        << "--fail-on red: 1 sample reaches red, at velocity 101" << false;
    // Past five velocities the message gives the full number but lists only the first five, in the
    // order of the file.
    QTest::newRow("the first five of seven") << QList<double>(7, 0.7) << QStringList{"--fail-on", "red"} << 4
        << "--fail-on red: 7 samples reach red, the first at velocities 100, 101, 102, 103, 104" << false;
    QTest::newRow("none reaches red") << QList<double>{0.1, 0.549} << QStringList{"--fail-on", "red"} << 0
        << "" << false;
    // A text profile holds no end record: judged by the samples it holds
    // only when told to.
    QTest::newRow("text") << QList<double>{0.1, 0.549} << QStringList{"--fail-on", "red"} << 4
        << "--fail-on red: the profile may be partial (a text profile holds its samples only, not "
           "how its run ended; run --format csv or jsonl records that); --allow-partial judges the "
           "samples it holds" << true;
    // With the permission given, the samples decide: 0.549 stays below red, so the status is 0 and
    // nothing is said.
    QTest::newRow("text, partial allowed") << QList<double>{0.1, 0.549}
        << QStringList{"--fail-on", "red", "--allow-partial"} << 0 << "" << true;
    // A sample that reaches red fails the profile whether or not it is complete, so the message
    // names the sample and says nothing of a partial profile.
    QTest::newRow("text reaching red") << QList<double>{0.1, 0.6} << QStringList{"--fail-on", "red"} << 4
        << "--fail-on red: 1 sample reaches red, at velocity 101" << true;
    // clang-format on
  }
  // The summary must be printed in full whatever the verdict; --fail-on adds no more than the exit
  // status and one line on standard error.
  void summaryFailOn() {
    QFETCH(QList<double>, deviations);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(bool, text);
    QByteArray lines;
    for (int i = 0; i < deviations.size(); ++i)
      lines += QByteArray::number(100 + i) + ",1,1,1,1,1,1,1,1,1,1," +
               QByteArray::number(deviations[i]) + "\r\n";
    const QString file = FilePath(QStringLiteral("fail-on-summary.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same lines are written bare as a text profile or inside a CSV record, so the two kinds
    // differ in what is known of the run and not in their samples.
    f.write(text ? lines : RecordedCsv(lines));
    f.close();
    const TCliResult r = Cli(QStringList{QStringLiteral("summary"), file} + options);
    QCOMPARE(r.ExitCode, exitCode);
    QCOMPARE(QString::fromUtf8(r.Err),
             said.isEmpty() ? QString() : QStringLiteral("torvex-profiler-cli: %1\n").arg(said));
    // The summary itself is all there.
    if (options.contains(QStringLiteral("--json")))
      QCOMPARE(QJsonDocument::fromJson(r.Out)[QStringLiteral("samples")].toInt(),
               deviations.size());
    else
      QVERIFY2(r.Out.startsWith("samples          " + QByteArray::number(deviations.size())),
               r.Out.constData());
  }

  // plot runs a GUI application without a display; on success it says
  // nothing, also where XDG_RUNTIME_DIR is unset (a service, a container).
  void plotSaysNothingWithoutARuntimeFolder_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("platformSet");
    QTest::newRow("PNG") << "quiet.png" << true;
    QTest::newRow("SVG") << "quiet.svg" << true;
    QTest::newRow("PNG, no QT_QPA_PLATFORM") << "quiet.png" << false;
  }
  // Standard error must be entirely empty, so a warning from Qt itself fails the test just as one
  // from the program would.
  void plotSaysNothingWithoutARuntimeFolder() {
    QFETCH(QString, picture);
    QFETCH(bool, platformSet);
    const QString file = FilePath(QStringLiteral("quiet.txt"));
    WriteProfile(file, ThreeSamples);
    const QString out = FilePath(picture);
    // The PNG rows share a name; removing the old picture makes the size check at the end prove
    // that this run wrote one.
    QFile::remove(out);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // Without this variable the program has to choose a platform that needs no display by itself.
    if (!platformSet) env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Started by hand and not through Cli because the changed environment has to be set before
    // start and must reach this one process alone.
    QProcess *cli = new QProcess(this);
    cli->setProcessEnvironment(env);
    cli->start(QStringLiteral(TORVEX_CLI),
               {QStringLiteral("plot"), file, QStringLiteral("-o"), out});
    const TCliResult r = Finish(cli, 60000);
    QCOMPARE(r.ExitCode, 0);
    QVERIFY2(r.Err.isEmpty(), r.Err.constData());
    QVERIFY(r.Out.isEmpty());
    QVERIFY(QFileInfo(out).size() > 0);
  }
};

// The tests load images and paint an SVG themselves, so they run with a GUI application object.
QTEST_MAIN(TestCliFiles)
#include "test_cli_files.moc"
