#include "display/ProfilePicture.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "display/ProfilePainter.h"

namespace torvex {

namespace {

// Saturated, so that no profile, however long, overflows the size.
int GraphWidth(const TProfile &profile, int barWidth) {
  const int64_t width =
      int64_t{std::max(1, profile.Count())} * std::clamp(barWidth, 1, PictureMaxBarWidth);
  return static_cast<int>(
      std::min<int64_t>(width, std::numeric_limits<int>::max() - PictureLoadScaleWidth));
}

}  // namespace

QSize ProfilePictureSize(const TProfile &profile, int barWidth) {
  return QSize(PictureLoadScaleWidth + GraphWidth(profile, barWidth),
               PictureGraphHeight + PictureVelocityScaleHeight);
}

void PaintProfilePicture(QPainter &p, const TProfile &profile, int profileStartVelocity,
                         int barWidth) {
  barWidth = std::clamp(barWidth, 1, PictureMaxBarWidth);
  const int graphWidth = GraphWidth(profile, barWidth);
  p.save();
  p.fillRect(QRect(QPoint(0, 0), ProfilePictureSize(profile)), Qt::black);
  p.setFont(WindowFont());
  PaintLoadScale(p, PictureLoadScaleWidth, PictureGraphHeight);
  p.translate(PictureLoadScaleWidth, 0);
  PaintProfileGraph(p, graphWidth, PictureGraphHeight, profile, 0, barWidth);
  p.translate(0, PictureGraphHeight);
  PaintVelocityScale(p, graphWidth, PictureVelocityScaleHeight, 0, profileStartVelocity, barWidth);
  p.restore();
}

QImage PaintProfilePicture(const TProfile &profile, int profileStartVelocity, int barWidth) {
  QImage picture(ProfilePictureSize(profile, barWidth), QImage::Format_RGB32);
  if (picture.isNull()) return picture;
  picture.fill(Qt::black);
  QPainter p(&picture);
  PaintProfilePicture(p, profile, profileStartVelocity, barWidth);
  p.end();
  return picture;
}

}  // namespace torvex
