// The macOS platform's slots that cut or refuse lists before the host sees
// them (accessibility nodes, scroll drivers and occluders, context-menu
// items), called with lists of a given length over the script's host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/appkit_host.hpp"
#include "host_script.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/error_name.hpp"

namespace vorlin::tools::host_script {

const char* const kSlotUsage =
    "  slot a11y LABEL N [window=W]    the platform's accessibility slot with N nodes (ids 1…N); prints its\n"
    "                                  answer and how many nodes the surface holds\n"
    "  slot drivers LABEL N M [window=W]  the scroll-driver slot with N drivers and M occluders; prints its\n"
    "                                  answer and how many of each the host holds\n"
    "  slot context WINDOW X Y N [label=L] [token=T]  the context-menu slot with N items (ids 1…N)\n"
    "  slot decode PATH [cap=N]        the decode slot over the file's bytes into an N-byte buffer\n"
    "                                  (1,310,720 by default); prints the size or the error\n";

namespace {

namespace pt = platform::types;
namespace mac = platform::macos::root;

// The platform's record over the script's host, made at the first slot
// line. It is never destroyed: that would take the host with it.
const pt::Platform* platformOf(Session& session) {
  // The statics tie the record to the host of the first session that gets here; later calls return
  // the same record whatever session they pass. When create fails the pointer stays null, so the
  // next slot line tries again.
  static mac::MacPlatform* record = nullptr;
  static pt::Platform value{};
  if (record == nullptr) {
    auto made = mac::create(session.host, pt::Text("demo"), pt::Text{});
    if (!made) return nullptr;
    record = *made;
    // Kept in a static because the caller gets a pointer to it, which has to stay valid after the
    // return.
    value = mac::platform(record);
  }
  return &value;
}

std::string statusText(Status s) { return s ? std::string("ok") : std::string(errorNameText(s.error())); }

// Window 1 stands in both when window= is absent and when its value does not parse.
uint64_t windowOf(const Line& line) {
  const auto w = line.option("window");
  const auto id = w ? parseUnsigned(*w) : std::nullopt;
  return id.value_or(1);
}

void runAccessibility(Session& session, const pt::Platform& p, const Line& line) {
  const auto label = line.text(2);
  // The count leaves out the command word: "slot a11y LABEL N" has three positionals, with the
  // label at index 2 and N at index 3. N is read only once that count holds.
  const auto n = line.positionalCount() == 3 ? parseUnsigned(line.words[3]) : std::nullopt;
  // The fallback 0 only lets the limit be tested in the same condition; a missing N is still
  // refused there by !n.
  const size_t count = n.value_or(0);
  if (!label || !n || count > 1000) return fail(line, "slot a11y LABEL N (N up to 1000)");
  // Sized once, before any label is made from a string, so no string moves while a node may refer
  // to its bytes. Both vectors live until the slot has answered.
  std::vector<std::string> names(count);
  std::vector<pt::WidgetAccessibilityNode> nodes(count);
  for (size_t i = 0; i < count; ++i) {
    names[i] = "n" + std::to_string(i + 1);
    nodes[i].widgetId = i + 1;
    nodes[i].label = pt::Text(names[i]);
  }
  const uint64_t windowId = windowOf(line);
  const pt::WidgetAccessibilityUpdate update{windowId, pt::Text(*label), nodes.data(), nodes.size()};
  const Status s = p.services.updateWidgetAccessibility(p.services.context, update);
  // Read back from the host after the call, because the slot may hold fewer nodes than were sent.
  // No record for this window and label prints as held=0.
  const host::SurfaceAccessibilityRecord* held = session.object().surfaceAccessibility(windowId, *label);
  out("result " + statusText(s) + " held=" + std::to_string(held != nullptr ? held->count : 0));
}

void runDrivers(Session& session, const pt::Platform& p, const Line& line) {
  const auto label = line.text(2);
  const auto n = line.positionalCount() == 4 ? parseUnsigned(line.words[3]) : std::nullopt;
  const auto m = line.positionalCount() == 4 ? parseUnsigned(line.words[4]) : std::nullopt;
  const size_t driverCount = n.value_or(0), occluderCount = m.value_or(0);
  if (!label || !n || !m || driverCount > 1000 || occluderCount > 1000) {
    return fail(line, "slot drivers LABEL N M (up to 1000 each)");
  }
  std::vector<pt::GpuSurfaceScrollDriver> drivers(driverCount);
  // The drivers differ only in their ids, 1 to N; each has the same 100 by 100 frame over a
  // document 400 high.
  for (size_t i = 0; i < driverCount; ++i) {
    drivers[i].driverId = i + 1;
    drivers[i].frame = pt::Rect{0, 0, 100, 100};
    drivers[i].documentHeight = 400;
    drivers[i].grantsY = 1;
  }
  const std::vector<pt::Rect> occluders(occluderCount, pt::Rect{0, 0, 10, 10});
  const Status s = p.services.setGpuSurfaceScrollDrivers(p.services.context, windowOf(line), pt::Text(*label),
                                                         drivers.data(), drivers.size(), occluders);
  const host::VorlinAppKitHost& h = session.object();
  // The host keeps its occluders as a flat list with four numbers to a rectangle, so 3 occluders
  // are 12 entries and 12 / 4 prints 3.
  out("result " + statusText(s) + " drivers=" + std::to_string(h.scrollDrivers().size()) +
      " occluders=" + std::to_string(h.occluders().size() / 4));
}

void runContext(Session& session, const pt::Platform& p, const Line& line) {
  const auto windowId = line.positionalCount() == 5 ? parseUnsigned(line.words[2]) : std::nullopt;
  const auto x = line.positionalCount() == 5 ? parseNumber(line.words[3]) : std::nullopt;
  const auto y = line.positionalCount() == 5 ? parseNumber(line.words[4]) : std::nullopt;
  const auto n = line.positionalCount() == 5 ? parseUnsigned(line.words[5]) : std::nullopt;
  const auto label = line.option("label").value_or(std::string{});
  const auto tokenText = line.option("token");
  // Without token= the session's next token is used. A token= that does not parse leaves this
  // empty and is refused below rather than replaced.
  const auto token = tokenText ? parseUnsigned(*tokenText) : std::optional<uint64_t>(session.nextContextToken);
  const size_t count = n.value_or(0);
  if (!windowId || !x || !y || !n || count > 1000 || !token) {
    return fail(line, "slot context WINDOW X Y N [label=L] [token=T] (N up to 1000)");
  }
  // The counter moves only after the arguments have passed and only when its own token was taken.
  // It moves before the slot is called, so a refused request uses up its token as well.
  if (!tokenText) ++session.nextContextToken;
  // As in runAccessibility, the titles get their full size first, so they stay in place while the
  // items refer to them.
  std::vector<std::string> titles(count);
  std::vector<pt::ContextMenuItem> items(count);
  for (size_t i = 0; i < count; ++i) {
    titles[i] = "i" + std::to_string(i + 1);
    items[i] = pt::ContextMenuItem{pt::Text(titles[i]), static_cast<uint32_t>(i + 1), true, false};
  }
  const pt::ContextMenuRequest request{*windowId, pt::Text(label), *token, items, static_cast<float>(*x),
                                       static_cast<float>(*y)};
  out("result " + statusText(p.services.showContextMenu(p.services.context, request)));
}

// The file's bytes: a regular file of at most 64 MiB, opened without
// waiting on a FIFO.
std::optional<std::string> readRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  std::optional<std::string> bytes;
  // The checks ask the open descriptor and not the path, so they describe the very file that is
  // read. The limit is 64 × 1,048,576 = 67,108,864 bytes, and a file of exactly that size passes.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (64 << 20)) {
    std::string data(static_cast<size_t>(st.st_size), '\0');
    size_t have = 0;
    // One read may return fewer bytes than asked for, so the loop goes on from `have` until the
    // string is full, the file ends or a read fails.
    while (have < data.size()) {
      const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    // Cuts off the zero bytes that were never filled, as when the file shrank after its size was
    // taken.
    data.resize(have);
    bytes = std::move(data);
  }
  ::close(fd);
  return bytes;
}

void runDecode(const pt::Platform& p, const Line& line) {
  const auto path = line.text(2);
  const auto capText = line.option("cap");
  // A cap= that does not parse stays empty and is refused below; the default applies only when the
  // option is absent.
  const auto cap = capText ? parseUnsigned(*capText) : std::optional<uint64_t>(1'310'720);
  const size_t capacity = cap.value_or(0);
  // 256 × 1,048,576 is the 268,435,456 named in the message. The test comes before the buffer is
  // allocated, so a huge N costs no memory.
  if (!path || line.positionalCount() != 2 || !cap || capacity > (256u << 20)) {
    return fail(line, "slot decode PATH [cap=N] (N up to 268435456)");
  }
  const auto bytes = readRegularFile(*path);
  if (!bytes) return fail(line, "no regular file of at most 64 MiB at " + *path);
  std::vector<uint8_t> buffer(capacity);
  const auto decoded = p.services.decodeImage(
      p.services.context, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), buffer);
  // A decoder's refusal is an answer of the slot, so it is printed as a result; fail is kept for a
  // bad line or an unreadable file.
  if (!decoded) return out("result " + std::string(errorNameText(decoded.error())));
  // The byte count is that of the decoded pixels, not the capacity of the buffer.
  out("result ok width=" + std::to_string(decoded->width) + " height=" + std::to_string(decoded->height) +
      " bytes=" + std::to_string(decoded->pixels.size()));
}

}  // namespace

// Returns false only when the line is not a slot line; a refused one still counts as handled. The
// platform's record is made before the slot's name is looked at, so even an unknown name creates
// it.
bool runSlotCommand(Session& session, const Line& line) {
  if (line.words[0] != "slot") return false;
  const pt::Platform* p = platformOf(session);
  // A bare "slot" gives the empty name, which matches no branch and ends in the usage error.
  const std::string_view which = line.words.size() >= 2 ? line.words[1] : std::string_view{};
  if (p == nullptr) {
    fail(line, "the platform's record could not be made");
  } else if (which == "a11y") {
    runAccessibility(session, *p, line);
  } else if (which == "drivers") {
    runDrivers(session, *p, line);
  } else if (which == "context") {
    runContext(session, *p, line);
  } else if (which == "decode") {
    runDecode(*p, line);
  } else {
    fail(line, "slot a11y|drivers|context|decode …");
  }
  return true;
}

}  // namespace vorlin::tools::host_script
