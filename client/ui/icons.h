#pragma once

// The client's vector icons: the table of built-in pictograms and the reader of their
// path strings.
//
// Each icon is one path string in a small absolute subset of the SVG path syntax, drawn
// scaled into a rectangle, filled or stroked. The reader is portable: it turns a string
// into calls on a PathSink, which the renderer backs with a Direct2D geometry sink and
// the tests with a recorder. Arcs reach the sink as cubic Béziers (Direct2D's own arc
// segments are not usable everywhere), and the renderer can use the same helpers for
// its own arcs.
//
// Everything here is free of state and safe to call from any thread.
//
// Path syntax read by readIconPath (coordinates absolute, in view-box units):
// - Separators are space, comma and line feed, anywhere between tokens, any number of
//   times. Tab and carriage return are not separators.
// - A command is any ASCII letter except e and E (those belong to numbers):
//     M x y                     begin a figure at (x, y), ending an open one as open;
//                               further pairs without a new letter are lines (as L)
//     L x y                     line to (x, y)
//     H x / V y                 line to x at the current y / to y at the current x
//     C x1 y1 x2 y2 x y         cubic Bézier
//     A rx ry rot large sweep x y   elliptical arc as SVG draws it (rotation in degrees,
//                               large arc when large != 0, clockwise when sweep != 0)
//     Z, z                      close the open figure, if any
//   Any other letter (the relative commands m l h v c a among them) is read but not
//   supported: while it is the current command, each step eats one number. Numbers
//   after Z or z, and numbers before the first command, are eaten the same way.
// - A number is what strtof reads (sign, digits, decimal point, exponent) and starts
//   with a digit, '+', '-' or '.'. A read that consumes nothing gives 0 and skips one
//   character.
// - Each number met where a command could start begins one more step of the current
//   command, which then reads all its numbers. A step cut short by the end of the string
//   adds nothing.
// - A character that is neither a separator, a letter nor the start of a number ends
//   the path; so does the end of the string. An open figure is then ended open.
// - The current point is the end of the last segment (after Z, the figure's start) and
//   feeds H and V. A segment met while no figure is open begins one at the current
//   point (0, 0 before any), so the sink always gets whole figures.

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvanta::ui {

// The built-in icons; values 0..43 index the icon table. SignalBars has no row: the
// widgets draw the signal glyph for it instead of an icon.
enum class Icon : std::uint8_t {
    Power = 0,
    PowerThin = 1,
    Headset = 2,
    Home = 3,
    Gear = 4,
    QrCode = 5,
    Clipboard = 6,
    Pencil = 7,
    ChevronRight = 8,
    ChevronLeft = 9,
    ChevronDown = 10,
    ChevronUp = 11,
    Check = 12,
    Close = 13,
    Refresh = 14,
    Trash = 15,
    Bolt = 16,
    Globe = 17,
    Help = 18,
    Route = 19,
    ShieldCheck = 20,
    Download = 21,
    ListChecks = 22,
    Plus = 23,
    Warning = 24,
    Message = 25,
    Contrast = 26,
    Info = 27,
    Flashlight = 28,
    Search = 29,
    More = 30,
    Gauge = 31,
    Infinity = 32,
    Grid = 33,
    DownloadThin = 34,
    ListChecksThin = 35,
    ShieldCheckThin = 36,
    PlusMedium = 37,
    ArrowDown = 38,
    ArrowUp = 39,
    ExternalLink = 40,
    MinimizeLine = 41,
    Image = 42,
    Logo = 43,
    SignalBars = 44,
};

// Number of rows in the icon table (every Icon but SignalBars).
inline constexpr std::size_t iconTableSize = 44;

// One row of the icon table.
struct IconRow {
    bool filled;        // the path is filled; otherwise it is stroked
    bool mirrorRtl;     // flipped horizontally in a right-to-left layout
    float strokeWidth;  // in view-box units; stroked icons only
    float viewBox;      // side of the square coordinate space of the path
    const char* path;   // zero-terminated, in the syntax above
};

// The whole table, indexed by Icon value. Several rows share one path string.
std::span<const IconRow, iconTableSize> iconTable();

// The row of `icon`; null for SignalBars and for any value outside the table, so callers
// check before they index anything by an icon.
const IconRow* iconRow(Icon icon);

// A point of a path, in the coordinates of its caller (view-box units for icons).
struct PathPoint {
    float x;
    float y;
};

// Receives the figures of a path. Every figure is beginFigure, any number of segments,
// then endFigure; figures never nest, and the reader ends every figure it began.
class PathSink {
public:
    virtual void beginFigure(PathPoint start) = 0;
    virtual void lineTo(PathPoint to) = 0;
    virtual void cubicTo(PathPoint control1, PathPoint control2, PathPoint to) = 0;
    // closed: the figure is joined back to its start (Z); otherwise it is left open.
    virtual void endFigure(bool closed) = 0;

protected:
    ~PathSink() = default;
};

// Reads a zero-terminated path string with the syntax above into `sink`. Never fails:
// a malformed string yields the figures read up to where reading stopped. Null reads
// as an empty path.
void readIconPath(const char* path, PathSink& sink);

// Appends the elliptical arc from `from` to `to` as SVG's A command draws it: radii too
// small to join the points are scaled up; a zero radius gives a straight line; equal end
// points give nothing. Emits lineTo or cubicTo only: the caller's figure is open and its
// current point is `from`. Each cubic spans at most a quarter turn.
void appendArc(PathSink& sink, PathPoint from, float rx, float ry, float rotationDeg, bool largeArc,
               bool sweep, PathPoint to);

// Appends the circular arc of `centre` and `radius` from angle `startRad` through
// `sweepRad` (positive is clockwise on a y-down screen; 0 points right) as cubicTo calls,
// each at most a quarter turn; a zero sweep or radius appends nothing. The caller's figure
// is open at the arc's start point, which circlePoint gives.
void appendCircularArc(PathSink& sink, PathPoint centre, float radius, float startRad,
                       float sweepRad);

// The point of the circle of `centre` and `radius` at angle `angleRad`.
PathPoint circlePoint(PathPoint centre, float radius, float angleRad);

}  // namespace orvanta::ui
