#include "app/ExportButton.h"

#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace torvex {

namespace {

constexpr int GlyphSize = 8;
constexpr int GlyphSpacing = 4;  // between caption and glyph

// Rows 3 to 6 of the 8 x 8 glyph (counted from 1): black from column
// `first` to column `last`; everything else is transparent.
struct TGlyphRow {
  int Row, First, Last;
};
constexpr TGlyphRow GlyphRows[] = {{3, 1, 7}, {4, 2, 6}, {5, 3, 5}, {6, 4, 4}};

void DrawGlyph(QPainter &painter, QPoint topLeft, const QColor &colour) {
  for (const TGlyphRow &r : GlyphRows)
    painter.fillRect(topLeft.x() + r.First - 1, topLeft.y() + r.Row - 1, r.Last - r.First + 1, 1,
                     colour);
}

}  // namespace

TExportButton::TExportButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

void TExportButton::mousePressEvent(QMouseEvent *event) {
  // The menu opens on the press; the button never turns this into a click,
  // so a mouse press opens the menu exactly once.
  event->accept();
  emit MouseDown(event->button());
}

void TExportButton::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

void TExportButton::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);

  // Caption and glyph are centred as one block.
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  QString plain = caption;
  plain.remove(u'&');
  const int textWidth = option.fontMetrics.horizontalAdvance(plain);
  const int blockWidth = textWidth + GlyphSpacing + GlyphSize;
  int left = contents.left() + (contents.width() - blockWidth) / 2;
  if (isDown()) {
    const int shift = style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this);
    left += shift;
  }
  const QRect textRect(left, contents.top(), textWidth, contents.height());
  int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
  if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
    flags |= Qt::TextHideMnemonic;
  painter.drawItemText(textRect, flags, option.palette, isEnabled(), caption, QPalette::ButtonText);
  const QColor glyphColour = option.palette.color(
      isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  DrawGlyph(painter,
            QPoint(textRect.right() + 1 + GlyphSpacing,
                   contents.top() + (contents.height() - GlyphSize) / 2),
            glyphColour);
}

}  // namespace torvex
