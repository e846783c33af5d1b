/*
 * Computes window geometry without calling the system: the default position, the saved placement
 * and the part of the frame under a point. encodePlacement and decodePlacement mirror each other
 * over a fixed byte layout, and scaledPlacement carries a decoded record over to another DPI. A
 * record that cannot be used yields an empty optional. Placements are in pixels, hit tests in
 * DIPs.
 */
#include "client/app/window_frame.h"

#include <algorithm>
#include <limits>

namespace orvanta::app {
namespace {

// Writes the lowest byte first by shifting, so the record does not depend on the machine's byte
// order: 0x0102 becomes 02 01 00 00.
void putU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t getU32(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    }
    return value;
}

// Window coordinates can be negative, left of or above the primary monitor; -8 is stored as
// 0xFFFFFFF8 and comes back as -8.
std::int32_t getI32(const std::uint8_t* in) {
    return static_cast<std::int32_t>(getU32(in));
}

// An edge length scaled from `fromDpi` to `toDpi` (truncated), or nothing when it is
// negative or does not fit a window coordinate: a damaged record must not wrap. Exact
// integer arithmetic, so two thirds of 900 is 600, not 599.
std::optional<std::int32_t> scaledLength(std::int64_t length, std::uint32_t toDpi,
                                         std::uint32_t fromDpi) {
    if (length < 0) {
        return std::nullopt;
    }
    // length < 2^32 and toDpi < 2^32: the product fits 64 bits.
    const std::uint64_t scaled = static_cast<std::uint64_t>(length) * toDpi / fromDpi;
    if (scaled > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(scaled);
}

}  // namespace

// Adding a half before truncating rounds non-negative lengths to the nearest pixel: 5 DIPs at 144
// DPI are 7.5 and become 8.
std::int32_t px(float dips, std::uint32_t dpi) {
    return static_cast<std::int32_t>(dips * static_cast<float>(dpi) / 96.0f + 0.5f);
}

PixelRect defaultWindowRect(const PixelRect& workArea, std::uint32_t dpi) {
    const std::int32_t workWidth = workArea.right - workArea.left;
    const std::int32_t workHeight = workArea.bottom - workArea.top;
    const std::int32_t width = px(defaultWindowWidth, dpi);
    // At least 32 DIPs of the work area's height stay free, half of them above the window once it
    // is centred: 720 pixels at 96 DPI allow 688.
    const std::int32_t height = std::min(workHeight - px(32, dpi), px(defaultWindowHeight, dpi));
    const std::int32_t left = workArea.left + (workWidth - width) / 2;
    const std::int32_t top = workArea.top + (workHeight - height) / 2;
    return {left, top, left + width, top + height};
}

// The offsets and the leading 1 must agree with decodePlacement, which refuses anything else.
std::array<std::uint8_t, placementRecordBytes> encodePlacement(
    const WindowPlacementRecord& record) {
    std::array<std::uint8_t, placementRecordBytes> bytes{};
    putU32(&bytes[0], 1);
    putU32(&bytes[4], static_cast<std::uint32_t>(record.normal.left));
    putU32(&bytes[8], static_cast<std::uint32_t>(record.normal.top));
    putU32(&bytes[12], static_cast<std::uint32_t>(record.normal.right));
    putU32(&bytes[16], static_cast<std::uint32_t>(record.normal.bottom));
    putU32(&bytes[20], record.maximized ? 1 : 0);
    putU32(&bytes[24], record.dpi);
    return bytes;
}

std::optional<WindowPlacementRecord> decodePlacement(const std::uint8_t* bytes, std::size_t size) {
    // The order matters: nothing is read until the pointer and the exact size have been checked.
    if (bytes == nullptr || size != placementRecordBytes || getU32(&bytes[0]) != 1) {
        return std::nullopt;
    }
    WindowPlacementRecord record;
    record.normal = {getI32(&bytes[4]), getI32(&bytes[8]), getI32(&bytes[12]), getI32(&bytes[16])};
    record.maximized = getU32(&bytes[20]) != 0;
    record.dpi = getU32(&bytes[24]);
    // The stored DPI is the divisor in scaledLength, so zero must not get through.
    if (record.dpi == 0) {
        return std::nullopt;
    }
    return record;
}

// Scales the size but keeps the top left corner: 400 wide at 96 DPI becomes 600 at 144. Edges are
// subtracted and added in 64 bits, as a damaged record could overflow 32.
std::optional<PixelRect> scaledPlacement(const WindowPlacementRecord& record, std::uint32_t dpi) {
    const PixelRect& normal = record.normal;
    const auto width = scaledLength(std::int64_t{normal.right} - normal.left, dpi, record.dpi);
    const auto height = scaledLength(std::int64_t{normal.bottom} - normal.top, dpi, record.dpi);
    if (!width || !height || *width < px(minWindowWidth, dpi) ||
        *height < px(minWindowHeight, dpi)) {
        return std::nullopt;
    }
    const std::int64_t right = std::int64_t{normal.left} + *width;
    const std::int64_t bottom = std::int64_t{normal.top} + *height;
    if (right > std::numeric_limits<std::int32_t>::max() ||
        bottom > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return PixelRect{normal.left, normal.top, static_cast<std::int32_t>(right),
                     static_cast<std::int32_t>(bottom)};
}

namespace {

// The resize border under (x, y) of a restored window, or client when there is none.
FrameHit resizeBorder(float x, float y, float width, float height) {
    const bool left = x < 6, right = x >= width - 6, top = y < 4, bottom = y >= height - 6;
    // The corners reach 16 DIPs along each edge.
    const bool nearLeft = x < 16, nearRight = x >= width - 16;
    const bool nearTop = y < 16, nearBottom = y >= height - 16;
    // Corners are tested before edges, which would otherwise claim them: (10, 2) is topLeft, not
    // top.
    if ((nearLeft && top) || (left && nearTop)) {
        return FrameHit::topLeft;
    }
    if ((top && nearRight) || (nearTop && right)) {
        return FrameHit::topRight;
    }
    if ((nearLeft && bottom) || (left && nearBottom)) {
        return FrameHit::bottomLeft;
    }
    if ((right && nearBottom) || (bottom && nearRight)) {
        return FrameHit::bottomRight;
    }
    if (left) {
        return FrameHit::left;
    }
    if (right) {
        return FrameHit::right;
    }
    if (top) {
        return FrameHit::top;
    }
    if (bottom) {
        return FrameHit::bottom;
    }
    return FrameHit::client;
}

}  // namespace

FrameHit frameHitTest(float x, float y, float width, float height, bool maximized,
                      bool rightToLeft) {
    // A maximized window has no resize border, so its top rows belong to the caption.
    if (!maximized) {
        const FrameHit border = resizeBorder(x, y, width, height);
        if (border != FrameHit::client) {
            return border;
        }
    }
    // Distance from the side where the title bar begins. Right to left, x 390 of 400 gives 10, and
    // the buttons, which count as client, lie on the left.
    const float leading = rightToLeft ? width - x : x;
    if (y >= 0 && y < titleBarHeight && leading < width - titleBarButtonsWidth) {
        return FrameHit::caption;
    }
    return FrameHit::client;
}

}  // namespace orvanta::app
