// Draws the program's own pictures at build time: the toolbar and preview
// button pictures, the program icon, the splash picture and the empty-list
// picture. Usage: tovrin-draw-pictures <output folder>
#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Side length in pixels of each toolbar and button picture. Every icon drawing routine below works
// in a 0 to 48 coordinate square with its shapes kept a few units from the edge.
constexpr int kIconSize = 48;

const QColor kBlue(46, 110, 190);
const QColor kDarkBlue(28, 64, 120);
const QColor kGreen(52, 160, 80);
const QColor kRed(200, 60, 50);
const QColor kOrange(236, 140, 40);
const QColor kYellow(240, 196, 70);
const QColor kGrey(96, 104, 116);

// A solid pen with round caps and joins. The round caps make each line stick out by half the pen
// width past its end points; for example, a 6-wide line from x 14 to 34 reaches from 11 to 37.
QPen Pen(const QColor& colour, qreal width) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Returns a top-to-bottom gradient, lighter at the top and darker at the bottom. The gradient is
// placed in the painter's current coordinates, so the area should match the shape being filled.
QBrush Shaded(const QColor& colour, const QRectF& area) {
  QLinearGradient gradient(area.topLeft(), area.bottomLeft());
  gradient.setColorAt(0, colour.lighter(135));
  gradient.setColorAt(1, colour.darker(115));
  return gradient;
}

// Draws a circle 40 across, centred on 24,24, with a darker outline. The round icons draw their
// white symbol on top of it.
void Disc(QPainter& p, const QColor& colour) {
  const QRectF area(4, 4, 40, 40);
  p.setPen(Pen(colour.darker(140), 1.5));
  p.setBrush(Shaded(colour, area));
  p.drawEllipse(area);
}

void Plus(QPainter& p) {
  Disc(p, kGreen);
  p.setPen(Pen(Qt::white, 6));
  p.drawLine(QPointF(24, 14), QPointF(24, 34));
  p.drawLine(QPointF(14, 24), QPointF(34, 24));
}

// The bar matches the horizontal stroke of Plus, so the two icons line up when shown side by side.
void Minus(QPainter& p) {
  Disc(p, kRed);
  p.setPen(Pen(Qt::white, 6));
  p.drawLine(QPointF(14, 24), QPointF(34, 24));
}

// The body is a trapezoid, 24 wide at the top and 18 at the bottom. The lid and handle are drawn
// after it so they sit over its top edge; three darker slats follow.
void Bin(QPainter& p) {
  p.setPen(Pen(kGrey.darker(130), 2));
  p.setBrush(Shaded(QColor(170, 178, 190), QRectF(12, 14, 24, 30)));
  QPainterPath body;
  body.moveTo(12, 14);
  body.lineTo(36, 14);
  body.lineTo(33, 44);
  body.lineTo(15, 44);
  body.closeSubpath();
  p.drawPath(body);
  p.drawRoundedRect(QRectF(8, 8, 32, 6), 2, 2);
  p.drawRect(QRectF(19, 4, 10, 4));
  p.setPen(Pen(kGrey.darker(150), 2));
  for (qreal x : {19.0, 24.0, 29.0}) p.drawLine(QPointF(x, 19), QPointF(x, 39));
}

void Start(QPainter& p) {
  Disc(p, kBlue);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // Two triangles, each 12 wide. The second starts at x 24, one unit before the first ends at 25,
  // so the two arrows touch.
  for (qreal x : {13.0, 24.0}) {
    QPainterPath arrow;
    arrow.moveTo(x, 14);
    arrow.lineTo(x + 12, 24);
    arrow.lineTo(x, 34);
    arrow.closeSubpath();
    p.drawPath(arrow);
  }
}

void Exit(QPainter& p) {
  p.setPen(Pen(QColor(120, 80, 40), 2));
  p.setBrush(Shaded(QColor(176, 120, 64), QRectF(8, 4, 22, 40)));
  p.drawRect(QRectF(8, 4, 22, 40));
  p.setBrush(kYellow);
  p.drawEllipse(QPointF(25, 25), 2, 2);
  p.setPen(Pen(kRed, 5));
  p.drawLine(QPointF(26, 24), QPointF(43, 24));
  // The pen is turned off so the arrow head is a plain filled triangle. Its tip at x 46 lies past
  // the line's rounded end.
  p.setPen(Qt::NoPen);
  p.setBrush(kRed);
  p.drawPolygon(QPolygonF({QPointF(46, 24), QPointF(37, 16), QPointF(37, 32)}));
}

// The tick is placed by fractions of the box width, so it scales with any square box. For example,
// box 6,6,20 gives points 10,16 then 14.4,21 then 22.4,10.4. The width is used for both axes, so a
// box that is not square gets a tick sized to its width.
void Box(QPainter& p, const QRectF& box, bool ticked) {
  p.setPen(Pen(kDarkBlue, 2));
  p.setBrush(Qt::white);
  p.drawRoundedRect(box, 2, 2);
  if (!ticked) return;
  p.setPen(Pen(kGreen.darker(110), 3));
  const qreal x = box.left(), y = box.top(), s = box.width();
  p.drawPolyline(QPolygonF({QPointF(x + s * 0.2, y + s * 0.5), QPointF(x + s * 0.42, y + s * 0.75),
                            QPointF(x + s * 0.82, y + s * 0.22)}));
}

void CheckAll(QPainter& p) {
  Box(p, QRectF(6, 6, 20, 20), true);
  Box(p, QRectF(22, 22, 20, 20), true);
}

void UncheckAll(QPainter& p) {
  Box(p, QRectF(6, 6, 20, 20), false);
  Box(p, QRectF(22, 22, 20, 20), false);
}

void ReverseCheck(QPainter& p) {
  Box(p, QRectF(4, 4, 18, 18), true);
  Box(p, QRectF(26, 26, 18, 18), false);
  p.setPen(Pen(kOrange, 3));
  p.setBrush(Qt::NoBrush);
  // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three o'clock. This
  // arc is the upper right quarter of a radius 10 circle around 24,24, and the next one is the
  // lower left quarter.
  p.drawArc(QRectF(14, 14, 20, 20), 0 * 16, 90 * 16);
  p.drawArc(QRectF(14, 14, 20, 20), 180 * 16, 90 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kOrange);
  p.drawPolygon(QPolygonF({QPointF(30, 18), QPointF(38, 24), QPointF(30, 26)}));
  p.drawPolygon(QPolygonF({QPointF(18, 30), QPointF(10, 24), QPointF(18, 22)}));
}

void Gear(QPainter& p) {
  // The painter is moved to the centre so each tooth can be rotated about the origin. The state is
  // restored at the end, so the shift does not carry into later drawing.
  p.save();
  p.translate(24, 24);
  p.setPen(Pen(kGrey.darker(140), 1.5));
  p.setBrush(Shaded(kGrey.lighter(140), QRectF(-20, -20, 40, 40)));
  QPainterPath gear;
  // Eight teeth 45 degrees apart are merged into one outline, together with a ring of radius 15.
  // The 6-unit hole is then cut out, so it shows what is underneath instead of being painted over.
  for (int tooth = 0; tooth < 8; ++tooth) {
    QTransform turn;
    turn.rotate(tooth * 45.0);
    QPainterPath t;
    t.addRoundedRect(QRectF(-4.5, -21, 9, 10), 1.5, 1.5);
    gear = gear.united(turn.map(t));
  }
  QPainterPath ring;
  ring.addEllipse(QPointF(0, 0), 15, 15);
  gear = gear.united(ring);
  QPainterPath hole;
  hole.addEllipse(QPointF(0, 0), 6, 6);
  p.drawPath(gear.subtracted(hole));
  p.restore();
}

void Sliders(QPainter& p) {
  p.setBrush(Qt::NoBrush);
  // The x position of each knob, one per track. The tracks lie at y 12, 24 and 36.
  const qreal knobs[] = {32, 16, 26};
  for (int i = 0; i < 3; ++i) {
    const qreal y = 12 + i * 12;
    p.setPen(Pen(kGrey, 3));
    p.drawLine(QPointF(6, y), QPointF(42, y));
    p.setPen(Pen(kDarkBlue, 1.5));
    p.setBrush(Shaded(kBlue, QRectF(knobs[i] - 5, y - 5, 10, 10)));
    p.drawEllipse(QPointF(knobs[i], y), 5, 5);
    p.setBrush(Qt::NoBrush);
  }
}

// The back is drawn first, with a tab rising to y 10. The front face drawn after it covers the
// back's lower part. When open, the front is a slanted shape that reaches x 47; otherwise it is a
// rounded rectangle inside the back.
void Folder(QPainter& p, bool open) {
  p.setPen(Pen(QColor(170, 120, 20), 1.5));
  p.setBrush(Shaded(kYellow.darker(110), QRectF(4, 10, 40, 32)));
  QPainterPath back;
  back.moveTo(4, 40);
  back.lineTo(4, 10);
  back.lineTo(18, 10);
  back.lineTo(22, 14);
  back.lineTo(42, 14);
  back.lineTo(42, 40);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(Shaded(kYellow, QRectF(4, 20, 40, 22)));
  if (open) {
    p.drawPolygon(QPolygonF({QPointF(4, 40), QPointF(12, 20), QPointF(47, 20), QPointF(40, 40)}));
  } else {
    p.drawRoundedRect(QRectF(4, 19, 38, 21), 2, 2);
  }
}

void FolderOpen(QPainter& p) {
  Folder(p, true);
}

void FolderBrowse(QPainter& p) {
  Folder(p, false);
  p.setPen(Pen(kDarkBlue, 3));
  // The partly see-through white fill lets the folder show through the lens.
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(QPointF(28, 30), 8, 8);
  p.setPen(Pen(kDarkBlue, 5));
  p.drawLine(QPointF(34, 36), QPointF(43, 45));
}

void Help(QPainter& p) {
  Disc(p, kBlue);
  p.setPen(Pen(Qt::white, 5));
  p.setBrush(Qt::NoBrush);
  // A negative span draws clockwise, from 200 degrees round 250 degrees, making the hook of the
  // question mark. The short line and the dot below finish the mark.
  p.drawArc(QRectF(16, 11, 16, 14), 200 * 16, -250 * 16);
  p.drawLine(QPointF(24, 25), QPointF(24, 29));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(24, 36), 3, 3);
}

// The shared dark disc for Play, Pause and Stop, so the three media buttons look alike.
void Button(QPainter& p) {
  Disc(p, kDarkBlue);
}

void Play(QPainter& p) {
  Button(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(19, 14), QPointF(35, 24), QPointF(19, 34)}));
}

void Pause(QPainter& p) {
  Button(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(16, 14, 6, 20));
  p.drawRect(QRectF(26, 14, 6, 20));
}

void Stop(QPainter& p) {
  Button(p);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(16, 16, 16, 16));
}

// Drawn in order: body, top bump, lens, a white highlight and an orange flash. Each later part
// covers the earlier ones.
void Camera(QPainter& p) {
  p.setPen(Pen(QColor(40, 44, 52), 1.5));
  p.setBrush(Shaded(kGrey, QRectF(4, 14, 40, 28)));
  p.drawRoundedRect(QRectF(4, 14, 40, 28), 4, 4);
  p.drawRect(QRectF(16, 9, 14, 6));
  p.setBrush(Shaded(kBlue.lighter(120), QRectF(14, 18, 20, 20)));
  p.drawEllipse(QPointF(24, 28), 9, 9);
  p.setBrush(QColor(255, 255, 255, 180));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(21, 25), 3, 3);
  p.setBrush(kOrange);
  p.drawRect(QRectF(36, 17, 5, 3));
}

// The program's emblem: a film frame with a turning arrow, in a rounded tile.
// Drawn on a 256 x 256 canvas; data/icons holds the same design as SVG.
void Emblem(QPainter& p) {
  // All coordinates are on a 256-unit square; callers scale the painter to their target size. The
  // six film holes per row sit 27 apart, so the last spans 187 to 203, inside the frame that ends
  // at 216.
  QLinearGradient tile(0, 0, 0, 256);
  tile.setColorAt(0, QColor(70, 140, 220));
  tile.setColorAt(1, QColor(24, 62, 130));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
  p.setBrush(QColor(20, 24, 32));
  p.drawRoundedRect(QRectF(40, 64, 176, 128), 12, 12);
  p.setBrush(QColor(230, 236, 244));
  for (int i = 0; i < 6; ++i) {
    p.drawRoundedRect(QRectF(52 + i * 27, 72, 16, 12), 3, 3);
    p.drawRoundedRect(QRectF(52 + i * 27, 172, 16, 12), 3, 3);
  }
  p.setBrush(kOrange);
  p.drawPolygon(QPolygonF({QPointF(104, 96), QPointF(160, 128), QPointF(104, 160)}));
}

void ProgramIcon(QImage& picture) {
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  // Scales the 256-unit emblem to any picture size; at 256 by 256 the scale is 1.
  p.scale(picture.width() / 256.0, picture.height() / 256.0);
  Emblem(p);
}

void Splash(QImage& picture) {
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF area = picture.rect();
  // The gradient runs diagonally from the top left to the bottom right corner. Filling the whole
  // picture matters because the image format has no transparency and starts unfilled.
  QLinearGradient sky(0, 0, area.width(), area.height());
  sky.setColorAt(0, QColor(30, 70, 140));
  sky.setColorAt(1, QColor(12, 28, 64));
  p.fillRect(area, sky);
  // A film strip running across the lower part.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(10, 12, 18, 220));
  p.drawRect(QRectF(0, 150, area.width(), 56));
  p.setBrush(QColor(220, 228, 240, 200));
  // Film holes are spaced every 22 pixels along both edges of the 56-pixel strip. The frames every
  // 78 pixels are 70 wide, leaving an 8-pixel gap between them.
  for (int x = 6; x < area.width(); x += 22) {
    p.drawRoundedRect(QRectF(x, 154, 12, 8), 2, 2);
    p.drawRoundedRect(QRectF(x, 194, 12, 8), 2, 2);
  }
  p.setBrush(QColor(70, 140, 220, 160));
  for (int x = 10; x < area.width(); x += 78) p.drawRect(QRectF(x, 166, 70, 24));
  p.save();
  p.translate(24, 28);
  // The emblem shrinks to about 92 pixels and ends near x 116, clear of the text that starts at
  // 128.
  p.scale(0.36, 0.36);
  Emblem(p);
  p.restore();
  // QGuiApplication::font needs the application object, which main creates before drawing.
  QFont title = QGuiApplication::font();
  title.setBold(true);
  title.setPixelSize(26);
  p.setFont(title);
  p.setPen(Qt::white);
  // The newline breaks the title into two lines. The text width is the picture width less 136,
  // leaving an 8-pixel right margin.
  p.drawText(QRectF(128, 30, area.width() - 136, 64), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
             QStringLiteral("Tovrin FLV\nVideo Converter"));
  QFont small = title;
  small.setBold(false);
  small.setPixelSize(13);
  p.setFont(small);
  p.setPen(QColor(200, 215, 240));
  p.drawText(QRectF(128, 100, area.width() - 136, 20), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("ver 1.32"));
  // Right-aligned so the text ends 12 pixels from the right edge, below the film strip.
  p.drawText(QRectF(0, 212, area.width() - 12, 20), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("Starting..."));
}

void EmptyList(QImage& picture) {
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF area = picture.rect();
  QLinearGradient calm(0, 0, 0, area.height());
  calm.setColorAt(0, QColor(250, 252, 255));
  calm.setColorAt(1, QColor(228, 236, 248));
  p.fillRect(area, calm);
  // A faint film frame with a plus, above the hint.
  const QPointF centre(area.width() / 2, area.height() / 2 - 30);
  p.setPen(QPen(QColor(150, 172, 205), 3, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(centre.x() - 60, centre.y() - 42, 120, 84), 10, 10);
  p.setPen(QPen(QColor(150, 172, 205), 7, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(centre + QPointF(0, -18), centre + QPointF(0, 18));
  p.drawLine(centre + QPointF(-18, 0), centre + QPointF(18, 0));
  QFont hint = QGuiApplication::font();
  hint.setPixelSize(20);
  hint.setBold(true);
  p.setFont(hint);
  p.setPen(QColor(90, 110, 140));
  // The two hint lines start 56 and 86 pixels below the centre, just under the frame's bottom edge
  // at centre plus 42.
  p.drawText(QRectF(0, centre.y() + 56, area.width(), 28), Qt::AlignCenter,
             QStringLiteral("Add files to convert"));
  hint.setPixelSize(13);
  hint.setBold(false);
  p.setFont(hint);
  p.setPen(QColor(120, 138, 165));
  p.drawText(QRectF(0, centre.y() + 86, area.width(), 22), Qt::AlignCenter,
             QStringLiteral("Click Add, or drop video and audio files here"));
}

// Name becomes the PNG file name. Draw paints in the 48-unit icon square.
struct TIconPicture {
  const char* Name;
  std::function<void(QPainter&)> Draw;
};

bool SaveIcon(const QString& folder, const TIconPicture& icon) {
  QImage picture(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds no set pixels, so it is cleared to transparent before drawing.
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    icon.Draw(p);
  }
  return picture.save(folder + "/" + icon.Name + ".png");
}

}  // namespace

int main(int argc, char** argv) {
  // QGuiApplication is built first: it removes the arguments it recognises from argc and argv
  // before the count check, and the text drawing needs it.
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // The result of mkpath is not checked; a missing folder shows up later as failed saves.
  QDir().mkpath(folder);
  const std::vector<TIconPicture> icons = {
      {"add", Plus},
      {"remove", Minus},
      {"clear", Bin},
      {"start", Start},
      {"exit", Exit},
      {"check-all", CheckAll},
      {"uncheck-all", UncheckAll},
      {"reverse-check", ReverseCheck},
      {"settings", Gear},
      {"preferences", Sliders},
      {"folder-open", FolderOpen},
      {"folder-browse", FolderBrowse},
      {"help", Help},
      {"play", Play},
      {"pause", Pause},
      {"stop", Stop},
      {"snapshot", Camera},
  };
  bool ok = true;
  // The save is written before && ok so every picture is still tried after an earlier one fails.
  for (const TIconPicture& icon : icons) ok = SaveIcon(folder, icon) && ok;

  QImage program(256, 256, QImage::Format_ARGB32_Premultiplied);
  program.fill(Qt::transparent);
  ProgramIcon(program);
  ok = program.save(folder + "/program.png") && ok;

  // The splash picture has no alpha channel. It is saved as JPEG at quality 92 out of 100.
  QImage splash(399, 239, QImage::Format_RGB32);
  Splash(splash);
  ok = splash.save(folder + "/splash.jpg", "JPEG", 92) && ok;

  QImage empty(499, 308, QImage::Format_RGB32);
  EmptyList(empty);
  ok = empty.save(folder + "/lvBack.png") && ok;

  if (!ok) std::fprintf(stderr, "could not write every picture into %s\n", argv[1]);
  // The exit code is 0 when every picture was written, 1 when any save failed, and 2 for wrong
  // usage.
  return ok ? 0 : 1;
}
