#pragma once
// The JSON GPU packet: one compact JSON text (no spaces, no line breaks)
// of a whole packet, keys in a fixed order, written straight into a byte
// sink. Every JSON packet is complete: no generation, no keys, no patch.
//
// Numbers are f32 values in the shortest decimal that reads back as the
// same value, never with an exponent; NaN is written nan (-nan with the
// sign bit) and the infinities inf and -inf, so a packet holding them is
// not JSON and the host refuses it. Integers are unsigned decimals; an
// absent optional integer is null.
//
// Every writer has two forms: into a ByteWriter (a fixed buffer, failing
// with WriteFailed at its end, what was written kept) and into a
// ByteCounter (the size the text needs). Both stop at the first failed
// write and return its error.
#include <cstdint>
#include <optional>

#include "vorlin/gpu/command.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::gpu {

// The packet object: frameIndex, timestampNs, surfaceWidth, surfaceHeight,
// scale, loadAction, requiresRender (not for skip), scissorBounds,
// commandCount, cacheActionCount, cachedResourceCommandCount,
// unsupportedCommandCount, representable, images, imageActions, commands.
[[nodiscard]] Status writeJson(const CanvasGpuPacket& packet, ByteWriter& w) noexcept;
[[nodiscard]] Status writeJson(const CanvasGpuPacket& packet, ByteCounter& w) noexcept;

// One command object. `plan` is the lines of a draw_text with layout
// options as the text engine laid them out; null (or above kMaxPlanLines
// lines) when the layout failed, which writes "lines":null.
[[nodiscard]] Status writeCanvasGpuCommandJson(const CanvasGpuCommand& command, const GpuTextPlan* plan,
                                               ByteWriter& w) noexcept;
[[nodiscard]] Status writeCanvasGpuCommandJson(const CanvasGpuCommand& command, const GpuTextPlan* plan,
                                               ByteCounter& w) noexcept;

// [x,y].
[[nodiscard]] Status writePointJson(GpuPoint p, ByteWriter& w) noexcept;
[[nodiscard]] Status writePointJson(GpuPoint p, ByteCounter& w) noexcept;

// An integer, or null when absent.
[[nodiscard]] Status writeOptionalObjectIdJson(std::optional<uint64_t> id, ByteWriter& w) noexcept;
[[nodiscard]] Status writeOptionalObjectIdJson(std::optional<uint64_t> id, ByteCounter& w) noexcept;

// A number as above.
[[nodiscard]] Status writeNumberJson(float v, ByteWriter& w) noexcept;
[[nodiscard]] Status writeNumberJson(float v, ByteCounter& w) noexcept;

// [a,b,c,d]: a rect, colour or radii.
[[nodiscard]] Status printFourNumbersJson(float a, float b, float c, float d, ByteWriter& w) noexcept;
[[nodiscard]] Status printFourNumbersJson(float a, float b, float c, float d, ByteCounter& w) noexcept;

// ,"width":<number>} — the end of a stroke_rect or line shape.
[[nodiscard]] Status printWidthCloseJson(float width, ByteWriter& w) noexcept;
[[nodiscard]] Status printWidthCloseJson(float width, ByteCounter& w) noexcept;

}  // namespace vorlin::gpu
