#pragma once

// The portable rules of the client's borderless main window: DIP and pixel sizes, the
// default and minimum size, the placement record kept in the registry value "Window",
// and the hit test of the custom frame. The window procedure applies them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvanta::app {

// A rectangle in pixels, edges as Windows' RECT.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

inline constexpr float defaultWindowWidth = 400;    // DIPs
inline constexpr float defaultWindowHeight = 680;   // DIPs
inline constexpr float minWindowWidth = 384;        // DIPs, restored size
inline constexpr float minWindowHeight = 560;       // DIPs
inline constexpr float titleBarHeight = 40;         // DIPs
inline constexpr float titleBarButtonsWidth = 138;  // DIPs at the trailing end

// Pixels from DIPs at `dpi`: rounded to nearest, halves away from zero for the sizes
// used here (all positive).
std::int32_t px(float dips, std::uint32_t dpi);

// The centred default window in `workArea`: 400 DIPs wide, 680 high but never more
// than the work area's height less 32 DIPs.
PixelRect defaultWindowRect(const PixelRect& workArea, std::uint32_t dpi);

// The 28-byte little-endian record: version 1, the restored rectangle in work-area
// coordinates, the maximized flag, the dpi it was written at.
struct WindowPlacementRecord {
    PixelRect normal;
    bool maximized = false;
    std::uint32_t dpi = 96;
};
inline constexpr std::size_t placementRecordBytes = 28;

std::array<std::uint8_t, placementRecordBytes> encodePlacement(const WindowPlacementRecord& record);

// Nothing unless exactly 28 bytes of version 1 with a non-zero dpi.
std::optional<WindowPlacementRecord> decodePlacement(const std::uint8_t* bytes, std::size_t size);

// The record's restored rectangle scaled to `dpi` (left and top kept), or nothing when
// it comes out smaller than the minimum window size there. Whether a monitor shows it
// is the caller's question.
std::optional<PixelRect> scaledPlacement(const WindowPlacementRecord& record, std::uint32_t dpi);

enum class FrameHit {
    client,
    caption,
    left,
    right,
    top,
    bottom,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
};

// What the point (x, y) of the client area (DIPs, width x height) is: the resize
// borders unless maximized, the title bar except its trailing 138 DIPs (the buttons),
// or client area. In a right-to-left layout the buttons stand at the left.
FrameHit frameHitTest(float x, float y, float width, float height, bool maximized,
                      bool rightToLeft);

}  // namespace orvanta::app
