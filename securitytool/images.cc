/*
 * Draws the tool-bar pictures with QPainter into transparent square pixmaps of kToolImageSize and
 * adds each one to two image lists, the second as a greyed copy. Paint sets up the pixmap,
 * antialiasing and a dark default pen before calling each drawing function on a 20-pixel grid. The
 * order of the array in DrawToolImages fixes each picture's index in both lists.
 */
#include "securitytool/images.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace securitytool {
namespace {

using Drawing = std::function<void(QPainter&)>;

void Back(QPainter& p) {
  QPainterPath arrow;
  arrow.moveTo(3, 10);
  arrow.lineTo(10, 3);
  arrow.lineTo(10, 7);
  arrow.lineTo(17, 7);
  arrow.lineTo(17, 13);
  arrow.lineTo(10, 13);
  arrow.lineTo(10, 17);
  arrow.closeSubpath();
  p.fillPath(arrow, QColor(0x2E, 0x7D, 0x32));
  p.drawPath(arrow);
}

void Save(QPainter& p) {
  // The outline is one pixel smaller than the fill because a one-pixel pen draws a rectangle one
  // pixel wider and taller, so 13 edges the 14-pixel fill.
  p.fillRect(QRect(3, 3, 14, 14), QColor(0x1E, 0x5A, 0xA8));
  p.fillRect(QRect(6, 3, 8, 5), Qt::white);
  p.fillRect(QRect(6, 11, 8, 6), QColor(0xDD, 0xDD, 0xDD));
  p.drawRect(QRect(3, 3, 13, 13));
}

void New(QPainter& p) {
  QPainterPath sheet;
  sheet.moveTo(5, 2);
  sheet.lineTo(12, 2);
  sheet.lineTo(15, 5);
  sheet.lineTo(15, 18);
  sheet.lineTo(5, 18);
  sheet.closeSubpath();
  p.fillPath(sheet, Qt::white);
  p.drawPath(sheet);
  p.fillRect(QRect(8, 9, 5, 1), QColor(0x2E, 0x7D, 0x32));
  p.fillRect(QRect(10, 7, 1, 5), QColor(0x2E, 0x7D, 0x32));
}

void EditPicture(QPainter& p) {
  QPainterPath pencil;
  pencil.moveTo(4, 16);
  pencil.lineTo(5, 12);
  pencil.lineTo(13, 4);
  pencil.lineTo(16, 7);
  pencil.lineTo(8, 15);
  pencil.closeSubpath();
  p.fillPath(pencil, QColor(0xF2, 0xB1, 0x34));
  p.drawPath(pencil);
}

void Delete(QPainter& p) {
  QPen pen(QColor(0xC6, 0x28, 0x28), 3);
  p.setPen(pen);
  p.drawLine(5, 5, 15, 15);
  p.drawLine(15, 5, 5, 15);
}

void Refresh(QPainter& p) {
  QPen pen(QColor(0x1E, 0x5A, 0xA8), 2);
  p.setPen(pen);
  // Qt arc angles are in sixteenths of a degree. The arc starts at 30 and sweeps 300 degrees,
  // leaving a 60-degree gap for the head.
  p.drawArc(QRect(4, 4, 12, 12), 30 * 16, 300 * 16);
  QPainterPath head;
  head.moveTo(15, 2);
  head.lineTo(17, 8);
  head.lineTo(11, 7);
  head.closeSubpath();
  p.fillPath(head, QColor(0x1E, 0x5A, 0xA8));
}

// Paints nothing, so index 6 stays empty and Lock keeps index 7.
void Blank(QPainter&) {}

void Lock(QPainter& p) {
  p.fillRect(QRect(4, 9, 12, 9), QColor(0xB0, 0x8D, 0x2A));
  // One pixel smaller than the 12 by 9 fill, for the same reason as in Save.
  p.drawRect(QRect(4, 9, 11, 8));
  QPen pen(QColor(0x55, 0x55, 0x55), 2);
  p.setPen(pen);
  // From 0 to 180 degrees, the upper half of the ellipse: the shackle.
  p.drawArc(QRect(6, 3, 8, 10), 0, 180 * 16);
}

QPixmap Paint(const Drawing& draw) {
  QPixmap image(kToolImageSize, kToolImageSize);
  // Transparent, so only the drawn strokes cover the button.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0x33, 0x33, 0x33));
  draw(p);
  return image;
}

// The same picture in greys, lighter: how a disabled button shows.
QPixmap Grey(const QPixmap& image) {
  // ARGB32 gives per-pixel alpha that can be read and written.
  QImage grey = image.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    for (int x = 0; x < grey.width(); ++x) {
      QColor c = grey.pixelColor(x, y);
      // Maps grey 0 to 255 into 128 to 255: black becomes 128 and white becomes 255. The alpha is
      // kept, so transparent pixels stay transparent.
      int v = 128 + qGray(c.rgb()) / 2;
      grey.setPixelColor(x, y, QColor(v, v, v, c.alpha()));
    }
  }
  return QPixmap::fromImage(grey);
}

}  // namespace

void DrawToolImages(gui::TImageList& normal, gui::TImageList& disabled) {
  // The position in this array is the picture's index in both lists.
  const Drawing drawings[] = {Back, Save, New, EditPicture, Delete, Refresh, Blank, Lock};
  for (const Drawing& d : drawings) {
    QPixmap image = Paint(d);
    normal.Add(image);
    disabled.Add(Grey(image));
  }
}

}  // namespace securitytool
