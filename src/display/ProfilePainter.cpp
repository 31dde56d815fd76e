#include "display/ProfilePainter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdint>

#include "display/ColumnSummary.h"
#include "display/DisplayGeometry.h"

namespace torvex {

namespace {

// Both scales draw in lime, text without antialiasing so every text pixel is
// exactly lime or untouched. Call inside save()/restore().
void PrepareScale(QPainter &p, int width, int height) {
  p.setClipRect(QRect(0, 0, width, height), Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::TextAntialiasing, false);
  QFont font = p.font();
  font.setStyleStrategy(QFont::NoAntialias);
  p.setFont(font);
  p.setPen(ColourFromValue(ColourLime));
  p.setBackgroundMode(Qt::TransparentMode);
}

// Text with its top left corner at (x, y) on a black box of its advance width
// and the font height, as opaque text output does.
void DrawOpaqueText(QPainter &p, const QFontMetrics &fm, int x, int y, const QString &text) {
  p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), Qt::black);
  p.drawText(x, y + fm.ascent(), text);
}

// Bars are composed in a transparent image and drawn in one call. Bars are
// one pixel wide, and filling them through the painter costs a span per pixel
// row, several times the budget of a paint; writing the pixels here is exact
// by construction (no pen, no caps, no antialiasing).
class TBarImage {
 public:
  TBarImage(int width, int height) : image_(width, height, QImage::Format_ARGB32_Premultiplied) {
    if (!image_.isNull()) image_.fill(Qt::transparent);
  }
  bool IsNull() const { return image_.isNull(); }

  // Columns [left, right) of the bar of `peak` in the colour of `cls`.
  void Fill(int left, int right, double peak, TVibrationClass cls) {
    const int height = image_.height();
    const TRowSpan rows = VisibleBarRows(BarHeight(peak, height), height);
    if (rows.Empty()) return;
    static const QRgb colours[] = {ColourFromValue(VibrationColour(TVibrationClass::Green)).rgb(),
                                   ColourFromValue(VibrationColour(TVibrationClass::Yellow)).rgb(),
                                   ColourFromValue(VibrationColour(TVibrationClass::Red)).rgb()};
    const QRgb colour = colours[static_cast<size_t>(cls)];
    right = std::min(right, image_.width());
    const qsizetype stride = image_.bytesPerLine();
    uchar *row = image_.bits() + rows.Top * stride + left * qsizetype(sizeof(QRgb));
    for (int y = rows.Top; y <= rows.Bottom; ++y, row += stride)
      std::fill_n(reinterpret_cast<QRgb *>(row), right - left, colour);
  }

  // Transparent pixels must leave the area as it is, whatever mode the
  // caller left the painter in.
  void Draw(QPainter &p) const {
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, image_);
    p.restore();
  }

 private:
  QImage image_;
};

}  // namespace

QColor ColourFromValue(uint32_t value) {
  return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                static_cast<int>((value >> 16) & 0xFFu));
}

void PaintProfileGraph(QPainter &p, int width, int height, const TProfile &profile, int position,
                       int barWidth) {
  if (barWidth < 1 || width <= 0) return;
  // Samples whose bars start inside the area; the last one may be cut.
  const TColumnSpan columns = GraphColumns(profile.Count(), (width - 1) / barWidth + 1, position);
  if (columns.Empty() || height <= 0) return;

  const int imageWidth = static_cast<int>(
      std::min<int64_t>(width, (static_cast<int64_t>(columns.Last) + 1) * barWidth));
  TBarImage bars(imageWidth, height);
  if (bars.IsNull()) return;
  for (int x = columns.First; x <= columns.Last; ++x) {
    const TProfileData &sample = profile.At(x + position);
    bars.Fill(x * barWidth, x * barWidth + barWidth, PeakLoad(sample),
              VibrationClass(sample.StdDev));
  }
  bars.Draw(p);
}

void PaintAggregatedGraph(QPainter &p, int width, int height, const TProfile &profile) {
  const int count = profile.Count();
  if (width <= 0 || height <= 0 || count <= 0) return;
  TBarImage bars(width, height);
  if (bars.IsNull()) return;
  // The samples of a column are consecutive: gather each column in one pass.
  int column = 0;
  TColumnSummary summary;
  for (int i = 0; i < count; ++i) {
    const int x = AggregatedColumn(i, count, width);
    if (x != column) {
      bars.Fill(column, column + 1, summary.Peak, summary.Worst);
      column = x;
      summary = {};
    }
    summary.Add(profile.At(i));
  }
  bars.Fill(column, column + 1, summary.Peak, summary.Worst);
  bars.Draw(p);
}

void PaintZoomedGraph(QPainter &p, int width, int height, const TProfile &profile, int position,
                      int samplesPerColumn) {
  if (samplesPerColumn <= 1) {
    PaintProfileGraph(p, width, height, profile, position);
    return;
  }
  const TColumnSpan columns =
      GraphColumns(ZoomColumnCount(profile.Count(), samplesPerColumn), width, position);
  if (columns.Empty() || height <= 0) return;
  TBarImage bars(columns.Last + 1, height);
  if (bars.IsNull()) return;
  for (int x = columns.First; x <= columns.Last; ++x) {
    const TSampleSpan samples =
        ZoomColumnSamples(profile.Count(), int64_t{position} + x, samplesPerColumn);
    const TColumnSummary summary = SummariseSamples(profile, samples.First, samples.Count);
    bars.Fill(x, x + 1, summary.Peak, summary.Worst);
  }
  bars.Draw(p);
}

namespace {

// Ticks every 50 columns of barWidth pixels, column c labelled with the
// velocity of sample c x samplesPerColumn.
void PaintColumnVelocityScale(QPainter &p, int width, int height, int position,
                              int profileStartVelocity, int barWidth, int samplesPerColumn,
                              int velocityStep) {
  if (width <= 0 || height <= 0 || barWidth < 1 || samplesPerColumn < 1) return;
  p.save();
  PrepareScale(p, width, height);
  const QFontMetrics fm = p.fontMetrics();
  const int labelTop = fm.height() - 7;  // text height of "0" is the font height
  const QColor lime = ColourFromValue(ColourLime);
  for (int column : VelocityTickColumns(position, width / barWidth)) {
    const int x = column * barWidth;
    p.fillRect(QRect(x, 0, 1, 5), lime);  // rows 0..4
    const int64_t index = (int64_t{position} + column) * samplesPerColumn;
    DrawOpaqueText(p, fm, x, labelTop,
                   QString::number(profileStartVelocity + (velocityStep < 0 ? -index : index)));
  }
  p.restore();
}

}  // namespace

void PaintVelocityScale(QPainter &p, int width, int height, int position, int profileStartVelocity,
                        int barWidth, int velocityStep) {
  PaintColumnVelocityScale(p, width, height, position, profileStartVelocity, barWidth, 1,
                           velocityStep);
}

void PaintZoomedVelocityScale(QPainter &p, int width, int height, int position,
                              int profileStartVelocity, int samplesPerColumn, int velocityStep) {
  PaintColumnVelocityScale(p, width, height, position, profileStartVelocity, 1, samplesPerColumn,
                           velocityStep);
}

void PaintAggregatedVelocityScale(QPainter &p, int width, int height, int count,
                                  int profileStartVelocity, int velocityStep) {
  if (width <= 0 || height <= 0 || count <= 0) return;
  p.save();
  PrepareScale(p, width, height);
  const QFontMetrics fm = p.fontMetrics();
  const int labelTop = fm.height() - 7;
  const QColor lime = ColourFromValue(ColourLime);
  // The longest label stands at one end of the range: the step keeps every
  // label clear of the next, and never closer than the window's 50 pixels.
  const int64_t first = profileStartVelocity;
  const int64_t last = velocityStep < 0 ? first - (count - 1) : first + count - 1;
  const int widest = std::max(fm.horizontalAdvance(QString::number(first)),
                              fm.horizontalAdvance(QString::number(last)));
  for (const TVelocityTick &tick : AggregatedVelocityTicks(
           count, width, profileStartVelocity, std::max(50, widest + 10), velocityStep)) {
    p.fillRect(QRect(tick.Column, 0, 1, 5), lime);  // rows 0..4
    DrawOpaqueText(p, fm, tick.Column, labelTop, QString::number(tick.Label));
  }
  p.restore();
}

void PaintLoadScale(QPainter &p, int width, int height) {
  if (width <= 0 || height <= 0) return;
  p.save();
  PrepareScale(p, width, height);
  const QFontMetrics fm = p.fontMetrics();
  const int tw = fm.horizontalAdvance(QStringLiteral("7"));
  const int th = fm.height();
  const QColor lime = ColourFromValue(ColourLime);
  const std::array<int, 8> rows = LoadScaleRows(height, th);
  for (int i = 0; i < 8; ++i) {
    const int y = rows[static_cast<size_t>(i)];
    DrawOpaqueText(p, fm, width - 9 - tw, y, QString::number(7 - i));
    // Tick from x = width (outside) towards width - 8 (end point not drawn).
    p.fillRect(QRect(width - 7, y + th / 2, 7, 1), lime);
  }
  p.restore();
}

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  return font;
}

}  // namespace torvex
