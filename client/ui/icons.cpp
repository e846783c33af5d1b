#include "client/ui/icons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace orvanta::ui {
namespace {

#include "client/ui/icons_paths.inc"

constexpr IconRow stroked(const char* path, float strokeWidth = 2, bool mirrorRtl = false) {
    return {false, mirrorRtl, strokeWidth, 24, path};
}
constexpr IconRow filled(const char* path, float viewBox = 24) {
    return {true, false, 0, viewBox, path};
}
constexpr bool mirrored = true;

constexpr std::array<IconRow, iconTableSize> table = {{
    stroked(powerPath),                       // Power
    stroked(powerPath, 1),                    // PowerThin
    stroked(headsetPath),                     // Headset
    filled(homePath),                         // Home
    stroked(gearPath),                        // Gear
    stroked(qrCodePath),                      // QrCode
    stroked(clipboardPath),                   // Clipboard
    stroked(pencilPath),                      // Pencil
    stroked(chevronRightPath, 2, mirrored),   // ChevronRight
    stroked(chevronLeftPath, 2, mirrored),    // ChevronLeft
    stroked(chevronDownPath),                 // ChevronDown
    stroked(chevronUpPath),                   // ChevronUp
    stroked(checkPath),                       // Check
    stroked(closePath),                       // Close
    stroked(refreshPath),                     // Refresh
    stroked(trashPath),                       // Trash
    filled(boltPath),                         // Bolt
    stroked(globePath),                       // Globe
    stroked(helpPath),                        // Help
    stroked(routePath),                       // Route
    stroked(shieldCheckPath),                 // ShieldCheck
    stroked(downloadPath),                    // Download
    stroked(listChecksPath, 2, mirrored),     // ListChecks
    stroked(plusPath),                        // Plus
    stroked(warningPath),                     // Warning
    stroked(messagePath, 2, mirrored),        // Message
    stroked(contrastPath),                    // Contrast
    stroked(infoPath),                        // Info
    stroked(flashlightPath),                  // Flashlight
    stroked(searchPath),                      // Search
    filled(morePath),                         // More
    stroked(gaugePath),                       // Gauge
    stroked(infinityPath),                    // Infinity
    stroked(gridPath, 1.7f),                  // Grid
    stroked(downloadPath, 1),                 // DownloadThin
    stroked(listChecksPath, 1, mirrored),     // ListChecksThin
    stroked(shieldCheckPath, 1),              // ShieldCheckThin
    stroked(plusPath, 1.7f),                  // PlusMedium
    stroked(arrowDownPath),                   // ArrowDown
    stroked(arrowUpPath),                     // ArrowUp
    stroked(externalLinkPath, 2, mirrored),   // ExternalLink
    {false, false, 1, 10, minimizeLinePath},  // MinimizeLine
    stroked(imagePath),                       // Image
    filled(logoPath, 18),                     // Logo
}};

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == '\n';
}

bool isCommandLetter(char c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter && c != 'e' && c != 'E';
}

bool startsNumber(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// One pass over a path string, keeping the figure state that the sink must not see
// broken: a figure is begun before its first segment and ended exactly once.
class PathReader {
public:
    PathReader(const char* path, PathSink& sink) : next_(path), sink_(sink) {}

    void read() {
        char command = '\0';
        for (;;) {
            skipSeparators();
            const char c = *next_;
            if (c == '\0') {
                break;
            }
            if (isCommandLetter(c)) {
                ++next_;
                command = c;
                if (c == 'Z' || c == 'z') {
                    closeFigure();
                }
                continue;
            }
            if (!startsNumber(c) || !step(command)) {
                break;
            }
            if (command == 'M') {
                command = 'L';
            }
        }
        if (open_) {
            sink_.endFigure(false);
        }
    }

private:
    void skipSeparators() {
        while (isSeparator(*next_)) {
            ++next_;
        }
    }

    // False at the end of the string. A read that consumes nothing (tab, a lone sign, a
    // letter) gives 0 and skips one character, so every read makes progress.
    bool readNumber(float& value) {
        skipSeparators();
        if (*next_ == '\0') {
            return false;
        }
        // strtof itself would skip leading tabs and carriage returns, which are no
        // separators here; so it only sees a position where a number can start.
        if (startsNumber(*next_)) {
            char* end = nullptr;
            const float read = std::strtof(next_, &end);
            if (end != next_) {
                next_ = end;
                value = read;
                return true;
            }
        }
        ++next_;
        value = 0;
        return true;
    }

    // Numbers one step of a command reads; unsupported commands, Z and no command yet
    // eat one number per step.
    static std::size_t argumentCount(char command) {
        switch (command) {
            case 'M':
            case 'L':
                return 2;
            case 'C':
                return 6;
            case 'A':
                return 7;
            default:
                return 1;
        }
    }

    // One step of `command`: all of its numbers, then its segment. False when the string
    // ended before the step was complete (the step then adds nothing).
    bool step(char command) {
        std::array<float, 7> v{};
        for (std::size_t i = 0; i < argumentCount(command); ++i) {
            if (!readNumber(v[i])) {
                return false;
            }
        }
        switch (command) {
            case 'M':
                beginFigure({v[0], v[1]});
                break;
            case 'L':
                lineTo({v[0], v[1]});
                break;
            case 'H':
                lineTo({v[0], current_.y});
                break;
            case 'V':
                lineTo({current_.x, v[0]});
                break;
            case 'C':
                ensureFigure();
                current_ = {v[4], v[5]};
                sink_.cubicTo({v[0], v[1]}, {v[2], v[3]}, current_);
                break;
            case 'A': {
                ensureFigure();
                const PathPoint to{v[5], v[6]};
                appendArc(sink_, current_, v[0], v[1], v[2], v[3] != 0, v[4] != 0, to);
                current_ = to;
                break;
            }
            default:
                break;
        }
        return true;
    }

    void beginFigure(PathPoint start) {
        if (open_) {
            sink_.endFigure(false);
        }
        sink_.beginFigure(start);
        open_ = true;
        start_ = current_ = start;
    }

    void ensureFigure() {
        if (!open_) {
            beginFigure(current_);
        }
    }

    void lineTo(PathPoint to) {
        ensureFigure();
        current_ = to;
        sink_.lineTo(to);
    }

    void closeFigure() {
        if (open_) {
            sink_.endFigure(true);
            open_ = false;
            current_ = start_;
        }
    }

    const char* next_;
    PathSink& sink_;
    bool open_ = false;
    PathPoint start_{0, 0};
    PathPoint current_{0, 0};
};

constexpr double quarterTurn = std::numbers::pi / 2;

// An ellipse of centre (cx, cy), radii rx and ry, turned by phi; t is the parameter
// angle of a point on it.
struct Ellipse {
    double cx, cy, rx, ry, cosPhi, sinPhi;

    void at(double t, double& x, double& y) const {
        const double ex = rx * std::cos(t), ey = ry * std::sin(t);
        x = cx + ex * cosPhi - ey * sinPhi;
        y = cy + ex * sinPhi + ey * cosPhi;
    }
    void tangent(double t, double& dx, double& dy) const {
        const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
        dx = ex * cosPhi - ey * sinPhi;
        dy = ex * sinPhi + ey * cosPhi;
    }
};

// Cubics through the ellipse from t0 over sweep, each spanning at most a quarter turn;
// the last one ends exactly at `end` when given, so joined figures stay closed.
void appendEllipseArc(PathSink& sink, const Ellipse& e, double t0, double sweep,
                      const PathPoint* end) {
    // The slack keeps a quarter or half turn given in floats from gaining a sliver.
    const int segments =
        std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / quarterTurn - 1e-3)));
    const double delta = sweep / segments;
    const double k = 4.0 / 3.0 * std::tan(delta / 4);
    double x0 = 0, y0 = 0, dx0 = 0, dy0 = 0;
    e.at(t0, x0, y0);
    e.tangent(t0, dx0, dy0);
    for (int i = 1; i <= segments; ++i) {
        const double t1 = t0 + delta * i;
        double x1 = 0, y1 = 0, dx1 = 0, dy1 = 0;
        e.at(t1, x1, y1);
        e.tangent(t1, dx1, dy1);
        PathPoint to{static_cast<float>(x1), static_cast<float>(y1)};
        if (i == segments && end != nullptr) {
            to = *end;
        }
        sink.cubicTo({static_cast<float>(x0 + k * dx0), static_cast<float>(y0 + k * dy0)},
                     {static_cast<float>(x1 - k * dx1), static_cast<float>(y1 - k * dy1)}, to);
        x0 = x1, y0 = y1, dx0 = dx1, dy0 = dy1;
    }
}

double angleBetween(double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

}  // namespace

std::span<const IconRow, iconTableSize> iconTable() {
    return table;
}

const IconRow* iconRow(Icon icon) {
    const auto index = static_cast<std::size_t>(icon);
    return index < table.size() ? &table[index] : nullptr;
}

void readIconPath(const char* path, PathSink& sink) {
    if (path != nullptr) {
        PathReader(path, sink).read();
    }
}

void appendArc(PathSink& sink, PathPoint from, float rx, float ry, float rotationDeg, bool largeArc,
               bool sweep, PathPoint to) {
    if (from.x == to.x && from.y == to.y) {
        return;
    }
    double radiusX = std::abs(static_cast<double>(rx));
    double radiusY = std::abs(static_cast<double>(ry));
    const double phi = static_cast<double>(rotationDeg) * std::numbers::pi / 180;
    const bool usable = std::isfinite(radiusX) && std::isfinite(radiusY) && std::isfinite(phi) &&
                        std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) &&
                        std::isfinite(to.y);
    if (!usable || radiusX == 0 || radiusY == 0) {
        sink.lineTo(to);
        return;
    }
    // The centre parameterisation of the SVG arc: the end points in the ellipse's own
    // axes, radii grown until they can join the points, then the centre and the angles.
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double hx = (static_cast<double>(from.x) - to.x) / 2;
    const double hy = (static_cast<double>(from.y) - to.y) / 2;
    const double x1 = cosPhi * hx + sinPhi * hy;
    const double y1 = -sinPhi * hx + cosPhi * hy;
    const double lambda = (x1 * x1) / (radiusX * radiusX) + (y1 * y1) / (radiusY * radiusY);
    if (lambda > 1) {
        radiusX *= std::sqrt(lambda);
        radiusY *= std::sqrt(lambda);
    }
    const double rx2 = radiusX * radiusX, ry2 = radiusY * radiusY;
    const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    const double numerator = rx2 * ry2 - denominator;
    double scale = std::sqrt(std::max(0.0, numerator / denominator));
    if (largeArc == sweep) {
        scale = -scale;
    }
    const double cx1 = scale * radiusX * y1 / radiusY;
    const double cy1 = -scale * radiusY * x1 / radiusX;
    const Ellipse ellipse{cosPhi * cx1 - sinPhi * cy1 + (static_cast<double>(from.x) + to.x) / 2,
                          sinPhi * cx1 + cosPhi * cy1 + (static_cast<double>(from.y) + to.y) / 2,
                          radiusX,
                          radiusY,
                          cosPhi,
                          sinPhi};
    const double ux = (x1 - cx1) / radiusX, uy = (y1 - cy1) / radiusY;
    const double vx = (-x1 - cx1) / radiusX, vy = (-y1 - cy1) / radiusY;
    const double start = angleBetween(1, 0, ux, uy);
    double delta = angleBetween(ux, uy, vx, vy);
    if (!sweep && delta > 0) {
        delta -= 2 * std::numbers::pi;
    } else if (sweep && delta < 0) {
        delta += 2 * std::numbers::pi;
    }
    appendEllipseArc(sink, ellipse, start, delta, &to);
}

void appendCircularArc(PathSink& sink, PathPoint centre, float radius, float startRad,
                       float sweepRad) {
    if (!std::isfinite(radius) || !std::isfinite(startRad) || !std::isfinite(sweepRad) ||
        radius == 0 || sweepRad == 0) {
        return;
    }
    // More than a full turn only draws over itself.
    const double sweep =
        std::clamp(static_cast<double>(sweepRad), -2 * std::numbers::pi, 2 * std::numbers::pi);
    const Ellipse circle{centre.x, centre.y, radius, radius, 1, 0};
    appendEllipseArc(sink, circle, startRad, sweep, nullptr);
}

PathPoint circlePoint(PathPoint centre, float radius, float angleRad) {
    return {centre.x + std::cos(angleRad) * radius, centre.y + std::sin(angleRad) * radius};
}

}  // namespace orvanta::ui
