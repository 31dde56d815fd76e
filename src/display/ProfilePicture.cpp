/*
 * Lays out and paints a whole profile as one picture. PictureLayout settles the graph's width, the
 * bar width and whether samples share columns; sizing and painting both derive from it, so they
 * must be given the same arguments to agree. The QImage overload makes an image of that size and
 * hands it to the QPainter overload, which moves the painter's origin from part to part.
 */
#include "display/ProfilePicture.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "display/ProfilePainter.h"

namespace torvex {

TPictureLayout PictureLayout(int count, int barWidth, int maxGraphWidth) {
  // 64-bit values keep samples * bar from overflowing for a large count.
  const int64_t samples = std::max(1, count);
  const int64_t bar = std::clamp(barWidth, 1, PictureMaxBarWidth);
  const int64_t limit = std::clamp(maxGraphWidth, 1, PictureMaxGraphWidth);
  if (samples * bar <= limit)
    return {static_cast<int>(samples * bar), static_cast<int>(bar), false};
  if (samples <= limit) {
    // The quotient is at least 1 here and below the requested bar. With 3000 samples, bars of 4
    // and a limit of 8192, 12000 columns do not fit, so bars become 8192 / 3000 = 2 and the graph
    // 6000 wide.
    const int64_t narrowed = limit / samples;
    return {static_cast<int>(samples * narrowed), static_cast<int>(narrowed), false};
  }
  return {static_cast<int>(limit), 1, true};
}

QSize ProfilePictureSize(const TProfile &profile, int barWidth, int maxGraphWidth) {
  return QSize(
      PictureLoadScaleWidth + PictureLayout(profile.Count(), barWidth, maxGraphWidth).GraphWidth,
      PictureGraphHeight + PictureVelocityScaleHeight);
}

void PaintProfilePicture(QPainter &p, const TProfile &profile, int profileStartVelocity,
                         int barWidth, int maxGraphWidth) {
  const TPictureLayout layout = PictureLayout(profile.Count(), barWidth, maxGraphWidth);
  p.save();
  p.fillRect(QRect(QPoint(0, 0), ProfilePictureSize(profile, barWidth, maxGraphWidth)), Qt::black);
  p.setFont(WindowFont());
  PaintLoadScale(p, PictureLoadScaleWidth, PictureGraphHeight);
  p.translate(PictureLoadScaleWidth, 0);
  if (layout.Aggregated)
    PaintAggregatedGraph(p, layout.GraphWidth, PictureGraphHeight, profile);
  else
    PaintProfileGraph(p, layout.GraphWidth, PictureGraphHeight, profile, 0, layout.BarWidth);
  // The x shift is still in force, so the velocity scale starts under the graph's first column.
  p.translate(0, PictureGraphHeight);
  // A file's direction is that of its first two samples.
  const int step = VelocityStepOf(profile);
  if (layout.Aggregated)
    PaintAggregatedVelocityScale(p, layout.GraphWidth, PictureVelocityScaleHeight, profile.Count(),
                                 profileStartVelocity, step);
  else
    PaintVelocityScale(p, layout.GraphWidth, PictureVelocityScaleHeight, 0, profileStartVelocity,
                       layout.BarWidth, step);
  p.restore();
}

QImage PaintProfilePicture(const TProfile &profile, int profileStartVelocity, int barWidth,
                           int maxGraphWidth) {
  QImage picture(ProfilePictureSize(profile, barWidth, maxGraphWidth), QImage::Format_RGB32);
  // A failed allocation ends here, before a painter is opened on a null image.
  if (picture.isNull()) return picture;
  picture.fill(Qt::black);
  QPainter p(&picture);
  PaintProfilePicture(p, profile, profileStartVelocity, barWidth, maxGraphWidth);
  p.end();
  return picture;
}

}  // namespace torvex
