#pragma once
// The stand-in for the platform's 2D drawing, as the surface's command
// painters and its CPU redraw call it: a bitmap context over the caller's
// premultiplied R, G, B, A pixels, its graphics state (transform, clip,
// colours, stroke style, global alpha, shadow, compositing, image
// interpolation) saved and restored as a stack, paths in user coordinates,
// fill (non-zero winding), stroke, clip, an axial gradient without
// extension, and images drawn from a source rectangle into a destination
// rectangle. cairo rasterises; the shadow's blur is our own.
//
// Coordinates: user space is surface points with the origin at the top-left
// and y downward; the context maps it to device pixels by the device scale
// it was opened with, and `concat` adds transforms on top, as a flipped
// bitmap context set up by the platform would.
//
// Byte order: cairo keeps native-endian B, G, R, A words; on the
// little-endian machines we build for, its word for (r, g, b) is the bytes
// (b, g, r, a). Colours and gradient stops are handed to cairo with red and
// blue exchanged, and image sources are wrapped as they are, so cairo writes
// straight into the caller's R, G, B, A bytes and no pixel is ever copied or
// swizzled. Every cairo operation treats the four channels alike, so the
// exchange is exact. Each component goes to cairo as the nearest byte level
// k / 255, so an opaque colour c fills with the bytes round(c × 255).
//
// Hostile values: a non-finite number answers false and changes nothing; a
// point that lands farther than kMaxDeviceCoordinate from the origin after
// the transform answers false and draws nothing; a transform that
// collapses the plane draws nothing and answers true, as the platform would.
//
// Threads: a Context and a Path belong to one thread at a time; contexts
// share no state (each has its own cairo surface and cairo context), so
// workers may each draw into their own bitmap at the same time.
#include <cstddef>
#include <cstdint>
#include <span>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace vorlin::standin::draw2d {

struct Point {
  double x = 0, y = 0;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
[[nodiscard]] Point apply(const Affine& m, Point p) noexcept;
// `first`, then `then`.
[[nodiscard]] Affine compose(const Affine& first, const Affine& then) noexcept;

// A device-RGB colour: fractions 0 to 1, alpha not premultiplied.
struct Color {
  double r = 0, g = 0, b = 0, a = 1;
};

// The farthest a device coordinate may lie from the origin: far beyond any
// surface, and well inside cairo's 24.8 fixed-point range.
inline constexpr double kMaxDeviceCoordinate = 2097152.0;
// The longest path, in elements.
inline constexpr size_t kMaxPathElements = size_t{1} << 16;
inline constexpr uint32_t kMaxGradientStops = 16;
// The largest bitmap or image side, cairo's own limit.
inline constexpr uint32_t kMaxSide = 32767;
// The deepest save stack.
inline constexpr uint32_t kMaxSaveDepth = 64;

enum class Verb : uint8_t { move, line, cubic, close };

// move and line: points[0]; cubic: control 1, control 2, end; close: none.
struct Element {
  Verb verb = Verb::move;
  Point points[3];
};

// A path in user coordinates, kept apart from any context (the platform's
// bezier path object) and transformed by the context's transform when it is
// filled, stroked or added to the clip.
class Path {
 public:
  Path() = default;
  ~Path();
  Path(Path&& o) noexcept;
  Path& operator=(Path&& o) noexcept;
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  // Each answers false and leaves the path unchanged for a non-finite
  // coordinate, a line, curve or close without a current point, more than
  // kMaxPathElements elements, or no memory.
  [[nodiscard]] bool moveTo(Point p) noexcept;
  [[nodiscard]] bool lineTo(Point p) noexcept;
  [[nodiscard]] bool curveTo(Point c1, Point c2, Point end) noexcept;
  // Closes the subpath; the current point goes back to its start.
  [[nodiscard]] bool close() noexcept;
  // A closed subpath (x, y) → (x + w, y) → (x + w, y + h) → (x, y + h); a
  // negative size runs the other way, a zero one encloses nothing.
  [[nodiscard]] bool addRect(Rect r) noexcept;
  // Appends `other`'s elements; its current point becomes this path's.
  [[nodiscard]] bool addPath(const Path& other) noexcept;
  void clear() noexcept;

  [[nodiscard]] std::span<const Element> elements() const noexcept { return {elements_, count_}; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  [[nodiscard]] bool currentPoint(Point& out) const noexcept;

  // This path with every point mapped by `m` into `out` (read-back for
  // tests); false for a non-finite result or no memory.
  [[nodiscard]] bool transformed(const Affine& m, Path& out) const noexcept;

 private:
  [[nodiscard]] bool push(const Element& e) noexcept;

  Element* elements_ = nullptr;
  size_t count_ = 0, capacity_ = 0;
  Point current_, start_;
  bool hasCurrent_ = false;
};

enum class LineCap : uint8_t { butt, round, square };
enum class LineJoin : uint8_t { miter, round, bevel };
// sourceOver blends; copy replaces every byte the shape covers, alpha
// included (the redraw's clearing).
enum class Compositing : uint8_t { sourceOver, copy };
// nearest takes the source pixel under each destination pixel's centre;
// high filters (bilinear when enlarging, averaging when shrinking).
enum class Interpolation : uint8_t { nearest, high };
enum class AlphaMode : uint8_t { straight, premultiplied };

// An axial gradient's stops, drawn from `start` to `end` with nothing before
// the start or after the end. Offsets are fractions 0 to 1, drawn in offset
// order (equal offsets keep theirs); the first colour reaches back to the
// start and the last on to the end. The gradient is kept as it was given
// for read-back.
struct GradientStop {
  double offset = 0;
  Color color;
};
struct Gradient {
  Point start, end;
  uint32_t count = 0;
  GradientStop stops[kMaxGradientStops];
};

// The shadow every fill, stroke and image draw casts while it is set. Offset
// and blur are in surface points, y downward, scaled by the device scale but
// not by the transform (they are handed over as they are). The blur is a
// Gaussian with standard deviation blur / 2 device pixels after scaling
// (capped at kMaxShadowSigma). The shadow follows the shape of what is
// drawn (its coverage, and an image's own alpha), not the alpha of its
// paint: a shape filled at alpha 0.01 casts a full shadow. Its colour's
// alpha is multiplied by the global alpha. It is clipped like the drawing.
struct Shadow {
  Point offset;
  double blur = 0;
  Color color{0, 0, 0, 0};
};
inline constexpr double kMaxShadowSigma = 100.0;

// An image to draw: width × height pixels of R, G, B, A bytes, `rowBytes`
// apart, straight or premultiplied alpha. Straight pixels are premultiplied
// into a copy for the draw; premultiplied ones are read in place.
struct ImageSource {
  std::span<const uint8_t> bytes;
  uint32_t width = 0, height = 0;
  uint64_t rowBytes = 0;
  AlphaMode alpha = AlphaMode::premultiplied;
};

// The graphics state that save and restore keep.
struct GraphicsState {
  Affine transform;  // user space → device pixels, the device scale included
  Color fill, stroke;
  double lineWidth = 1, miterLimit = 10;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  double alpha = 1;
  bool hasShadow = false;
  Shadow shadow;
  Compositing compositing = Compositing::sourceOver;
  Interpolation interpolation = Interpolation::high;
};

class Context {
 public:
  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Opens a context over `pixels`: width × height premultiplied R, G, B, A
  // pixels, `rowBytes` apart (a multiple of 4, at least 4 × width), the
  // buffer 4-byte aligned and holding the last row whole, sides 1 to
  // kMaxSide, scale finite in (0, 1024]. The pixels are drawn over, never
  // cleared. False (nothing opened) otherwise or when cairo fails; a
  // context already open is closed first.
  [[nodiscard]] bool open(std::span<uint8_t> pixels, uint32_t width, uint32_t height, uint64_t rowBytes,
                          double scale) noexcept;
  void close() noexcept;
  [[nodiscard]] bool isOpen() const noexcept { return cr_ != nullptr; }

  // The graphics state. save answers false past kMaxSaveDepth, restore
  // without a matching save; both change nothing then.
  [[nodiscard]] bool save() noexcept;
  [[nodiscard]] bool restore() noexcept;
  [[nodiscard]] uint32_t saveDepth() const noexcept { return depth_; }
  [[nodiscard]] const GraphicsState& state() const noexcept { return states_[depth_]; }

  // Concatenates `m` before the current transform (m applies first).
  [[nodiscard]] bool concat(const Affine& m) noexcept;
  // Colour components are clamped to 0..1; NaN answers false.
  [[nodiscard]] bool setFillColor(Color c) noexcept;
  [[nodiscard]] bool setStrokeColor(Color c) noexcept;
  // Width in user units, at least 0 (0 strokes nothing); miter limit at least 0.
  [[nodiscard]] bool setLineWidth(double width) noexcept;
  void setLineCap(LineCap cap) noexcept;
  void setLineJoin(LineJoin join) noexcept;
  [[nodiscard]] bool setMiterLimit(double limit) noexcept;
  // Multiplies everything drawn; clamped to 0..1.
  [[nodiscard]] bool setAlpha(double alpha) noexcept;
  // Offsets and blur beyond kMaxDeviceCoordinate, or non-finite, answer
  // false; a negative blur counts as 0.
  [[nodiscard]] bool setShadow(const Shadow& shadow) noexcept;
  void clearShadow() noexcept;
  void setCompositing(Compositing c) noexcept;
  void setInterpolation(Interpolation i) noexcept;

  // Intersects the clip with a rectangle or a path (non-zero winding) in
  // user space. A clip that cannot be honoured (non-finite, or too far out)
  // answers false and leaves the clip empty, so that nothing meant to be
  // clipped leaks out.
  [[nodiscard]] bool clipToRect(Rect r) noexcept;
  [[nodiscard]] bool clipToPath(const Path& path) noexcept;
  // The clip's bounding box in device pixels (empty when nothing can draw).
  [[nodiscard]] Rect clipBoundingBox() noexcept;

  // Fill with the fill colour (non-zero winding), stroke with the stroke
  // colour and style; fillRect fills one rectangle.
  [[nodiscard]] bool fill(const Path& path) noexcept;
  [[nodiscard]] bool stroke(const Path& path) noexcept;
  [[nodiscard]] bool fillRect(Rect r) noexcept;
  // Paints the clip's area with the gradient (cast no shadow). 1 to
  // kMaxGradientStops stops, every number finite; start equal to end draws
  // nothing.
  [[nodiscard]] bool drawLinearGradient(const Gradient& g) noexcept;
  // Draws `src` (image pixels, origin top-left, y downward, within the
  // image) of the image into `dst` (user space) with the state's
  // interpolation, at `fraction` × the global alpha. Sizes must be
  // positive.
  [[nodiscard]] bool drawImage(const ImageSource& image, Rect src, Rect dst, double fraction) noexcept;

  // The path as it would be drawn now: every point mapped by the current
  // transform into device pixels (read-back for tests).
  [[nodiscard]] bool devicePath(const Path& path, Path& out) const noexcept;
  // The last gradient drawLinearGradient took, as given (count 0 before any).
  [[nodiscard]] const Gradient& lastGradient() const noexcept { return lastGradient_; }

  // The pixels, for work done on them directly (the backdrop blur): cairo's
  // pending drawing is finished first. Call pixelsChanged after writing.
  [[nodiscard]] std::span<uint8_t> pixels() noexcept;
  void pixelsChanged() noexcept;
  [[nodiscard]] uint32_t width() const noexcept { return width_; }
  [[nodiscard]] uint32_t height() const noexcept { return height_; }
  [[nodiscard]] uint64_t rowBytes() const noexcept { return rowBytes_; }
  [[nodiscard]] double scale() const noexcept { return scale_; }

 private:
  // `extents`: the device pixels the drawing may touch.
  template <class Draw>
  [[nodiscard]] bool withShadow(const Rect& extents, Draw&& draw) noexcept;
  [[nodiscard]] bool setPath(cairo_t* cr, const Path& path) const noexcept;
  [[nodiscard]] bool finish() noexcept;

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  uint8_t* pixels_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  uint64_t rowBytes_ = 0;
  double scale_ = 1;
  uint32_t depth_ = 0;
  // Set when cairo itself reports an error: nothing draws any more.
  bool broken_ = false;
  GraphicsState states_[kMaxSaveDepth + 1];
  Gradient lastGradient_;
};

// Blurs an 8-bit alpha mask in place with a Gaussian of standard deviation
// `sigma` pixels (kernel radius ceil(3·sigma), weights normalised, pixels
// beyond the edges counting as 0, each result rounded to nearest). Sigma
// below 0.05 leaves the mask as it is; false when sigma is not finite or
// above kMaxShadowSigma, the sizes are zero or do not fit, or memory runs out.
[[nodiscard]] bool gaussianBlurMask(std::span<uint8_t> mask, uint32_t width, uint32_t height, uint64_t rowBytes,
                                    double sigma) noexcept;

}  // namespace vorlin::standin::draw2d
