// Draws the program's pictures into a folder (default: data/picture/ of the source tree):
// toolbar buttons (46 x 46), the program and tray icons, the three action buttons between the
// panes with their hover forms, and the status line's close button.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

// Shared palette for every picture; the drawings below darken or lighten these for outlines and
// gradient ends instead of adding more colours.
const QColor kBlue(0x2a, 0x6f, 0xb0);
const QColor kBlueDark(0x1b, 0x4a, 0x78);
const QColor kGold(0xe8, 0xb0, 0x2f);
const QColor kGreen(0x3a, 0x9a, 0x5b);
const QColor kRed(0xc4, 0x3b, 0x32);
const QColor kGrey(0x5d, 0x66, 0x70);

using Drawing = std::function<void(QPainter&, double unit)>;

// Renders one picture and writes folder/name.png. Every drawing is laid out on a 46-unit grid, and
// unit converts it to pixels. Returns false, after printing the path to stderr, when the file
// cannot be written.
bool Save(const QString& folder, const QString& name, int width, int height, const Drawing& draw,
          QColor background = Qt::transparent) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Transparent by default, so icons keep their shape; the pane buttons pass a solid colour
    // instead.
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales by the shorter side so the 46-unit grid always fits: 64x64 gives u ≈ 1.39, 32x32
    // gives u ≈ 0.70, and 42x40 gives u = 40/46 ≈ 0.87.
    draw(painter, std::min(width, height) / 46.0);
    // Ends painting before the image is saved.
    painter.end();
    const QString path = folder + "/" + name + ".png";
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The padlock fills roughly x 9..37 and y 5..42 on the grid. An open lock raises the shackle by 7
// units. Its right leg then stops at y 12 - 7 = 5, above the body at y 21, instead of running down
// to y 22 into it.
void Padlock(QPainter& p, double u, const QColor& body, bool open) {
    QPen shackle(kGrey, 4.2 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(shackle);
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    const double lift = open ? 7 * u : 0;
    arc.moveTo(15 * u, 22 * u - (open ? 0 : 0));
    arc.lineTo(15 * u, 15 * u - lift);
    // Sweeping -180 degrees from 180 runs over the top from the left leg to the right leg, making
    // the shackle's bow.
    arc.arcTo(QRectF(15 * u, 5 * u - lift, 16 * u, 18 * u), 180, -180);
    arc.lineTo(31 * u, open ? 12 * u - lift : 22 * u);
    p.drawPath(arc);
    QLinearGradient fill(0, 20 * u, 0, 42 * u);
    fill.setColorAt(0, body.lighter(130));
    fill.setColorAt(1, body.darker(120));
    p.setPen(QPen(body.darker(150), 1.2 * u));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(9 * u, 21 * u, 28 * u, 21 * u), 4 * u, 4 * u);
    p.setBrush(QColor(255, 255, 255, 230));
    p.setPen(Qt::NoPen);
    // The keyhole is a white circle with a slot below it, drawn over the body.
    p.drawEllipse(QPointF(23 * u, 29.5 * u), 3.2 * u, 3.2 * u);
    p.drawRect(QRectF(21.8 * u, 30 * u, 2.4 * u, 7 * u));
}

void Sparkle(QPainter& p, double u, QPointF centre) {
    QPainterPath star;
    // Eight points alternate between an outer radius of 6.5 and an inner radius of 2.2, spaced π/4
    // apart. The first points straight up, because y grows downward, so the path is a four-pointed
    // star.
    for (int i = 0; i < 8; ++i) {
        double r = (i % 2 == 0 ? 6.5 : 2.2) * u;
        double a = i * M_PI / 4 - M_PI / 2;
        QPointF point = centre + QPointF(r * std::cos(a), r * std::sin(a));
        i == 0 ? star.moveTo(point) : star.lineTo(point);
    }
    star.closeSubpath();
    p.setPen(QPen(kGold.darker(140), 0.8 * u));
    p.setBrush(kGold);
    p.drawPath(star);
}

// Draws a head circle above `at` and a domed body below it; scale shrinks or grows both around
// `at`.
void Person(QPainter& p, double u, QPointF at, double scale, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(at + QPointF(0, -9 * u * scale), 6.5 * u * scale, 6.5 * u * scale);
    QPainterPath body;
    body.moveTo(at + QPointF(-12 * u * scale, 14 * u * scale));
    body.cubicTo(at + QPointF(-12 * u * scale, 0), at + QPointF(12 * u * scale, 0),
                 at + QPointF(12 * u * scale, 14 * u * scale));
    body.closeSubpath();
    p.drawPath(body);
}

void Gear(QPainter& p, double u) {
    QPainterPath gear;
    const QPointF c(23 * u, 23 * u);
    const int teeth = 8;
    // There are 16 steps alternating between radius 19 (tooth tip) and 14.5 (gap). Each step adds
    // two points 0.17 rad either side of its angle, giving eight flat-topped teeth.
    for (int i = 0; i < teeth * 2; ++i) {
        double a0 = i * M_PI / teeth;
        double r = (i % 2 == 0 ? 19 : 14.5) * u;
        QPointF p0 = c + QPointF(r * std::cos(a0 - 0.17), r * std::sin(a0 - 0.17));
        QPointF p1 = c + QPointF(r * std::cos(a0 + 0.17), r * std::sin(a0 + 0.17));
        i == 0 ? gear.moveTo(p0) : gear.lineTo(p0);
        gear.lineTo(p1);
    }
    gear.closeSubpath();
    gear.addEllipse(c, 6 * u, 6 * u);
    // With odd-even filling, the 6-unit circle added inside the outline becomes a hole instead of
    // being filled.
    gear.setFillRule(Qt::OddEvenFill);
    QLinearGradient fill(0, 4 * u, 0, 42 * u);
    fill.setColorAt(0, kGrey.lighter(150));
    fill.setColorAt(1, kGrey);
    p.setPen(QPen(kGrey.darker(140), 1.2 * u));
    p.setBrush(fill);
    p.drawPath(gear);
}

void RefreshArrows(QPainter& p, double u) {
    QPen pen(kGreen, 4.5 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF ring(9 * u, 9 * u, 28 * u, 28 * u);
    // Qt arc angles are in sixteenths of a degree. These two 140-degree arcs leave 40-degree gaps
    // at each side, one from 160 to 200 and one from 340 to 20.
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    // Each head is a triangle: the tip plus two points 9 units back, at ±2.6 rad from the given
    // direction.
    auto head = [&](QPointF tip, double angle) {
        QPainterPath arrow;
        arrow.moveTo(tip);
        arrow.lineTo(tip + QPointF(9 * u * std::cos(angle + 2.6), 9 * u * std::sin(angle + 2.6)));
        arrow.lineTo(tip + QPointF(9 * u * std::cos(angle - 2.6), 9 * u * std::sin(angle - 2.6)));
        arrow.closeSubpath();
        p.drawPath(arrow);
    };
    head(QPointF(36.5 * u, 16 * u), M_PI / 2 + 0.4);
    head(QPointF(9.5 * u, 30 * u), -M_PI / 2 + 0.4);
}

void Key(QPainter& p, double u) {
    p.setPen(QPen(kGold.darker(150), 1.4 * u));
    QLinearGradient fill(0, 8 * u, 0, 40 * u);
    fill.setColorAt(0, kGold.lighter(130));
    fill.setColorAt(1, kGold.darker(115));
    p.setBrush(fill);
    QPainterPath key;
    key.addEllipse(QPointF(14 * u, 17 * u), 10 * u, 10 * u);
    QPainterPath shaft;
    shaft.moveTo(20 * u, 22 * u);
    shaft.lineTo(40 * u, 40 * u);
    shaft.lineTo(36 * u, 44 * u);
    shaft.lineTo(33 * u, 41 * u);
    shaft.lineTo(30.5 * u, 43.5 * u);
    shaft.lineTo(28 * u, 41 * u);
    shaft.lineTo(30 * u, 38.5 * u);
    shaft.lineTo(16.5 * u, 26 * u);
    shaft.closeSubpath();
    // Joins the round bow and the toothed shaft into one outline, then cuts the hole from it, so
    // the outline is stroked once.
    key = key.united(shaft);
    QPainterPath hole;
    hole.addEllipse(QPointF(11.5 * u, 14.5 * u), 3.3 * u, 3.3 * u);
    p.drawPath(key.subtracted(hole));
}

void Power(QPainter& p, double u) {
    QPen pen(kRed, 5 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // This arc starts at 120 degrees and spans 300, leaving a 60-degree gap at the top. The line
    // below passes through that gap.
    p.drawArc(QRectF(8 * u, 9 * u, 30 * u, 30 * u), 120 * 16, 300 * 16);
    p.drawLine(QPointF(23 * u, 5 * u), QPointF(23 * u, 22 * u));
}

void Cabinet(QPainter& p, double u) {
    QLinearGradient fill(0, 2 * u, 0, 44 * u);
    fill.setColorAt(0, kBlue.lighter(135));
    fill.setColorAt(1, kBlueDark);
    p.setPen(QPen(kBlueDark.darker(130), 1.2 * u));
    p.setBrush(fill);
    QPainterPath shield;
    shield.moveTo(23 * u, 2 * u);
    shield.lineTo(41 * u, 8 * u);
    shield.cubicTo(41 * u, 28 * u, 34 * u, 38 * u, 23 * u, 44 * u);
    shield.cubicTo(12 * u, 38 * u, 5 * u, 28 * u, 5 * u, 8 * u);
    shield.closeSubpath();
    p.drawPath(shield);
    // The translate and scale apply only to the padlock and are undone by restore. The 0.6 scale
    // maps the lock body (x 9..37) to about x 14.9..31.7, roughly centred on the shield.
    p.save();
    p.translate(9.5 * u, 10 * u);
    p.scale(0.6, 0.6);
    Padlock(p, u, QColor(0xf4, 0xf6, 0xf9), false);
    p.restore();
}

void Arrow(QPainter& p, double u, bool right, const QColor& colour) {
    QPainterPath arrow;
    const double w = 46 * u;
    // Mirrors about the 46-unit width for a left-pointing arrow. For example, the tip x(40)
    // becomes 46 - 40 = 6 units.
    auto x = [&](double v) { return right ? v * u : w - v * u; };
    arrow.moveTo(x(6), 17 * u);
    arrow.lineTo(x(24), 17 * u);
    arrow.lineTo(x(24), 9 * u);
    arrow.lineTo(x(40), 23 * u);
    arrow.lineTo(x(24), 37 * u);
    arrow.lineTo(x(24), 29 * u);
    arrow.lineTo(x(6), 29 * u);
    arrow.closeSubpath();
    QLinearGradient fill(0, 9 * u, 0, 37 * u);
    fill.setColorAt(0, colour.lighter(135));
    fill.setColorAt(1, colour.darker(115));
    p.setPen(QPen(colour.darker(150), 1.2 * u));
    p.setBrush(fill);
    p.drawPath(arrow);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    // With no argument, the pictures go to the current folder.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    bool ok = true;
    // Using &= lets every picture be attempted even after one fails, and the exit code still
    // reports the failure.
    ok &= Save(folder, "加密向导", 46, 46, [](QPainter& p, double u) {
        Padlock(p, u, kBlue, false);
        Sparkle(p, u, QPointF(37 * u, 9 * u));
    });
    ok &= Save(folder, "解密向导", 46, 46, [](QPainter& p, double u) {
        Padlock(p, u, kGreen, true);
        Sparkle(p, u, QPointF(38 * u, 12 * u));
    });
    ok &= Save(folder, "联系人", 46, 46, [](QPainter& p, double u) {
        Person(p, u, QPointF(30 * u, 24 * u), 0.85, kBlue.lighter(140));
        Person(p, u, QPointF(19 * u, 27 * u), 1.0, kBlue);
    });
    // Plain functions with the Drawing signature are passed directly.
    ok &= Save(folder, "设置", 46, 46, Gear);
    ok &= Save(folder, "刷新", 46, 46, RefreshArrows);
    ok &= Save(folder, "私钥管理", 46, 46, Key);
    ok &= Save(folder, "退出", 46, 46, Power);
    // The same shield drawing is reused at both sizes, and only u changes.
    ok &= Save(folder, "orvo", 64, 64, Cabinet);
    ok &= Save(folder, "tray", 32, 32, Cabinet);

    // The action buttons between the panes: normal and under the mouse.
    const QColor normal(236, 233, 216);
    const QColor hover(193, 212, 237);
    for (bool hovered : {false, true}) {
        const QColor background = hovered ? hover : normal;
        // Hover forms get the suffix "move", such as threeicontoselfmove.
        const QString suffix = hovered ? "move" : "";
        ok &= Save(
            folder, "threeicontoother" + suffix, 42, 40,
            [](QPainter& p, double u) {
                Arrow(p, u, true, kBlue);
                // Passing u * 0.5 halves the figure, while `at` stays in full units, placing it at
                // (34, 30) on the arrow's grid.
                Person(p, u * 0.5, QPointF(34 * u, 30 * u), 1.0, kGold.darker(120));
            },
            background);
        ok &= Save(
            folder, "threeicontoself" + suffix, 42, 40,
            [](QPainter& p, double u) { Arrow(p, u, true, kBlue); }, background);
        ok &= Save(
            folder, "threeicondecrypt" + suffix, 42, 40,
            [](QPainter& p, double u) { Arrow(p, u, false, kGreen); }, background);
    }
    ok &= Save(folder, "CloseBtn", 20, 20, [](QPainter& p, double u) {
        // At 20x20, u = 20/46 ≈ 0.435, and multiplying by 2.3 brings it to about 1. The cross then
        // runs from pixel (6, 6) to (14, 14) with a 3.5-pixel pen.
        p.setPen(QPen(kGrey, 3.5 * u * 2.3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6 * u * 2.3, 6 * u * 2.3), QPointF(14 * u * 2.3, 14 * u * 2.3));
        p.drawLine(QPointF(14 * u * 2.3, 6 * u * 2.3), QPointF(6 * u * 2.3, 14 * u * 2.3));
    });
    // Exits with 1 when any picture could not be written.
    return ok ? 0 : 1;
}
