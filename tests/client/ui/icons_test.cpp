#include "client/ui/icons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace orvanta::ui {
namespace {

// Writes every sink call as a short token: "M x,y", "L x,y", "C x,y x,y x,y", "Z" for a
// closed end and "|" for an open one; numbers rounded to 3 decimals.
class RecordingSink : public PathSink {
public:
    void beginFigure(PathPoint start) override {
        add("M " + point(start));
        last = start;
    }
    void lineTo(PathPoint to) override {
        add("L " + point(to));
        last = to;
    }
    void cubicTo(PathPoint c1, PathPoint c2, PathPoint to) override {
        cubics.push_back({last, c1, c2, to});
        add("C " + point(c1) + " " + point(c2) + " " + point(to));
        last = to;
    }
    void endFigure(bool closed) override { add(closed ? "Z" : "|"); }

    struct Cubic {
        PathPoint from, c1, c2, to;
    };
    std::string text;
    std::vector<Cubic> cubics;

private:
    static std::string number(float v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(v));
        std::string s = buffer;
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') {
            s.pop_back();
        }
        return s == "-0" ? "0" : s;
    }
    static std::string point(PathPoint p) { return number(p.x) + "," + number(p.y); }
    void add(const std::string& token) { text += text.empty() ? token : " " + token; }

    PathPoint last{0, 0};
};

std::string read(const char* path) {
    RecordingSink sink;
    readIconPath(path, sink);
    return sink.text;
}

TEST(IconPathReader, FollowsTheGrammarWithItsOddRules) {
    struct Case {
        const char* path;
        const char* figures;
    };
    const std::vector<Case> cases = {
        // The stored forms.
        {"M9 18L15 12L9 6", "M 9,18 L 15,12 L 9,6 |"},
        {"M18 6L6 18M6 6L18 18", "M 18,6 L 6,18 | M 6,6 L 18,18 |"},
        {"M5 12H19M12 5V19", "M 5,12 L 19,12 | M 12,5 L 12,19 |"},
        {"M0 0.5H10", "M 0,0.5 L 10,0.5 |"},
        {"M7 17L17 7 M8 7H17V16", "M 7,17 L 17,7 | M 8,7 L 17,7 L 17,16 |"},
        {"M1 2C3 4 5 6 7 8Z", "M 1,2 C 3,4 5,6 7,8 Z"},
        // Separators: any number of spaces, commas and line feeds, none needed before a
        // sign or a point; a space after the letter is fine.
        {"M 1,,2\n\nL 3 , 4", "M 1,2 L 3,4 |"},
        {"M1-2L.5.5", "M 1,-2 L 0.5,0.5 |"},
        // Numbers as strtof reads them: exponent, leading point, leading plus.
        {"M1e1 +2.5E-1L-.5 .25", "M 10,0.25 L -0.5,0.25 |"},
        // Repeated coordinates repeat the command; after M they are lines.
        {"M1 1 2 2 3 3", "M 1,1 L 2,2 L 3,3 |"},
        {"M0 0L1 1 2 2H5 6V7 8", "M 0,0 L 1,1 L 2,2 L 5,2 L 6,2 L 6,7 L 6,8 |"},
        // Z closes and returns the current point to the figure's start; a segment after
        // it begins a new figure there; Z without a figure does nothing.
        {"M1 1L2 2ZL3 3", "M 1,1 L 2,2 Z M 1,1 L 3,3 |"},
        {"M1 1L2 2zH5", "M 1,1 L 2,2 Z M 1,1 L 5,1 |"},
        {"ZZM1 1Z", "M 1,1 Z"},
        // Numbers after Z, or before any command, are eaten one at a time.
        {"M1 1L2 2Z 7 8 L3 3", "M 1,1 L 2,2 Z M 1,1 L 3,3 |"},
        {"5 6 M1 1", "M 1,1 |"},
        // Unsupported letters (relative commands among them) eat one number per step.
        {"m1 2", ""},
        {"M1 1l5 5L2 2", "M 1,1 L 2,2 |"},
        {"M1 1Q1 2 3 4 5 6 7L9 9", "M 1,1 L 9,9 |"},
        {"M1 1 c1 2 3 4 5 6", "M 1,1 |"},
        // A segment before any M begins a figure at (0, 0).
        {"L3 4", "M 0,0 L 3,4 |"},
        // A character outside the grammar ends the path; e and E are no commands; tab
        // and carriage return are no separators.
        {"M1 1L2 2#L3 3", "M 1,1 L 2,2 |"},
        {"M1 1L2 2 e L3 3", "M 1,1 L 2,2 |"},
        {"M1 1\tL3 3", "M 1,1 |"},
        {"M1 1\r\nL3 3", "M 1,1 |"},
        {"M1 1L2 2\xc3\xa9L3 3", "M 1,1 L 2,2 |"},
        // A read that consumes nothing gives 0 and skips one character (here the tab, the
        // lone sign, the letter Z).
        {"M1\t2 3", "M 1,0 L 2,3 |"},
        {"M1 - 3 4", "M 1,0 L 3,4 |"},
        {"M1 2L3 Z", "M 1,2 L 3,0 |"},
        // A step cut short by the end of the string adds nothing.
        {"M1 2L3", "M 1,2 |"},
        {"M1", ""},
        {"M1 2C1 2 3", "M 1,2 |"},
        {"", ""},
        {"  \n,", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.path), c.figures) << '"' << c.path << '"';
    }
    RecordingSink sink;
    readIconPath(nullptr, sink);
    EXPECT_EQ(sink.text, "");
}

// Distance from `centre` of the cubic's points at several parameters.
std::vector<double> radiiAlong(const RecordingSink::Cubic& c, PathPoint centre) {
    std::vector<double> radii;
    for (double t = 0; t <= 1.0001; t += 0.125) {
        const double u = 1 - t;
        const double x = u * u * u * c.from.x + 3 * u * u * t * c.c1.x + 3 * u * t * t * c.c2.x +
                         t * t * t * c.to.x;
        const double y = u * u * u * c.from.y + 3 * u * u * t * c.c1.y + 3 * u * t * t * c.c2.y +
                         t * t * t * c.to.y;
        radii.push_back(std::hypot(x - centre.x, y - centre.y));
    }
    return radii;
}

TEST(IconPathReader, TurnsTwoHalfArcsIntoOneClosedCircle) {
    RecordingSink sink;
    readIconPath("M4 12A1.6 1.6 0 1 0 7.2 12A1.6 1.6 0 1 0 4 12Z", sink);
    ASSERT_EQ(sink.text.substr(0, 6), "M 4,12");
    EXPECT_EQ(sink.text.back(), 'Z');
    EXPECT_EQ(sink.text.find('M', 1), std::string::npos) << "one figure";
    ASSERT_EQ(sink.cubics.size(), 4u) << sink.text;
    EXPECT_FLOAT_EQ(sink.cubics[1].to.x, 7.2f);
    EXPECT_FLOAT_EQ(sink.cubics[3].to.x, 4);
    EXPECT_FLOAT_EQ(sink.cubics[3].to.y, 12);
    // Sweep 0 turns counter-clockwise on screen: from the left point through the bottom.
    EXPECT_GT(sink.cubics[0].to.y, 12);
    for (const auto& cubic : sink.cubics) {
        for (double r : radiiAlong(cubic, {5.6f, 12})) {
            EXPECT_NEAR(r, 1.6, 0.002);
        }
    }
}

TEST(IconArc, FollowsTheFlagsAndRadiiOfTheSvgArc) {
    struct Case {
        const char* name;
        float rx, ry;
        bool large, sweep;
        PathPoint to;
        std::size_t cubics;
        PathPoint centre;
        double radius;  // 0: no circle check
    };
    // From (0, 0); the centre of the circle drawn is checked through the curve's points.
    const std::vector<Case> cases = {
        {"small arc, clockwise", 10, 10, false, true, {10, 10}, 1, {0, 10}, 10},
        {"small arc, counter-clockwise", 10, 10, false, false, {10, 10}, 1, {10, 0}, 10},
        {"large arc, clockwise", 10, 10, true, true, {10, 10}, 3, {10, 0}, 10},
        {"radius too small grows to half the chord", 1, 1, false, true, {20, 0}, 2, {10, 0}, 10},
        {"zero radius is a line", 0, 5, false, true, {20, 0}, 0, {0, 0}, 0},
        {"end point equal to start adds nothing", 5, 5, true, true, {0, 0}, 0, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        appendArc(sink, {0, 0}, c.rx, c.ry, 0, c.large, c.sweep, c.to);
        EXPECT_EQ(sink.cubics.size(), c.cubics) << c.name << ": " << sink.text;
        if (c.rx == 0) {
            EXPECT_EQ(sink.text, "L 20,0") << c.name;
        }
        for (const auto& cubic : sink.cubics) {
            for (double r : radiiAlong(cubic, c.centre)) {
                EXPECT_NEAR(r, c.radius, 0.01) << c.name;
            }
        }
        if (!sink.cubics.empty()) {
            EXPECT_FLOAT_EQ(sink.cubics.back().to.x, c.to.x) << c.name;
            EXPECT_FLOAT_EQ(sink.cubics.back().to.y, c.to.y) << c.name;
        }
    }
}

TEST(IconArc, DrawsACircularArcClockwiseFromItsStartAngle) {
    const float pi = 3.1415927f;
    struct Case {
        float startRad, sweepRad;
        std::size_t cubics;
        PathPoint end;
    };
    const std::vector<Case> cases = {
        {-pi / 2, pi / 2, 1, {20, 10}},  // from the top to the right: clockwise
        {0, pi, 2, {0, 10}},             // half a turn through the bottom
        {0, -pi / 2, 1, {10, 0}},        // negative sweep turns counter-clockwise
        {0, 2 * pi, 4, {20, 10}},        // a full turn in quarters
        {0, 100 * pi, 4, {20, 10}},      // more than a turn is one turn
        {0, 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        RecordingSink sink;
        const PathPoint centre{10, 10};
        sink.beginFigure(circlePoint(centre, 10, c.startRad));
        appendCircularArc(sink, centre, 10, c.startRad, c.sweepRad);
        ASSERT_EQ(sink.cubics.size(), c.cubics) << c.startRad << " " << c.sweepRad;
        if (c.cubics == 0) {
            continue;
        }
        EXPECT_NEAR(sink.cubics.back().to.x, c.end.x, 1e-3);
        EXPECT_NEAR(sink.cubics.back().to.y, c.end.y, 1e-3);
        for (const auto& cubic : sink.cubics) {
            for (double r : radiiAlong(cubic, centre)) {
                EXPECT_NEAR(r, 10, 0.005);
            }
        }
    }
}

TEST(IconTable, HoldsEveryRowAsTheTableNamesIt) {
    const auto table = iconTable();
    ASSERT_EQ(table.size(), 44u);
    EXPECT_EQ(iconRow(Icon::SignalBars), nullptr);
    EXPECT_EQ(iconRow(static_cast<Icon>(200)), nullptr);
    EXPECT_EQ(iconRow(Icon::Logo), &table[43]);

    const std::set<Icon> filled = {Icon::Home, Icon::Bolt, Icon::More, Icon::Logo};
    const std::set<Icon> mirrored = {Icon::ChevronRight, Icon::ChevronLeft,    Icon::ListChecks,
                                     Icon::Message,      Icon::ListChecksThin, Icon::ExternalLink};
    struct Width {
        Icon icon;
        float strokeWidth;
    };
    const std::vector<Width> widths = {{Icon::PowerThin, 1},      {Icon::DownloadThin, 1},
                                       {Icon::ListChecksThin, 1}, {Icon::ShieldCheckThin, 1},
                                       {Icon::MinimizeLine, 1},   {Icon::Grid, 1.7f},
                                       {Icon::PlusMedium, 1.7f}};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto icon = static_cast<Icon>(i);
        const IconRow& row = table[i];
        EXPECT_EQ(row.filled, filled.count(icon) == 1) << i;
        EXPECT_EQ(row.mirrorRtl, mirrored.count(icon) == 1) << i;
        const float viewBox = icon == Icon::Logo ? 18 : icon == Icon::MinimizeLine ? 10 : 24;
        EXPECT_EQ(row.viewBox, viewBox) << i;
        if (!row.filled) {
            float width = 2;
            for (const auto& w : widths) {
                width = w.icon == icon ? w.strokeWidth : width;
            }
            EXPECT_EQ(row.strokeWidth, width) << i;
        }
        ASSERT_NE(row.path, nullptr) << i;
        // Every figure of a stored path starts with M: fewer figures than M letters means
        // the reader stopped early, more means a segment followed a Z.
        const std::string figures = read(row.path);
        const std::string path = row.path;
        EXPECT_NE(figures, "") << i;
        EXPECT_EQ(std::count(figures.begin(), figures.end(), 'M'),
                  std::count(path.begin(), path.end(), 'M'))
            << i << ": " << path;
    }

    // The thinner variants draw the same picture; every other row has its own.
    struct Shared {
        Icon variant, original;
    };
    const std::vector<Shared> shared = {{Icon::PowerThin, Icon::Power},
                                        {Icon::DownloadThin, Icon::Download},
                                        {Icon::ListChecksThin, Icon::ListChecks},
                                        {Icon::ShieldCheckThin, Icon::ShieldCheck},
                                        {Icon::PlusMedium, Icon::Plus}};
    for (const auto& s : shared) {
        EXPECT_EQ(iconRow(s.variant)->path, iconRow(s.original)->path);
    }
    std::set<std::string> distinct;
    for (const auto& row : table) {
        distinct.insert(row.path);
    }
    EXPECT_EQ(distinct.size(), 39u);
}

}  // namespace
}  // namespace orvanta::ui
