#include "display/ProfilePicture.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

#include "display/ProfilePainter.h"

namespace torvex {

QSize ProfilePictureSize(const TProfile &profile) {
  return QSize(PictureLoadScaleWidth + std::max(1, profile.Count()),
               PictureGraphHeight + PictureVelocityScaleHeight);
}

void PaintProfilePicture(QPainter &p, const TProfile &profile, int profileStartVelocity) {
  const int graphWidth = std::max(1, profile.Count());
  p.save();
  p.fillRect(QRect(QPoint(0, 0), ProfilePictureSize(profile)), Qt::black);
  p.setFont(WindowFont());
  PaintLoadScale(p, PictureLoadScaleWidth, PictureGraphHeight);
  p.translate(PictureLoadScaleWidth, 0);
  PaintProfileGraph(p, graphWidth, PictureGraphHeight, profile, 0);
  p.translate(0, PictureGraphHeight);
  PaintVelocityScale(p, graphWidth, PictureVelocityScaleHeight, 0, profileStartVelocity);
  p.restore();
}

QImage PaintProfilePicture(const TProfile &profile, int profileStartVelocity) {
  QImage picture(ProfilePictureSize(profile), QImage::Format_RGB32);
  picture.fill(Qt::black);
  QPainter p(&picture);
  PaintProfilePicture(p, profile, profileStartVelocity);
  p.end();
  return picture;
}

}  // namespace torvex
