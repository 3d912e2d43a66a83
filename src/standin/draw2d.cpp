/*
 * Draws paths, gradients and images through cairo straight into the caller's pixel bytes. Colours
 * go to cairo with red and blue exchanged, so its B, G, R, A words come out as R, G, B, A in
 * memory. The graphics state, transform included, lives in a stack of our own and is handed to
 * cairo for each drawing, while the clip lives in cairo's stack; save and restore move both
 * together. Fills, strokes and images pass through withShadow, which may run the drawing twice. A
 * cairo error marks the context broken until it is opened again.
 */
#include "standin/draw2d.hpp"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>

namespace vorlin::standin::draw2d {

// The red-blue exchange that lets cairo write R, G, B, A bytes holds only
// where its native words are little-endian.
static_assert(std::endian::native == std::endian::little, "cairo's ARGB32 words must be B, G, R, A in memory");

namespace {

[[nodiscard]] bool finite(double v) noexcept { return std::isfinite(v); }
[[nodiscard]] bool finite(Point p) noexcept { return finite(p.x) && finite(p.y); }
[[nodiscard]] bool finite(const Rect& r) noexcept {
  return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height);
}
[[nodiscard]] bool finite(const Affine& m) noexcept {
  return finite(m.a) && finite(m.b) && finite(m.c) && finite(m.d) && finite(m.tx) && finite(m.ty);
}
[[nodiscard]] bool finite(const Color& c) noexcept { return finite(c.r) && finite(c.g) && finite(c.b) && finite(c.a); }
// NaN fails both comparisons and comes out unchanged, so callers have to refuse it beforehand, as
// the setters do.
[[nodiscard]] double clamp01(double v) noexcept { return v < 0 ? 0 : (v > 1 ? 1 : v); }
[[nodiscard]] Color clamped(Color c) noexcept { return {clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)}; }

[[nodiscard]] bool withinDevice(Point p) noexcept {
  return std::fabs(p.x) <= kMaxDeviceCoordinate && std::fabs(p.y) <= kMaxDeviceCoordinate;
}

// A transform that collapses the plane (or nearly: cairo needs a finite
// inverse) draws nothing.
[[nodiscard]] bool drawable(const Affine& m) noexcept {
  if (!finite(m)) return false;
  for (double v : {m.a, m.b, m.c, m.d}) {
    if (std::fabs(v) > kMaxDeviceCoordinate) return false;
  }
  // The determinant is the factor by which areas grow. A scale of 1e-7 on both axes gives 1e-14
  // and counts as collapsed, though neither factor is zero.
  const double det = m.a * m.d - m.b * m.c;
  return std::isfinite(det) && std::fabs(det) >= 1e-12;
}

// How far the transform stretches a user unit at most.
[[nodiscard]] double stretch(const Affine& m) noexcept {
  return std::max(std::sqrt(m.a * m.a + m.b * m.b), std::sqrt(m.c * m.c + m.d * m.d));
}

[[nodiscard]] cairo_matrix_t toCairo(const Affine& m) noexcept {
  cairo_matrix_t out;
  // cairo takes xx, yx, xy, yy, x0, y0, which is the order a, b, c, d, tx, ty under the formula in
  // apply.
  cairo_matrix_init(&out, m.a, m.b, m.c, m.d, m.tx, m.ty);
  return out;
}

// A component as the nearest of the 256 byte values, k / 255. cairo turns
// a component into 16 bits (c · 65535, rounded) and keeps the high byte,
// which for most fractions is not the nearest byte (0.95 would store 243,
// not round(242.25)); k / 255 comes out exactly k, as a colour of the
// platform's bitmap context does.
[[nodiscard]] double toByteLevel(double c) noexcept { return std::round(clamp01(c) * 255) / 255; }

// Red and blue exchanged: see the header.
void setSourceColor(cairo_t* cr, Color c, double alpha) noexcept {
  // The two alphas are multiplied before the rounding, so the result is rounded once: 0.5 · 0.5 =
  // 0.25 becomes 64 / 255.
  cairo_set_source_rgba(cr, toByteLevel(c.b), toByteLevel(c.g), toByteLevel(c.r), toByteLevel(c.a * alpha));
}

[[nodiscard]] cairo_operator_t toCairo(Compositing c) noexcept {
  // SOURCE replaces what is there, alpha included, while OVER blends with it.
  return c == Compositing::copy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER;
}

// An integer pixel box, [x0, x1) × [y0, y1).
struct Box {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] bool empty() const noexcept { return x1 <= x0 || y1 <= y0; }
};

// The SVG filter effects' three box blurs for a Gaussian of deviation
// sigma: box size d = ⌊sigma · 3·√(2π) / 4 + 0.5⌋; for an odd d three boxes
// of d centred on the pixel, for an even d one of d reaching one pixel
// further left, one of d reaching one further right and one of d + 1
// centred. Each pass rounds to the nearest byte.
struct BoxPlan {
  uint32_t size[3] = {0, 0, 0};
  uint32_t left[3] = {0, 0, 0};  // pixels the window reaches to the left
  uint32_t reach = 0;            // pixels all three reach on either side
};

// Example: sigma 2 gives ⌊4.26⌋ = 4, an even size, so the boxes are 4, 4 and 5 wide and reach 2, 1
// and 2 pixels to the left. To the right they reach 1, 2 and 2, so the total is 5 on either side
// and the blur stays centred.
[[nodiscard]] BoxPlan boxPlan(double sigma) noexcept {
  BoxPlan p;
  const double size = std::floor(sigma * 3.0 * std::sqrt(2.0 * std::numbers::pi) / 4.0 + 0.5);
  // Written as a negation so that NaN ends here too. The plan then keeps size[0] at 0, which
  // gaussianBlurMask takes as nothing to do.
  if (!(size >= 2)) return p;  // a box of 1 is the identity
  const auto d = static_cast<uint32_t>(size);
  if (d % 2 == 1) {
    for (int i = 0; i < 3; ++i) p.size[i] = d, p.left[i] = d / 2;
  } else {
    p.size[0] = d, p.left[0] = d / 2;
    p.size[1] = d, p.left[1] = d / 2 - 1;
    p.size[2] = d + 1, p.left[2] = d / 2;
  }
  // A bound rather than the exact sum: for d = 4 it is 9 where the windows reach 5. withShadow
  // uses it to size its mask, so it may be too large but not too small.
  p.reach = 3 * (d / 2 + 1);
  return p;
}

// One box pass over n values `stride` apart, through `line` (n bytes).
void boxPass(uint8_t* data, size_t n, size_t stride, uint32_t d, uint32_t left, uint8_t* line) noexcept {
  // The results overwrite data in place while later windows still need the old values, hence the
  // copy.
  for (size_t i = 0; i < n; ++i) line[i] = data[i * stride];
  // The window of output i is [i − left, i − left + d); values outside the
  // line count as 0.
  uint64_t sum = 0;
  // Pixels the window reaches to the right; with d = 4 and left = 2 this is 1, a window from i − 2
  // to i + 1.
  const int64_t right = int64_t(d) - int64_t(left) - 1;
  for (int64_t j = 0; j <= right && j < int64_t(n); ++j) sum += line[j];
  for (size_t i = 0; i < n; ++i) {
    // Adding d / 2 rounds to the nearest: a lone 255 under a box of 4 gives (255 + 2) / 4 = 64. An
    // average of bytes stays within a byte.
    data[i * stride] = static_cast<uint8_t>((sum + d / 2) / d);
    // Moves the window on to output i + 1 with one addition and one subtraction, so the cost of a
    // pass does not depend on d.
    const int64_t enter = int64_t(i) + right + 1, leave = int64_t(i) - int64_t(left);
    if (enter < int64_t(n)) sum += line[enter];
    if (leave >= 0) sum -= line[leave];
  }
}

}  // namespace

Point apply(const Affine& m, Point p) noexcept { return {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty}; }

// Applying the result equals applying first and then then. Scaling by 2 and then moving by 10
// takes x = 1 to 12; with the arguments swapped it would be 22.
Affine compose(const Affine& first, const Affine& then) noexcept {
  return {then.a * first.a + then.c * first.b,
          then.b * first.a + then.d * first.b,
          then.a * first.c + then.c * first.d,
          then.b * first.c + then.d * first.d,
          then.a * first.tx + then.c * first.ty + then.tx,
          then.b * first.tx + then.d * first.ty + then.ty};
}

bool gaussianBlurMask(std::span<uint8_t> mask, uint32_t width, uint32_t height, uint64_t rowBytes,
                      double sigma) noexcept {
  if (!std::isfinite(sigma) || sigma > kMaxShadowSigma || width == 0 || height == 0 || rowBytes < width) return false;
  // The last row needs no padding: 10 pixels wide, 3 rows and 16 bytes a row take 2 · 16 + 10 = 42
  // bytes.
  if (mask.size() < rowBytes * (height - 1) + width) return false;
  const BoxPlan plan = boxPlan(sigma);
  if (plan.size[0] == 0) return true;
  // One scratch line serves both directions, so it has the length of the longer side. If it cannot
  // be had, the mask is left as it was.
  auto* line = static_cast<uint8_t*>(std::malloc(std::max(width, height)));
  if (line == nullptr) return false;
  // A Gaussian separates into its axes, and so do the boxes: three passes along the rows here,
  // then three down the columns with rowBytes as the stride.
  for (uint32_t y = 0; y < height; ++y) {
    for (int i = 0; i < 3; ++i) boxPass(mask.data() + y * rowBytes, width, 1, plan.size[i], plan.left[i], line);
  }
  for (uint32_t x = 0; x < width; ++x) {
    for (int i = 0; i < 3; ++i) boxPass(mask.data() + x, height, rowBytes, plan.size[i], plan.left[i], line);
  }
  std::free(line);
  return true;
}

// ---- Path ----

Path::~Path() { std::free(elements_); }

// The source is left as an empty path that can be used again; its old points remain but do not
// count without hasCurrent_.
Path::Path(Path&& o) noexcept
    : elements_(std::exchange(o.elements_, nullptr)),
      count_(std::exchange(o.count_, 0)),
      capacity_(std::exchange(o.capacity_, 0)),
      current_(o.current_),
      start_(o.start_),
      hasCurrent_(std::exchange(o.hasCurrent_, false)) {}

Path& Path::operator=(Path&& o) noexcept {
  // Without this check a self-move would free the elements it is about to take.
  if (this != &o) {
    std::free(elements_);
    elements_ = std::exchange(o.elements_, nullptr);
    count_ = std::exchange(o.count_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
    current_ = o.current_;
    start_ = o.start_;
    hasCurrent_ = std::exchange(o.hasCurrent_, false);
  }
  return *this;
}

bool Path::push(const Element& e) noexcept {
  if (count_ == capacity_) {
    if (capacity_ >= kMaxPathElements) return false;
    // Room grows from 16 by doubling, up to kMaxPathElements, so appending stays cheap on average.
    const size_t grown = std::min(std::max<size_t>(capacity_ * 2, 16), kMaxPathElements);
    // realloc moves the elements as plain bytes, so Element has to stay trivially copyable. When
    // it fails the old block remains valid, and the path is unchanged.
    auto* bigger = static_cast<Element*>(std::realloc(elements_, grown * sizeof(Element)));
    if (bigger == nullptr) return false;
    elements_ = bigger;
    capacity_ = grown;
  }
  elements_[count_++] = e;
  return true;
}

bool Path::moveTo(Point p) noexcept {
  // The element is stored before the points are updated, so a refusal leaves the path as it was.
  // The other building methods keep the same order.
  if (!finite(p) || !push({Verb::move, {p}})) return false;
  current_ = start_ = p;
  hasCurrent_ = true;
  return true;
}

bool Path::lineTo(Point p) noexcept {
  // A line needs a point to start from, so a path has to begin with a move.
  if (!hasCurrent_ || !finite(p) || !push({Verb::line, {p}})) return false;
  current_ = p;
  return true;
}

bool Path::curveTo(Point c1, Point c2, Point end) noexcept {
  if (!hasCurrent_ || !finite(c1) || !finite(c2) || !finite(end) || !push({Verb::cubic, {c1, c2, end}})) return false;
  current_ = end;
  return true;
}

bool Path::close() noexcept {
  if (!hasCurrent_ || !push({Verb::close, {}})) return false;
  // The next line after a close starts at the beginning of the closed subpath, which matches
  // cairo's own rule.
  current_ = start_;
  return true;
}

bool Path::addRect(Rect r) noexcept {
  if (!finite(r)) return false;
  const double x1 = r.x + r.width, y1 = r.y + r.height;
  // Two finite values can still add up to infinity, so the far corner is checked separately.
  if (!finite(x1) || !finite(y1)) return false;
  const Element parts[5] = {{Verb::move, {{r.x, r.y}}},
                            {Verb::line, {{x1, r.y}}},
                            {Verb::line, {{x1, y1}}},
                            {Verb::line, {{r.x, y1}}},
                            {Verb::close, {}}};
  if (count_ + 5 > kMaxPathElements) return false;
  const size_t before = count_;
  for (const Element& e : parts) {
    if (!push(e)) {
      // All five elements go in or none. push does not touch the current point, so putting the
      // count back undoes the attempt completely.
      count_ = before;
      return false;
    }
  }
  current_ = start_ = {r.x, r.y};
  hasCurrent_ = true;
  return true;
}

bool Path::addPath(const Path& other) noexcept {
  // Appending a path to itself is refused, because push may reallocate the very elements the loop
  // is reading.
  if (&other == this || count_ + other.count_ > kMaxPathElements) return false;
  const size_t before = count_;
  for (const Element& e : other.elements()) {
    if (!push(e)) {
      count_ = before;
      return false;
    }
  }
  if (other.hasCurrent_) {
    current_ = other.current_;
    start_ = other.start_;
    hasCurrent_ = true;
  }
  return true;
}

void Path::clear() noexcept {
  // The memory is kept for the next use of the path.
  count_ = 0;
  hasCurrent_ = false;
}

bool Path::currentPoint(Point& out) const noexcept {
  if (!hasCurrent_) return false;
  out = current_;
  return true;
}

bool Path::transformed(const Affine& m, Path& out) const noexcept {
  // Clearing out would empty the source if both were the same path.
  if (&out == this) return false;
  out.clear();
  for (const Element& e : elements()) {
    Element t = e;
    const int n = e.verb == Verb::cubic ? 3 : (e.verb == Verb::close ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      t.points[i] = apply(m, e.points[i]);
      // Finite points can overflow under a large transform. On failure out holds the elements
      // before the bad one and has no current point.
      if (!finite(t.points[i])) return false;
    }
    if (!out.push(t)) return false;
  }
  out.current_ = apply(m, current_);
  out.start_ = apply(m, start_);
  out.hasCurrent_ = hasCurrent_;
  return true;
}

// ---- Context ----

namespace {

// The device box of every point of the path under `m` (control points
// included, which bound the curves); false when one lies too far out.
[[nodiscard]] bool deviceBounds(const Path& path, const Affine& m, Rect& out) noexcept {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (const Element& e : path.elements()) {
    const int n = e.verb == Verb::cubic ? 3 : (e.verb == Verb::close ? 0 : 1);
    for (int i = 0; i < n; ++i) {
      const Point p = apply(m, e.points[i]);
      if (!finite(p) || !withinDevice(p)) return false;
      // The first point seeds the box; starting from zeros would pull the origin into it. A path
      // without points gives an empty box at the origin.
      if (!any) x0 = x1 = p.x, y0 = y1 = p.y, any = true;
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  out = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

}  // namespace

Context::~Context() { close(); }

bool Context::open(std::span<uint8_t> pixels, uint32_t width, uint32_t height, uint64_t rowBytes,
                   double scale) noexcept {
  close();
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
  // cairo wants a stride in whole 32-bit words and takes it as an int, hence both limits.
  if (rowBytes % 4 != 0 || rowBytes < uint64_t{4} * width || rowBytes > uint64_t{INT32_MAX}) return false;
  if (pixels.data() == nullptr || reinterpret_cast<uintptr_t>(pixels.data()) % 4 != 0) return false;
  if (pixels.size() < rowBytes * (height - 1) + uint64_t{4} * width) return false;
  if (!std::isfinite(scale) || !(scale > 0) || scale > 1024) return false;
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, int(width), int(height), int(rowBytes));
  // cairo does not return null on failure but an object in an error state, which is why the status
  // is asked and the object still destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return false;
  }
  // The members are set once everything has worked, so a failed open leaves the context closed.
  surface_ = surface;
  cr_ = cr;
  pixels_ = pixels.data();
  width_ = width, height_ = height, rowBytes_ = rowBytes, scale_ = scale;
  depth_ = 0;
  broken_ = false;
  states_[0] = GraphicsState{};
  // The scale is the bottom transform of the stack: with a scale of 2, user point (10, 5) lands on
  // pixel (20, 10).
  states_[0].transform = Affine{scale, 0, 0, scale, 0, 0};
  lastGradient_ = Gradient{};
  return true;
}

void Context::close() noexcept {
  // The drawing context holds a reference to the surface, so it goes first. Finishing the surface
  // then ends cairo's use of the caller's memory.
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) {
    // Whatever cairo still holds reaches the caller's bytes before they
    // are handed back.
    cairo_surface_flush(surface_);
    cairo_surface_finish(surface_);
    cairo_surface_destroy(surface_);
  }
  cr_ = nullptr;
  surface_ = nullptr;
  pixels_ = nullptr;
  width_ = height_ = 0;
  rowBytes_ = 0;
  depth_ = 0;
}

bool Context::finish() noexcept {
  // broken_ stays set once a cairo error was seen, and open clears it. Needs an open context.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) broken_ = true;
  return !broken_;
}

bool Context::save() noexcept {
  if (cr_ == nullptr || broken_ || depth_ >= kMaxSaveDepth) return false;
  cairo_save(cr_);
  // save fills entry depth_ + 1, so states_ needs kMaxSaveDepth + 1 entries. cairo_save is there
  // for the clip, which states_ does not hold.
  states_[depth_ + 1] = states_[depth_];
  ++depth_;
  return finish();
}

bool Context::restore() noexcept {
  if (cr_ == nullptr || broken_ || depth_ == 0) return false;
  cairo_restore(cr_);
  --depth_;
  return finish();
}

bool Context::concat(const Affine& m) noexcept {
  if (cr_ == nullptr || !finite(m)) return false;
  // The new transform applies before the present one: under a scale of 2, a move by 10 shifts the
  // drawing by 20 pixels. A transform that collapses the plane is accepted here and makes later
  // drawings do nothing.
  const Affine next = compose(m, states_[depth_].transform);
  if (!finite(next)) return false;
  states_[depth_].transform = next;
  return true;
}

bool Context::setFillColor(Color c) noexcept {
  if (!finite(c)) return false;
  states_[depth_].fill = clamped(c);
  return true;
}

bool Context::setStrokeColor(Color c) noexcept {
  if (!finite(c)) return false;
  states_[depth_].stroke = clamped(c);
  return true;
}

bool Context::setLineWidth(double width) noexcept {
  if (!std::isfinite(width) || width < 0 || width > kMaxDeviceCoordinate) return false;
  states_[depth_].lineWidth = width;
  return true;
}

void Context::setLineCap(LineCap cap) noexcept { states_[depth_].cap = cap; }
void Context::setLineJoin(LineJoin join) noexcept { states_[depth_].join = join; }

bool Context::setMiterLimit(double limit) noexcept {
  if (!std::isfinite(limit) || limit < 0 || limit > kMaxDeviceCoordinate) return false;
  states_[depth_].miterLimit = limit;
  return true;
}

bool Context::setAlpha(double alpha) noexcept {
  // Infinite values are accepted and clamped to 0 or 1; NaN would slip through the clamp.
  if (std::isnan(alpha)) return false;
  states_[depth_].alpha = clamp01(alpha);
  return true;
}

bool Context::setShadow(const Shadow& shadow) noexcept {
  if (!finite(shadow.offset) || !std::isfinite(shadow.blur) || !finite(shadow.color)) return false;
  if (std::fabs(shadow.offset.x) > kMaxDeviceCoordinate || std::fabs(shadow.offset.y) > kMaxDeviceCoordinate ||
      shadow.blur > kMaxDeviceCoordinate) {
    return false;
  }
  GraphicsState& s = states_[depth_];
  s.shadow = shadow;
  // A negative blur counts as none. The values are stored unscaled, and withShadow brings them to
  // pixels.
  s.shadow.blur = std::max(shadow.blur, 0.0);
  s.shadow.color = clamped(shadow.color);
  s.hasShadow = true;
  return true;
}

void Context::clearShadow() noexcept {
  states_[depth_].hasShadow = false;
  states_[depth_].shadow = Shadow{};
}

void Context::setCompositing(Compositing c) noexcept { states_[depth_].compositing = c; }
void Context::setInterpolation(Interpolation i) noexcept { states_[depth_].interpolation = i; }

bool Context::setPath(cairo_t* cr, const Path& path) const noexcept {
  // cairo transforms points as they are added, so the matrix has to be set before this method is
  // called.
  cairo_new_path(cr);
  for (const Element& e : path.elements()) {
    switch (e.verb) {
      case Verb::move:
        cairo_move_to(cr, e.points[0].x, e.points[0].y);
        break;
      case Verb::line:
        cairo_line_to(cr, e.points[0].x, e.points[0].y);
        break;
      case Verb::cubic:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
        break;
      case Verb::close:
        cairo_close_path(cr);
        break;
    }
  }
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

namespace {

// Leaves nothing drawable: what was to be clipped must not leak out.
void clipToNothing(cairo_t* cr) noexcept {
  // cairo can only narrow a clip, so after this nothing shows until a restore brings back an
  // earlier one.
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, 0, 0);
  cairo_clip(cr);
}

}  // namespace

bool Context::clipToRect(Rect r) noexcept {
  if (cr_ == nullptr || broken_) return false;
  Path path;
  if (!path.addRect(r)) {
    clipToNothing(cr_);
    (void)finish();
    return false;
  }
  return clipToPath(path);
}

bool Context::clipToPath(const Path& path) noexcept {
  if (cr_ == nullptr || broken_) return false;
  const Affine& m = states_[depth_].transform;
  if (!drawable(m)) {
    // A collapsed shape encloses no area, so an empty clip is the right result and counts as
    // success; a path too far out also empties the clip but is reported as a failure.
    clipToNothing(cr_);
    return finish();
  }
  Rect box;
  if (!deviceBounds(path, m, box)) {
    clipToNothing(cr_);
    (void)finish();
    return false;
  }
  const cairo_matrix_t cm = toCairo(m);
  cairo_set_matrix(cr_, &cm);
  if (!setPath(cr_, path)) return finish();
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  // Intersects with the clip already in force and uses up cairo's current path.
  cairo_clip(cr_);
  return finish();
}

Rect Context::clipBoundingBox() noexcept {
  if (cr_ == nullptr || broken_) return {};
  // cairo reports the clip in user space, so the identity matrix makes these device pixels. It
  // stays set afterwards, which is why the drawings set their own matrix.
  cairo_identity_matrix(cr_);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Draws through `draw` (cairo_t*, transform, mask pass) with the state's
// shadow first: the drawing is made again into an alpha mask with an opaque
// source and no clip, the mask is blurred, and the shadow colour is painted
// through it, offset, under the clip. Only the part of the mask whose
// shadow can land inside the clip is made.
template <class Draw>
bool Context::withShadow(const Rect& extents, Draw&& draw) noexcept {
  const GraphicsState& st = states_[depth_];
  const double shadowAlpha = st.shadow.color.a * st.alpha;
  // No shadow is made for copy compositing or when its colour and the state's alpha multiply to 0.
  if (st.hasShadow && shadowAlpha > 0 && st.compositing == Compositing::sourceOver) {
    // The blur and the offset follow the scale given to open, not the current transform, so concat
    // does not change them. A blur of 4 at scale 2 gives a sigma of 4.
    const double sigma = std::min(st.shadow.blur * scale_ / 2, kMaxShadowSigma);
    const BoxPlan plan = boxPlan(sigma);
    const double dx = st.shadow.offset.x * scale_, dy = st.shadow.offset.y * scale_;
    const Rect clip = clipBoundingBox();
    // Every bound below is within a few times kMaxDeviceCoordinate, so the
    // conversions are exact.
    const double reach = double(plan.reach) + 1;
    // The box lies where the drawing is, not where its shadow falls, so the clip is moved back by
    // the offset. With extents 0 to 100, a clip of 0 to 50, dx = 10 and a reach of 10, it runs
    // from max(−10, 0) − 10 = −10 to min(40, 100) + 10 = 50.
    const double nx0 = std::max(clip.x - dx, extents.x) - reach, ny0 = std::max(clip.y - dy, extents.y) - reach;
    const double nx1 = std::min(clip.x + clip.width - dx, extents.x + extents.width) + reach;
    const double ny1 = std::min(clip.y + clip.height - dy, extents.y + extents.height) + reach;
    const Box box{int64_t(std::floor(nx0)), int64_t(std::floor(ny0)), int64_t(std::ceil(nx1)), int64_t(std::ceil(ny1))};
    // An empty clip or a mask with a side over kMaxSide leaves out the shadow, while the drawing
    // below still happens.
    if (clip.width > 0 && !box.empty() && box.x1 - box.x0 <= kMaxSide && box.y1 - box.y0 <= kMaxSide) {
      cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, int(box.x1 - box.x0), int(box.y1 - box.y0));
      cairo_t* mcr = cairo_create(mask);
      bool made = cairo_status(mcr) == CAIRO_STATUS_SUCCESS;
      if (made) {
        // Moves the box's corner to the mask's pixel (0, 0): with box.x0 = −10, device x = 0 falls
        // on mask column 10.
        const Affine toMask = compose(st.transform, Affine{1, 0, 0, 1, -double(box.x0), -double(box.y0)});
        made = draw(mcr, toMask, true) && cairo_status(mcr) == CAIRO_STATUS_SUCCESS;
      }
      if (made) {
        // The blur works on the bytes behind cairo's back, so pending drawing is flushed before it
        // and the surface is marked dirty after it.
        cairo_surface_flush(mask);
        // cairo chooses the row length of its own surface, which may be longer than the width.
        const auto stride = uint64_t(cairo_image_surface_get_stride(mask));
        const auto w = uint32_t(box.x1 - box.x0), h = uint32_t(box.y1 - box.y0);
        made = gaussianBlurMask({cairo_image_surface_get_data(mask), stride * h}, w, h, stride, sigma);
        cairo_surface_mark_dirty(mask);
      }
      if (made) {
        cairo_identity_matrix(cr_);
        setSourceColor(cr_, st.shadow.color, st.alpha);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        // The mask supplies the coverage and the source the colour. The offset is added here,
        // since the mask was made at the drawing's own place.
        cairo_mask_surface(cr_, mask, double(box.x0) + dx, double(box.y0) + dy);
      }
      cairo_destroy(mcr);
      cairo_surface_destroy(mask);
    }
  }
  // The drawing comes after its shadow so that it lies on top, and it is made even when the shadow
  // could not be.
  const bool drawn = draw(cr_, st.transform, false);
  return finish() && drawn;
}

bool Context::fill(const Path& path) noexcept {
  if (cr_ == nullptr || broken_) return false;
  const GraphicsState& st = states_[depth_];
  // Nothing to draw is a success, unlike a path that lies out of range.
  if (!drawable(st.transform) || path.empty()) return true;
  Rect box;
  if (!deviceBounds(path, st.transform, box)) return false;
  // withShadow may run this once on the mask and then on the canvas with another transform.
  // Matrix, path, source and operator are therefore set anew, and cairo_fill uses up the path
  // anyway.
  return withShadow(box, [&](cairo_t* cr, const Affine& m, bool mask) noexcept {
    const cairo_matrix_t cm = toCairo(m);
    cairo_set_matrix(cr, &cm);
    if (!setPath(cr, path)) return false;
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    if (mask) {
      // Opaque white leaves pure coverage in the mask; the colour and alpha of the shadow are
      // applied when it is painted.
      cairo_set_source_rgba(cr, 1, 1, 1, 1);
    } else {
      setSourceColor(cr, st.fill, st.alpha);
      cairo_set_operator(cr, toCairo(st.compositing));
    }
    cairo_fill(cr);
    return true;
  });
}

bool Context::fillRect(Rect r) noexcept {
  Path path;
  if (cr_ == nullptr || broken_ || !path.addRect(r)) return false;
  return fill(path);
}

bool Context::stroke(const Path& path) noexcept {
  if (cr_ == nullptr || broken_) return false;
  const GraphicsState& st = states_[depth_];
  if (!drawable(st.transform) || path.empty() || st.lineWidth <= 0) return true;
  // The pen, stretched by the transform, must stay in range too.
  const double half = st.lineWidth / 2 * stretch(st.transform);
  // A miter tip reaches up to the miter limit times half the width, and a square cap's corner √2
  // times it. A width of 2 with a limit of 10 under a uniform scale of 2 gives half = 2 and a
  // margin of 20 pixels.
  const double margin = half * std::max({st.miterLimit, std::sqrt(2.0), 1.0});
  if (!std::isfinite(margin) || margin > kMaxDeviceCoordinate) return false;
  Rect box;
  if (!deviceBounds(path, st.transform, box)) return false;
  box = {box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin};
  return withShadow(box, [&](cairo_t* cr, const Affine& m, bool mask) noexcept {
    const cairo_matrix_t cm = toCairo(m);
    cairo_set_matrix(cr, &cm);
    if (!setPath(cr, path)) return false;
    // The width is in user units; cairo shapes the pen by the matrix in force when it strokes, so
    // an uneven scale gives an uneven line.
    cairo_set_line_width(cr, st.lineWidth);
    cairo_set_line_cap(cr, st.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                           : st.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, st.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                            : st.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, st.miterLimit);
    if (mask) {
      cairo_set_source_rgba(cr, 1, 1, 1, 1);
    } else {
      setSourceColor(cr, st.stroke, st.alpha);
      cairo_set_operator(cr, toCairo(st.compositing));
    }
    cairo_stroke(cr);
    return true;
  });
}

bool Context::drawLinearGradient(const Gradient& g) noexcept {
  if (cr_ == nullptr || broken_) return false;
  if (g.count == 0 || g.count > kMaxGradientStops || !finite(g.start) || !finite(g.end)) return false;
  for (uint32_t i = 0; i < g.count; ++i) {
    if (!std::isfinite(g.stops[i].offset) || !finite(g.stops[i].color)) return false;
  }
  // Recorded before the early returns, so it holds the last valid request even when nothing was
  // painted.
  lastGradient_ = g;
  const GraphicsState& st = states_[depth_];
  if (!drawable(st.transform)) return true;
  if (!withinDevice(apply(st.transform, g.start)) || !withinDevice(apply(st.transform, g.end))) return false;
  // Without a direction there is no gradient to paint.
  if (g.start.x == g.end.x && g.start.y == g.end.y) return true;
  // Stops in offset order (equal offsets keep theirs), with the first and
  // last colours carried out to 0 and 1: without extension cairo leaves
  // transparent whatever lies outside the stops, while the gradient is to
  // end only at its start and end points.
  GradientStop stops[kMaxGradientStops + 2];
  uint32_t n = 0;
  for (uint32_t i = 0; i < g.count; ++i) {
    GradientStop s{clamp01(g.stops[i].offset), clamped(g.stops[i].color)};
    uint32_t at = n++;
    // An insertion sort; the strict comparison is what keeps stops of equal offset in the order
    // given, and with them a hard colour edge.
    for (; at > 0 && stops[at - 1].offset > s.offset; --at) stops[at] = stops[at - 1];
    stops[at] = s;
  }
  cairo_pattern_t* pattern = cairo_pattern_create_linear(g.start.x, g.start.y, g.end.x, g.end.y);
  auto add = [pattern](double offset, const Color& c) noexcept {
    // Red and blue exchanged: see the header.
    cairo_pattern_add_color_stop_rgba(pattern, offset, toByteLevel(c.b), toByteLevel(c.g), toByteLevel(c.r),
                                      toByteLevel(c.a));
  };
  // Stops at 0.25 and 0.75 get a copy of the first colour at 0 and of the last at 1.
  if (stops[0].offset > 0) add(0, stops[0].color);
  for (uint32_t i = 0; i < n; ++i) add(stops[i].offset, stops[i].color);
  if (stops[n - 1].offset < 1) add(1, stops[n - 1].color);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  const cairo_matrix_t cm = toCairo(st.transform);
  // The matrix in force when the source is set fixes the gradient's space, so it has to come
  // before cairo_set_source.
  cairo_set_matrix(cr_, &cm);
  cairo_set_source(cr_, pattern);
  cairo_set_operator(cr_, toCairo(st.compositing));
  // Paints the whole clip. The state's alpha is applied here, because the stops carry just their
  // own.
  cairo_paint_with_alpha(cr_, st.alpha);
  cairo_pattern_destroy(pattern);
  return finish();
}

bool Context::drawImage(const ImageSource& image, Rect src, Rect dst, double fraction) noexcept {
  if (cr_ == nullptr || broken_) return false;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) return false;
  const uint64_t rowBytes = image.rowBytes, w = image.width, h = image.height;
  if (rowBytes < 4 * w || rowBytes > uint64_t{INT32_MAX} || image.bytes.size() < rowBytes * (h - 1) + 4 * w ||
      image.bytes.data() == nullptr) {
    return false;
  }
  if (!finite(src) || !finite(dst) || std::isnan(fraction)) return false;
  if (!(src.width > 0) || !(src.height > 0) || !(dst.width > 0) || !(dst.height > 0)) return false;
  // The source rectangle has to lie within the image; it is refused rather than trimmed.
  if (src.x < 0 || src.y < 0 || src.x + src.width > double(w) || src.y + src.height > double(h)) return false;
  const GraphicsState& st = states_[depth_];
  if (!drawable(st.transform)) return true;
  Path corners;
  Rect box;
  if (!corners.addRect(dst) || !deviceBounds(corners, st.transform, box)) return false;
  // Only the whole pixels under the source rectangle are handed to cairo,
  // so that filtering never reaches past it.
  const auto ix0 = uint64_t(std::floor(src.x)), iy0 = uint64_t(std::floor(src.y));
  // Rounds outward to whole pixels: x = 2.25 with a width of 3.5 ends at 5.75, so columns 2 to 5
  // are taken, with ix0 = 2 and ix1 = 6.
  const uint64_t ix1 = std::min(w, uint64_t(std::ceil(src.x + src.width)));
  const uint64_t iy1 = std::min(h, uint64_t(std::ceil(src.y + src.height)));
  if (ix1 <= ix0 || iy1 <= iy0) return false;
  const uint64_t sw = ix1 - ix0, sh = iy1 - iy0;
  const uint8_t* first = image.bytes.data() + iy0 * rowBytes + ix0 * 4;
  uint8_t* copy = nullptr;
  uint64_t stride = rowBytes;
  uint8_t* data = nullptr;
  // Pixels that are already premultiplied and aligned to words are used where they lie. Anything
  // else is copied, and just the part under the source rectangle.
  if (image.alpha == AlphaMode::premultiplied && rowBytes % 4 == 0 && reinterpret_cast<uintptr_t>(first) % 4 == 0) {
    // cairo only reads a source surface.
    data = const_cast<uint8_t*>(first);
  } else {
    stride = sw * 4;
    copy = static_cast<uint8_t*>(std::malloc(stride * sh));
    if (copy == nullptr) return false;
    for (uint64_t y = 0; y < sh; ++y) {
      const uint8_t* in = first + y * rowBytes;
      uint8_t* out = copy + y * stride;
      if (image.alpha == AlphaMode::premultiplied) {
        std::memcpy(out, in, stride);
        continue;
      }
      for (uint64_t x = 0; x < sw; ++x) {
        const uint32_t a = in[4 * x + 3];
        // cairo expects colours multiplied by their alpha. Adding 127 rounds to the nearest: 200
        // at alpha 128 gives (25600 + 127) / 255 = 100.
        for (int c = 0; c < 3; ++c) out[4 * x + c] = static_cast<uint8_t>((in[4 * x + c] * a + 127) / 255);
        out[4 * x + 3] = static_cast<uint8_t>(a);
      }
    }
    data = copy;
  }
  // No channel is exchanged here: the image's bytes reach the canvas in the order they have.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, int(sw), int(sh), int(stride));
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_pattern_set_filter(pattern,
                           st.interpolation == Interpolation::nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // The source's edge pixels repeat outward, so that a filtered edge does
  // not fade; the destination rectangle bounds the draw.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  const double sx = src.width / dst.width, sy = src.height / dst.height;
  cairo_matrix_t pm;
  // A pattern matrix leads from user space to the source, the reverse of a drawing transform. With
  // src x 2.25 and width 3.5, dst x 10 and width 7, sx is 0.5 and the shift 0.25 − 5 = −4.75, so x
  // = 10 reads column 0.25 of the part and x = 17 reads 3.75.
  cairo_matrix_init(&pm, sx, 0, 0, sy, src.x - double(ix0) - dst.x * sx, src.y - double(iy0) - dst.y * sy);
  cairo_pattern_set_matrix(pattern, &pm);
  const double alpha = clamp01(fraction) * st.alpha;
  // A surface that could not be made passes its error on to the pattern, so one check covers both.
  bool ok = cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    ok = withShadow(box, [&](cairo_t* cr, const Affine& m, bool mask) noexcept {
      const cairo_matrix_t cm = toCairo(m);
      // The clip to the destination must not outlast this drawing. The restore also drops the
      // context's hold on the pattern, whose pixels may be freed below.
      cairo_save(cr);
      cairo_set_matrix(cr, &cm);
      cairo_new_path(cr);
      cairo_rectangle(cr, dst.x, dst.y, dst.width, dst.height);
      cairo_clip(cr);
      cairo_set_source(cr, pattern);
      if (mask) {
        // Painted with the image's own alpha, so the shadow takes the shape of its opaque parts.
        cairo_paint(cr);
      } else {
        cairo_set_operator(cr, toCairo(st.compositing));
        cairo_paint_with_alpha(cr, alpha);
      }
      cairo_restore(cr);
      return true;
    });
  }
  cairo_pattern_destroy(pattern);
  // Drawn before the pixels it reads go away.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  // The surface reads from this copy, so it is freed last; for pixels used in place it is null and
  // nothing happens.
  std::free(copy);
  return ok;
}

bool Context::devicePath(const Path& path, Path& out) const noexcept {
  // The result includes the scale given to open, so it is in pixels. path and out must be
  // different objects.
  return path.transformed(states_[depth_].transform, out);
}

std::span<uint8_t> Context::pixels() noexcept {
  if (surface_ == nullptr) return {};
  // Brings the bytes up to date before the caller reads them. After writing to them the caller has
  // to call pixelsChanged, or cairo may go on with what it knew before.
  cairo_surface_flush(surface_);
  return {pixels_, rowBytes_ * (height_ - 1) + uint64_t{4} * width_};
}

void Context::pixelsChanged() noexcept {
  if (surface_ != nullptr) cairo_surface_mark_dirty(surface_);
}

}  // namespace vorlin::standin::draw2d
