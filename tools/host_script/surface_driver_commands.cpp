// vorlin-host-script: a surface's scroll drivers. The runtime's scroll-area
// records go in through the host's C entry, the drivers are read back in
// their order, a driver can be scrolled as the platform itself would (the
// user dragging it elsewhere), and the wheel's chain and owners at a point
// are asked directly.
#include <cmath>
#include <string>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/surface_scroll_drivers.hpp"
#include "host/surface_view.hpp"
#include "host_script.hpp"

namespace vorlin::tools::host_script {

// REC has to stay in step with parseRecord: the colon-separated parts are read by position, and
// only the last one may be missing.
const char* const kScrollDriverUsage =
    "  drivers none|REC… [occluders=X,Y,W,H;…]\n"
    "                                  the surface's scroll areas (REC: ID:PARENT:MASK:X,Y,W,H:CW,CH:OX,OY[:FLAGS],\n"
    "                                  FLAGS joined by ',': sync=x|y|xy elastic grants=x|y|xy; top-left points)\n"
    "  driver-state                    each driver in order, then the routing state\n"
    "  bounds ID X Y                   the platform scrolls driver ID's content to X Y itself\n"
    "  owners X Y DX DY                the wheel's candidate chain and owners at a point for canvas deltas\n";

namespace {

// Reports the failure itself, so a caller that gets null has nothing left to print. The session's
// label is empty until a surface has been made, and then no lookup is tried.
host::VorlinMetalSurfaceView* driverSurface(Session& session, const Line& line) {
  host::VorlinMetalSurfaceView* v =
      session.surfaceLabel.empty() ? nullptr : session.object().surfaceView(1, session.surfaceLabel);
  if (v == nullptr) fail(line, "no surface yet (surface LABEL W H)");
  return v;
}

// Splits at one separator, keeping empty pieces.
std::vector<std::string_view> split(std::string_view s, char sep) {
  // The pieces are views into s and live no longer than the text behind it. "a,,b" gives "a", ""
  // and "b", and an empty s gives one empty piece, so the result has at least one element.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    // Without a further separator the length is npos, which makes substr take the rest of the
    // string.
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// N numbers joined by ','.
bool numbers(std::string_view s, size_t n, double* out) {
  // The count must match exactly, so a missing or extra number is refused. On failure out may
  // already hold the leading numbers, so callers must not use it then.
  const auto parts = split(s, ',');
  if (parts.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto v = parseNumber(parts[i]);
    if (!v) return false;
    out[i] = *v;
  }
  return true;
}

// Sets both axes on success, so "x" also clears y. Only these three spellings pass ("yx" is
// refused), and on refusal the outputs stay untouched.
bool axes(std::string_view s, uint32_t& x, uint32_t& y) {
  if (s != "x" && s != "y" && s != "xy") return false;
  x = s.find('x') != std::string_view::npos ? 1 : 0;
  y = s.find('y') != std::string_view::npos ? 1 : 0;
  return true;
}

// For example "7:0:3:0,0,200,100:200,400:0,50:sync=y" gives driver 7 with parent 0, mask 3, a 200
// x 100 frame, a 200 x 400 content and offset 0,50, with syncOffsetY 1 and syncOffsetX 0. On false
// d may be partly filled and has to be dropped.
bool parseRecord(std::string_view word, VorlinAppKitScrollDriver& d) {
  const auto f = split(word, ':');
  if (f.size() != 6 && f.size() != 7) return false;
  const auto id = parseUnsigned(f[0]);
  const auto parent = parseUnsigned(f[1]);
  const auto mask = parseUnsigned(f[2]);
  double frame[4], content[2], offset[2];
  // The mask is range-checked here because the cast below would silently cut a larger number to
  // its low 32 bits.
  if (!id || !parent || !mask || *mask > UINT32_MAX || !numbers(f[3], 4, frame) || !numbers(f[4], 2, content) ||
      !numbers(f[5], 2, offset)) {
    return false;
  }
  // The caller's record is uninitialised, and the flags below set only what they name. Clearing it
  // first makes every flag that is not given 0.
  d = VorlinAppKitScrollDriver{};
  d.driverId = *id;
  d.parentDriverId = *parent;
  d.occluderMask = static_cast<uint32_t>(*mask);
  d.x = frame[0];
  d.y = frame[1];
  d.width = frame[2];
  d.height = frame[3];
  d.contentWidth = content[0];
  d.contentHeight = content[1];
  d.offsetX = offset[0];
  d.offsetY = offset[1];
  if (f.size() == 6) return true;
  // A word that ends in a colon has a seventh part that is empty. split turns that into one empty
  // flag, which matches nothing and is refused.
  for (const std::string_view flag : split(f[6], ',')) {
    if (flag == "elastic") {
      d.elastic = 1;
    } else if (flag.starts_with("sync=")) {
      // 5 is the length of "sync=", and 7 below is the length of "grants=". What follows must be
      // an axis word.
      if (!axes(flag.substr(5), d.syncOffsetX, d.syncOffsetY)) return false;
    } else if (flag.starts_with("grants=")) {
      if (!axes(flag.substr(7), d.grantsX, d.grantsY)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Every word is parsed before the host is called, so one malformed word leaves the surface's
// drivers as they were.
bool runDrivers(Session& session, const Line& line) {
  std::vector<VorlinAppKitScrollDriver> records;
  std::vector<double> occluders;
  bool none = false;
  for (size_t i = 1; i < line.words.size(); ++i) {
    const std::string_view w = line.words[i];
    if (w.starts_with("occluders=")) {
      // 10 is the length of "occluders=". An empty list after it is refused, because split yields
      // one empty piece that is not four numbers; to give no occluders, leave the word out.
      for (const std::string_view rect : split(w.substr(10), ';')) {
        double r[4];
        if (!numbers(rect, 4, r)) {
          fail(line, "occluders=X,Y,W,H;…");
          return true;
        }
        // Rects are stored flat, four doubles each, and a second occluders word adds to the first.
        occluders.insert(occluders.end(), r, r + 4);
      }
    } else if (w == "none") {
      none = true;
    } else {
      VorlinAppKitScrollDriver d;
      if (!parseRecord(w, d)) {
        fail(line, "drivers none|ID:PARENT:MASK:X,Y,W,H:CW,CH:OX,OY[:FLAGS]…");
        return true;
      }
      records.push_back(d);
    }
  }
  // The two sides are equal in just the two bad cases: "none" together with records, and neither
  // of them. Clearing the drivers therefore has to be asked for with "none".
  if (none == !records.empty()) {
    fail(line, "drivers none|REC… (one or the other)");
    return true;
  }
  const std::string& label = session.surfaceLabel;
  // The last argument counts rects and not doubles, so 8 stored values are passed as 2. Empty
  // lists go in as null with count 0.
  const uint32_t ok = vorlin_appkit_set_gpu_surface_scroll_drivers(
      session.host, 1, label.data(), label.size(), records.empty() ? nullptr : records.data(), records.size(),
      occluders.empty() ? nullptr : occluders.data(), occluders.size() / 4);
  // A refusal by the host is a result to be compared, not a script failure, so the number is
  // printed as it comes.
  out("result " + std::to_string(ok));
  return true;
}

std::string pair(double a, double b) { return numberText(a) + "," + numberText(b); }

std::string axesText(bool x, bool y) { return x && y ? "xy" : x ? "x" : y ? "y" : "-"; }

std::string idOf(const host::VorlinScrollDriverView* d) { return d != nullptr ? std::to_string(d->driverId) : "-"; }

// A surface may have no driver state yet. The driver lines are then missing, but the result line
// is still printed with zeros and dashes.
bool runDriverState(host::VorlinMetalSurfaceView& v) {
  const host::SurfaceScrollDriverState* st = v.scrollDriverState.get();
  const double h = v.surfaceBoundsHeight();
  if (st != nullptr) {
    for (const host::VorlinScrollDriverView* d : st->drivers) {
      const standin::ScrollView& s = d->scrollView;
      const standin::Rect f = s.frame();
      const standin::Rect b = s.contentBounds();
      using standin::ScrollElasticity;
      // The frame is kept from the bottom left while the script counts from the top left. On a
      // surface 600 high, a frame at y 100 with height 200 prints as 600 - 100 - 200 = 300. The
      // offset is printed without such a turn.
      out("driver " + std::to_string(d->driverId) + " frame=" + pair(f.x, h - f.y - f.height) + "," +
          pair(f.width, f.height) + " document=" + pair(s.documentWidth(), s.documentHeight()) +
          " offset=" + pair(b.x, b.y) + " elastic=" +
          axesText(s.horizontalElasticity == ScrollElasticity::allowed,
                   s.verticalElasticity == ScrollElasticity::allowed) +
          " scrollers=" + axesText(s.horizontalScroller().shown, s.verticalScroller().shown) +
          " grants=" + axesText(d->grantsX, d->grantsY) + " parent=" + std::to_string(d->parentDriverId) +
          " mask=" + std::to_string(d->occluderMask));
    }
  }
  std::string wire;
  if (st != nullptr) {
    for (const uint64_t id : st->wireBoundDriverIds) wire += (wire.empty() ? "" : ",") + std::to_string(id);
  }
  const bool pending = st != nullptr && st->scrollDriverEventPending;
  // pending shows ID:X,Y only while an event waits, for instance "7:0,50". Otherwise it shows "-",
  // so a stored offset that is no longer pending does not appear.
  out("result drivers=" + std::to_string(st != nullptr ? st->drivers.size() : 0) +
      " occluders=" + std::to_string(st != nullptr ? st->occluderRects.size() : 0) +
      " wire=" + (wire.empty() ? "-" : wire) + " native=" + idOf(st != nullptr ? st->lastNativeWheelDriver : nullptr) +
      " gesture=" + (st != nullptr && st->wheelGestureActive ? "1" : "0") + " pending=" +
      (pending ? std::to_string(st->pendingScrollDriverId) + ":" +
                     pair(st->pendingScrollDriverOffsetX, st->pendingScrollDriverOffsetY)
               : "-"));
  return true;
}

bool runBounds(host::VorlinMetalSurfaceView& v, const Line& line) {
  const auto id = line.words.size() == 4 ? parseUnsigned(line.words[1]) : std::nullopt;
  const auto x = line.words.size() == 4 ? parseNumber(line.words[2]) : std::nullopt;
  const auto y = line.words.size() == 4 ? parseNumber(line.words[3]) : std::nullopt;
  if (!id || !x || !y) {
    fail(line, "bounds ID X Y");
    return true;
  }
  // An unknown driver is answered with "result 0" and not with a failure, so a script can check
  // that a driver is gone.
  host::VorlinScrollDriverView* d = v.scrollDriverState != nullptr ? v.scrollDriverState->driverWithId(*id) : nullptr;
  if (d == nullptr) {
    out("result 0");
    return true;
  }
  // Printed before the scroll, so that lines printed while the scroll is carried out come after
  // the result.
  out("result 1");
  d->scrollView.setBoundsOrigin(standin::Point{*x, *y});
  return true;
}

bool runOwners(host::VorlinMetalSurfaceView& v, const Line& line) {
  double a[4] = {};
  bool ok = line.words.size() == 5;
  // Stops at the first word that is not a number. With a wrong word count ok is false from the
  // start and no word is read.
  for (size_t i = 0; ok && i < 4; ++i) {
    const auto n = parseNumber(line.words[i + 1]);
    ok = n.has_value();
    if (ok) a[i] = *n;
  }
  if (!ok) {
    fail(line, "owners X Y DX DY");
    return true;
  }
  std::string chainText;
  host::WheelOwners owners;
  if (const host::SurfaceScrollDriverState* st = v.scrollDriverState.get()) {
    // Turned from the script's top-left count to the view's bottom-left one: Y 50 on a surface 600
    // high becomes 550. The deltas are passed on without a change of sign.
    const standin::Point p{a[0], v.surfaceBoundsHeight() - a[1]};
    const host::WheelChain chain = host::wheelCandidateChainAtPoint(*st, p);
    for (const host::VorlinScrollDriverView* d : chain) chainText += (chainText.empty() ? "" : ",") + idOf(d);
    // Both axes are resolved in the same chain, and each can end with a different driver, so x and
    // y are printed separately.
    owners = host::resolveWheelOwnersInChain(chain, a[2], a[3]);
  }
  out("result chain=" + (chainText.empty() ? std::string("-") : chainText) + " x=" + idOf(owners.x) +
      " y=" + idOf(owners.y));
  return true;
}

}  // namespace

bool runScrollDriverCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  // Foreign words are turned away before the surface is looked up. Otherwise each command of
  // another family would report a missing surface.
  if (command != "drivers" && command != "driver-state" && command != "bounds" && command != "owners") return false;
  host::VorlinMetalSurfaceView* v = driverSurface(session, line);
  if (v == nullptr) return true;
  if (command == "drivers") return runDrivers(session, line);
  if (command == "driver-state") return runDriverState(*v);
  if (command == "bounds") return runBounds(*v, line);
  // Reached only by "owners". A command added to the list above also needs its own branch before
  // this line, or it would run as owners.
  return runOwners(*v, line);
}

}  // namespace vorlin::tools::host_script
