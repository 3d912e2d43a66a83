// Element options and nodes: the defaults view code starts from, the widget
// an element's options make, the node `el` builds in the arena (handlers,
// keys, tokens, menus, children, media surfaces), paragraphs with their
// link targets, and a build whose arena is exhausted.
#include "vorlin/app/elements.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/app/video.hpp"

namespace vorlin::test::ui_elements {
namespace {

using namespace vorlin::ui;

// NaN compares unequal to itself, so a row that expects it needs the isnan branch in the width
// test instead of EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The message type the templates are instantiated with here. The tag tells which binding produced
// a message and the value carries its payload; the defaulted equality lets EXPECT_EQ compare whole
// messages, also inside std::optional.
struct Msg {
  uint32_t tag = 0;
  float value = 0;
  bool operator==(const Msg&) const = default;
};

// Each of these functions returns its own tag with a number taken from its argument, so a result
// shows both which function ran and what it was given: valueMsg(0.5f) is {3, 0.5}.
Msg valueMsg(float v) noexcept { return Msg{3, v}; }
Msg resizeMsg(float v) noexcept { return Msg{10, v}; }
// The size counts bytes, not characters.
Msg inputMsg(std::string_view edited) noexcept { return Msg{5, float(edited.size())}; }
Msg linkMsg(std::string_view link) noexcept { return Msg{77, float(link.size())}; }
// The scroll and pointer functions return an optional, so their signatures allow for no message;
// these two return one for every input.
std::optional<Msg> scrollMsg(const ScrollMetrics& m) noexcept { return Msg{6, m.offsetY}; }
std::optional<Msg> pointerMsg(const HandlerInput& in) noexcept { return Msg{13, in.value}; }

using Options = ElementOptions<Msg>;
using Node = ElementNode<Msg>;

// Takes every byte the arena can still give, so the next allocation fails.
void exhaust(Arena& arena) {
  // Each size is taken until it fails and then halved, so whatever is left after one size is
  // smaller than it and the next sizes eat into it. The last round takes single bytes, and 1 / 2 =
  // 0 ends the loop. Alignment 1 keeps padding from hiding free bytes.
  for (size_t size = Arena::kMaxBytes; size >= 1; size /= 2) {
    while (arena.allocate(size, 1) != nullptr) {
    }
  }
  // A failed ASSERT returns from this helper only; the test that called it goes on.
  ASSERT_EQ(arena.allocate(1, 1), nullptr);
}

// View code sets just the options it needs and relies on the rest. The non-zero defaults matter
// most, since zero initialisation would lose them: an opacity of 1, the identity transform, the
// anchor offset of 4 and the split fraction of -1.
TEST(ElementOptions, DefaultsAreTheTemplateViewsStartFrom) {
  const Options o;
  EXPECT_EQ(o.opacity, 1.0f);
  // Together the six numbers are the identity: a and d are 1 and the rest 0, so a point maps to
  // itself.
  EXPECT_EQ(o.transform.a, 1.0f);
  EXPECT_EQ(o.transform.b, 0.0f);
  EXPECT_EQ(o.transform.c, 0.0f);
  EXPECT_EQ(o.transform.d, 1.0f);
  EXPECT_EQ(o.transform.tx, 0.0f);
  EXPECT_EQ(o.transform.ty, 0.0f);
  EXPECT_EQ(o.anchorOffset, 4.0f);
  EXPECT_EQ(o.passThrough14, 0xFFFFFFFFu);
  EXPECT_EQ(o.splitOpeningFraction, -1.0f);
  EXPECT_EQ(o.splitEasing, 1);
  // The optional fields start empty rather than zero or false, because a set false has its own
  // meaning: wrap = false keeps a text on one line, while an empty wrap leaves the widget alone.
  EXPECT_FALSE(o.key.has_value());
  EXPECT_FALSE(o.idKey.has_value());
  EXPECT_FALSE(o.wrap.has_value());
  EXPECT_FALSE(o.styleTokens.background.set);
  EXPECT_FALSE(o.styleTokens.radius.has_value());
  EXPECT_FALSE(o.onPress.has_value());
  EXPECT_EQ(o.onInput, nullptr);
  EXPECT_TRUE(o.contextMenu.empty());

  // The widget of the defaults: the constant and always-set fields.
  const Widget w = widgetFromOptions(WidgetKind::column, o);
  EXPECT_EQ(w.kind, WidgetKind::column);
  EXPECT_EQ(w.opacity, 1.0f);
  EXPECT_EQ(w.imageOpacity, 1.0f);
  EXPECT_EQ(w.imageSampling, 1);
  EXPECT_EQ(w.modal, 1);
  EXPECT_EQ(w.anchorOffset, 4.0f);
  EXPECT_EQ(w.transform.a, 1.0f);
  EXPECT_EQ(w.transform.d, 1.0f);
  EXPECT_EQ(w.role, 0);
  EXPECT_EQ(w.paddingDefaulted, 0);
  // The conversion fills in a single widget. Children are linked later by the finalisation, and
  // spans come from a paragraph.
  EXPECT_TRUE(w.children.empty());
  EXPECT_TRUE(w.spans.empty());
  // These stay empty optionals, so "not expandable" and "not in a set" can be told from collapsed
  // and from position 0.
  EXPECT_FALSE(w.expanded.has_value());
  EXPECT_FALSE(w.setIndex.has_value());
}

// Zero counts as unset for padding, gap and cross alignment, and each kind puts its own default
// there. It follows that an explicit padding of 0 on a card still gives 16 or 24; any other
// padding is used on all four sides.
TEST(ElementOptions, KindPaddingGapAndCrossDefaults) {
  struct Case {
    const char* name;
    WidgetKind kind;
    float padding, gap;
    uint8_t size, cross;
    // The sides are in the order of the widget's padding array: index 0 is the top, then right,
    // bottom and left.
    float top, right, bottom, left;
    float wantGap;
    uint8_t wantCross;
    bool defaulted;
  };
  // After the kind come the inputs padding, gap, size and cross, then the four sides, the gap, the
  // cross alignment and the flag expected. Gap and padding are defaulted separately: a small card
  // with padding 5 gets 5 on each side but still the default gap of 12.
  const Case cases[] = {
      {"small card", WidgetKind::card, 0, 0, 1, 0, 16, 16, 16, 16, 12, 0, true},
      {"small card with padding 5", WidgetKind::card, 5, 0, 1, 0, 5, 5, 5, 5, 12, 0, false},
      {"regular card", WidgetKind::card, 0, 0, 0, 0, 24, 24, 24, 24, 12, 0, true},
      {"large card", WidgetKind::card, 0, 0, 2, 0, 24, 24, 24, 24, 12, 0, true},
      {"card with a gap", WidgetKind::card, 0, 4, 0, 0, 24, 24, 24, 24, 4, 0, true},
      {"bubble", WidgetKind::bubble, 0, 0, 0, 0, 10, 12, 10, 12, 0, 0, true},
      {"bubble with padding", WidgetKind::bubble, 2, 0, 0, 0, 2, 2, 2, 2, 0, 0, false},
      {"alert", WidgetKind::alert, 0, 0, 0, 0, 16, 16, 16, 16, 12, 0, true},
      {"alert with a gap", WidgetKind::alert, 0, 3, 0, 0, 16, 16, 16, 16, 3, 0, true},
      {"tabs, cross unset", WidgetKind::tabs, 0, 0, 0, 0, 3, 3, 3, 3, 0, 2, true},
      {"tabs, cross set", WidgetKind::tabs, 0, 0, 0, 1, 3, 3, 3, 3, 0, 1, true},
      // The centred default comes with the default padding.
      {"tabs with padding", WidgetKind::tabs, 8, 0, 0, 0, 8, 8, 8, 8, 0, 0, false},
      {"column keeps zero", WidgetKind::column, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
      {"column keeps its padding and gap", WidgetKind::column, 7, 6, 0, 3, 7, 7, 7, 7, 6, 3, false},
      {"row, cross unset stays", WidgetKind::row, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.padding = c.padding;
    o.gap = c.gap;
    o.size = c.size;
    o.cross = c.cross;
    const Widget w = widgetFromOptions(c.kind, o);
    EXPECT_EQ(w.padding[0], c.top);
    EXPECT_EQ(w.padding[1], c.right);
    EXPECT_EQ(w.padding[2], c.bottom);
    EXPECT_EQ(w.padding[3], c.left);
    EXPECT_EQ(w.gap, c.wantGap);
    EXPECT_EQ(w.crossAlign, c.wantCross);
    // The flag records that the kind's own padding was put in, not that the option was zero: a
    // column with padding 0 has no default to apply and leaves it clear.
    EXPECT_EQ(w.paddingDefaulted != 0, c.defaulted);
  }
}

// The widget's minimum width is the larger of width and minWidth, while its maximum is the width
// alone. With width 40 and minWidth 60 the minimum becomes 60 and the maximum stays 40, so the
// minimum may exceed the maximum.
TEST(ElementOptions, WidthBoundsAndResizablePanels) {
  struct Case {
    const char* name;
    WidgetKind kind;
    float width, minWidth, height;
    // What the widget should hold: preferred is its minWidth, and the two fixed values are its
    // maxWidth and maxHeight, where a resizable panel expects 0.
    float preferred, fixedWidth, fixedHeight;
  };
  const Case cases[] = {
      {"minimum wins", WidgetKind::column, 40, 60, 0, 60, 40, 0},
      {"width wins", WidgetKind::column, 80, 60, 30, 80, 80, 30},
      {"NaN width gives the minimum", WidgetKind::column, kNaN, 60, 0, 60, kNaN, 0},
      {"no bounds", WidgetKind::text, 0, 0, 0, 0, 0, 0},
      {"resizable panel has no fixed size", WidgetKind::resizable_panel, 200, 50, 100, 200, 0, 0},
      {"resizable panel keeps a larger minimum", WidgetKind::resizable_panel, 20, 50, 10, 50, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.width = c.width;
    o.minWidth = c.minWidth;
    o.height = c.height;
    const Widget w = widgetFromOptions(c.kind, o);
    EXPECT_EQ(w.minWidth, c.preferred);
    // A NaN width passes through to the maximum unchanged, although the minimum falls back to
    // minWidth.
    if (std::isnan(c.fixedWidth)) {
      EXPECT_TRUE(std::isnan(w.maxWidth));
    } else {
      EXPECT_EQ(w.maxWidth, c.fixedWidth);
    }
    EXPECT_EQ(w.maxHeight, c.fixedHeight);
    // The height becomes the minimum for resizable panels too: a height of 100 gives a minimum of
    // 100 next to a maximum of 0.
    EXPECT_EQ(w.minHeight, c.height);
  }
}

// The options get values other than zero, so a field that the conversion drops or swaps with a
// neighbour shows up in the checks. Several fields change their name or type on the way, such as
// label to accessibilityLabel and main to mainAlign.
TEST(ElementOptions, OptionsReachTheirWidgetFields) {
  Options o;
  o.text = "hello";
  o.placeholder = "type";
  o.icon = "mic";
  o.label = "Record";
  o.role = WidgetRole::button;
  o.actions.press = 1;
  o.hidden = true;
  o.focusable = true;
  o.grow = 2;
  o.value = 0.25f;
  o.opacity = 0.5f;
  o.transform = Affine{2, 0, 0, 2, 5, 6};
  o.main = 2;
  o.variant = 4;
  o.disabled = true;
  o.overflow = 1;
  o.textAlign = 1;
  // Three pure colours, one channel each, so a mix-up between the slots is visible: the background
  // must come out with red 1 and the text colour with green 1. The accent is left out and has to
  // stay empty.
  o.styleColors.background = Color{1, 0, 0, 1};
  o.styleColors.foreground = Color{0, 1, 0, 1};
  o.styleColors.border = Color{0, 0, 1, 1};
  o.styleColors.radius = 6;
  o.virtualItemCount = 300;
  o.virtualList = true;
  o.scrollX = 12;
  o.scrollAxes = 2;
  o.expanded = true;
  o.semanticValue = 0.5f;
  o.positionInSet = 2;
  o.setSize = 5;
  o.frame = Rect{1, 2, 3, 4};
  // Side and alignment are set while the element is not yet anchored; the first conversion must
  // ignore both.
  o.anchorSide = 1;
  o.anchorAlign = 2;
  const Widget w = widgetFromOptions(WidgetKind::button, o);
  EXPECT_EQ(w.text, "hello");
  EXPECT_EQ(w.placeholder, "type");
  EXPECT_EQ(w.icon, "mic");
  EXPECT_EQ(w.accessibilityLabel, "Record");
  EXPECT_EQ(w.role, uint8_t(WidgetRole::button));
  EXPECT_EQ(w.actions.press, 1);
  EXPECT_EQ(w.hidden, 1);
  EXPECT_EQ(w.focusable, 1);
  EXPECT_EQ(w.grow, 2);
  EXPECT_EQ(w.value, 0.25f);
  EXPECT_EQ(w.opacity, 0.5f);
  EXPECT_EQ(w.transform.a, 2);
  EXPECT_EQ(w.transform.ty, 6);
  EXPECT_EQ(w.mainAlign, 2);
  EXPECT_EQ(w.variant, 4);
  EXPECT_EQ(w.disabled, 1);
  EXPECT_EQ(w.textOverflow, 1);
  EXPECT_EQ(w.textAlign, 1);
  ASSERT_TRUE(w.background.has_value());
  EXPECT_EQ(w.background->r, 1);
  ASSERT_TRUE(w.textColor.has_value());
  EXPECT_EQ(w.textColor->g, 1);
  ASSERT_TRUE(w.borderColor.has_value());
  EXPECT_FALSE(w.accentColor.has_value());
  EXPECT_EQ(w.cornerRadius, std::optional<float>(6));
  EXPECT_EQ(w.itemCount, 300u);
  EXPECT_EQ(w.virtualized, 1);
  EXPECT_EQ(w.scrollX, 12);
  EXPECT_EQ(w.scrollAxes, 2);
  EXPECT_EQ(w.expanded, std::optional<uint8_t>(1));
  EXPECT_EQ(w.accessibilityValue, std::optional<float>(0.5f));
  EXPECT_EQ(w.setIndex, std::optional<uint32_t>(2));
  EXPECT_EQ(w.setSize, std::optional<uint32_t>(5));
  EXPECT_EQ(w.frame.width, 3);
  // Anchor placement applies only to an anchored element.
  EXPECT_EQ(w.anchored, 0);
  EXPECT_EQ(w.anchorAbove, 0);
  EXPECT_EQ(w.anchorAlign, 0);
  // The same options are converted again with the flag set, and now side 1 arrives as anchorAbove
  // 1 and alignment 2 as 2.
  o.anchored = true;
  const Widget anchored = widgetFromOptions(WidgetKind::popover, o);
  EXPECT_EQ(anchored.anchored, 1);
  EXPECT_EQ(anchored.anchorAbove, 1);
  EXPECT_EQ(anchored.anchorAlign, 2);

  // Either of selected and checked sets the one flag.
  struct Case {
    bool selected, checked;
    uint8_t want;
  };
  for (const Case c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 1}, Case{true, true, 1}}) {
    Options s;
    s.selected = c.selected;
    s.checked = c.checked;
    // The two bools are streamed into the failure text, so "10" names the row with selected set
    // and checked clear.
    EXPECT_EQ(widgetFromOptions(WidgetKind::checkbox, s).selected, c.want) << c.selected << c.checked;
  }
  // The kind is the low 6 bits.
  EXPECT_EQ(widgetFromOptions(WidgetKind::terminal, Options{}).kind, WidgetKind::terminal);
}

// A node must not depend on the lists, messages and key bytes of the options it was built from, so
// `el` copies them into the arena. The test checks both the contents of the copies and that their
// addresses differ from the sources.
TEST(UiElement, CopiesHandlersKeysTokensMenusAndChildren) {
  Arena arena;
  Ui ui(arena);
  Options leaf;
  leaf.text = "leaf";
  const Node a = ui.el(WidgetKind::text, leaf);
  // Changing the options after the call must not reach node a, which is checked below through the
  // texts of the two children.
  leaf.text = "other";
  const Node b = ui.el(WidgetKind::text, leaf);
  EXPECT_EQ(arena.used(), 0u) << "an element without lists allocates nothing";

  // A std::string rather than a literal, so its bytes can be overwritten after the build to show
  // that the key has its own.
  std::string keyText = "row-7";
  Options o;
  o.onPress = Msg{0, 1};
  o.onDoublePress = Msg{1, 0};
  o.onToggle = Msg{2, 0};
  // A fixed change message and the function in onValue are bound together; the node keeps both
  // side by side.
  o.onChange = Msg{3, 9};
  o.onSubmit = Msg{4, 0};
  o.onDismiss = Msg{8, 0};
  o.onHold = Msg{9, 0};
  o.onEndReached = Msg{11, 0};
  o.onStartReached = Msg{12, 0};
  o.onHoverEnter = Msg{14, 0};
  o.onHoverLeave = Msg{15, 0};
  o.onInput = inputMsg;
  o.onValue = valueMsg;
  o.onResize = resizeMsg;
  o.onScroll = scrollMsg;
  o.onPointerOrKey = pointerMsg;
  o.key = WidgetKey::ofString(keyText);
  o.idKey = WidgetKey::ofInteger(-4);
  o.wrap = false;
  o.styleTokens.background = {1, true};
  o.styleTokens.foreground = {5, true};
  o.styleTokens.radius = 2;
  o.terminalId = 44;
  o.anchoredSurface = true;  // dropped: the element is not anchored
  // Three shapes of item: one with a message, a separator without a label or message, and a
  // disabled one that still carries its message.
  const ElementMenuItem<Msg> menu[] = {
      {"Copy", Msg{50, 0}, true, false}, {"", std::nullopt, true, true}, {"Delete", Msg{51, 0}, false, false}};
  o.contextMenu = menu;
  const Node kids[] = {a, b};
  const Node n = ui.el(WidgetKind::row, o, std::span<const Node>(kids));
  EXPECT_FALSE(ui.outOfMemory());

  // Stored messages by handler kind, copies in the arena.
  struct Slot {
    HandlerKind kind;
    uint32_t tag;
  };
  const Slot slots[] = {
      {HandlerKind::press, 0},        {HandlerKind::double_press, 1}, {HandlerKind::toggle, 2},
      {HandlerKind::change, 3},       {HandlerKind::submit, 4},       {HandlerKind::dismiss, 8},
      {HandlerKind::hold, 9},         {HandlerKind::end_reached, 11}, {HandlerKind::start_reached, 12},
      {HandlerKind::hover_enter, 14}, {HandlerKind::hover_leave, 15}};
  for (const Slot& s : slots) {
    SCOPED_TRACE(int(s.kind));
    // The lookup gives a pointer to the stored message, or null where the kind has none, so it is
    // asserted before it is read.
    const Msg* m = n.handlers.message(s.kind);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->tag, s.tag);
  }
  // A different address than the option's own message shows that the node holds a copy and
  // outlives the options.
  EXPECT_NE(n.handlers.message(HandlerKind::press), &*o.onPress);
  EXPECT_EQ(n.handlers.message(HandlerKind::change)->value, 9);
  // No message is stored for these kinds: input, scroll, resize and pointer_or_key were bound as
  // functions, and the messages of a context menu sit in its items.
  for (HandlerKind k : {HandlerKind::input, HandlerKind::scroll, HandlerKind::context_menu, HandlerKind::resize,
                        HandlerKind::pointer_or_key}) {
    EXPECT_EQ(n.handlers.message(k), nullptr) << int(k);
  }
  // Functions are held as plain pointers, so comparing the address is enough.
  EXPECT_EQ(n.handlers.onInput, &inputMsg);
  EXPECT_EQ(n.handlers.onValue(0.5f), (Msg{3, 0.5f}));
  EXPECT_EQ(n.handlers.onResize(0.25f), (Msg{10, 0.25f}));
  EXPECT_EQ(n.handlers.onScroll, &scrollMsg);
  EXPECT_EQ(n.handlers.onPointerOrKey, &pointerMsg);

  // Keys: a string key's bytes are the arena's.
  ASSERT_TRUE(n.key.has_value());
  EXPECT_EQ(*n.key, WidgetKey::ofString("row-7"));
  // The address check alone would pass if the bytes were merely moved elsewhere in the caller's
  // string; overwriting the first letter next shows that the key reads its own copy.
  EXPECT_NE(n.key->text.data(), keyText.data());
  keyText[0] = 'X';
  EXPECT_EQ(n.key->text, "row-7");
  EXPECT_EQ(n.idKey, std::optional<WidgetKey>(WidgetKey::ofInteger(-4)));

  EXPECT_EQ(n.wrap, std::optional<bool>(false));
  EXPECT_TRUE(n.styleTokens.background.set);
  EXPECT_EQ(n.styleTokens.foreground.id, 5);
  EXPECT_EQ(n.styleTokens.radius, std::optional<uint8_t>(2));
  EXPECT_EQ(n.widget.terminalId, 44u);
  EXPECT_EQ(n.widget.anchoredSurface, 0);
  // Neither value comes from the options. Both start at 0 on the node, and code that wants them
  // sets them there after `el` returns.
  EXPECT_EQ(n.textGroupKey, 0u);
  EXPECT_EQ(n.observerTag, 0u);

  ASSERT_EQ(n.contextMenu.size(), 3u);
  EXPECT_NE(n.contextMenu.data(), menu);
  EXPECT_EQ(n.contextMenu[0].label, "Copy");
  EXPECT_EQ(n.contextMenu[0].msg, std::optional<Msg>(Msg{50, 0}));
  EXPECT_TRUE(n.contextMenu[1].separator);
  EXPECT_FALSE(n.contextMenu[2].enabled);

  ASSERT_EQ(n.children.size(), 2u);
  // The child nodes are copied by value into the arena, so the local array may go away once the
  // parent is built.
  EXPECT_NE(n.children.data(), kids);
  EXPECT_EQ(n.children[0].widget.text, "leaf");
  EXPECT_EQ(n.children[1].widget.text, "other");
  EXPECT_EQ(n.widget.kind, WidgetKind::row);
  EXPECT_TRUE(n.widget.children.empty()) << "the finalisation links the widgets";

  // An anchored element keeps the anchored-surface flag.
  Options anchored;
  anchored.anchored = true;
  anchored.anchoredSurface = true;
  EXPECT_EQ(ui.el(WidgetKind::popover, anchored).widget.anchoredSurface, 1);
}

// The surface id always becomes the image id, but fit and aspect depend on the binding. Fit is 1
// for a media surface whose id is the bound one or the declared video's; the aspect also needs the
// bound id to match and both sizes to be non-zero. Id 0 means no surface and matches nothing, even
// a binding with id 0.
TEST(UiElement, MediaSurfacesFitTheBoundSurface) {
  const uint64_t video = uint64_t(runtime::ui_app::kDeclaredVideoSurfaceId);
  // Pins the constant, so a change to the declared id shows up here and not just in whatever
  // shares it.
  EXPECT_EQ(video, 0x1766964656F5Fu);
  struct Case {
    const char* name;
    WidgetKind kind;
    uint64_t surface;
    BoundMediaSurface bound;
    uint8_t fit;
    std::optional<MediaAspect> aspect;
  };
  const Case cases[] = {
      {"bound with its size", WidgetKind::media_surface, 7, {7, 640, 360}, 1, MediaAspect{640, 360}},
      {"bound, width unknown", WidgetKind::media_surface, 7, {7, 0, 360}, 1, std::nullopt},
      {"bound, height unknown", WidgetKind::media_surface, 7, {7, 640, 0}, 1, std::nullopt},
      {"another surface", WidgetKind::media_surface, 8, {7, 640, 360}, 0, std::nullopt},
      {"the declared video", WidgetKind::media_surface, video, {7, 640, 360}, 1, std::nullopt},
      {"the declared video, bound", WidgetKind::media_surface, video, {video, 320, 240}, 1, MediaAspect{320, 240}},
      {"no surface, nothing bound", WidgetKind::media_surface, 0, {0, 640, 360}, 0, std::nullopt},
      {"not a media surface", WidgetKind::image, 7, {7, 640, 360}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    Ui ui(arena);
    // The binding has to be in place before `el` runs, because the node takes its fit and aspect
    // from it while it is built.
    ui.boundMediaSurface = c.bound;
    Options o;
    o.surfaceId = c.surface;
    const Node n = ui.el(c.kind, o);
    EXPECT_EQ(n.widget.imageId, c.surface);
    EXPECT_EQ(n.widget.imageFit, c.fit);
    // Presence is asserted first, since reading an empty optional is undefined.
    ASSERT_EQ(n.widget.mediaAspect.has_value(), c.aspect.has_value());
    if (c.aspect) {
      EXPECT_EQ(n.widget.mediaAspect->width, c.aspect->width);
      EXPECT_EQ(n.widget.mediaAspect->height, c.aspect->height);
    }
  }
}

// A paragraph writes its runs one after another into a single text and makes each span a view into
// it. "see ", "and" and " this" join to "see and this" with the spans at 0, 4 and 7. Each run with
// a link also adds a child that can be focused and pressed.
TEST(UiParagraph, JoinsSpanTextsAndAddsLinkTargets) {
  struct Case {
    const char* name;
    std::vector<TextSpan> spans;
    bool withSpanMsg;
    std::string text;
    // The byte offset of each run in the joined text. An empty run shares its offset with the run
    // after it: "a", "" and "bc" start at 0, 1 and 1.
    std::vector<size_t> offsets;
    std::vector<std::string> linkLabels;
  };
  // The last row shows that the link, not the text, decides whether there is a child: an empty
  // linked run still gets one, with an empty name.
  const Case cases[] = {
      {"no spans", {}, true, "", {}, {}},
      {"plain runs", {{.text = "a"}, {.text = ""}, {.text = "bc"}}, true, "abc", {0, 1, 1}, {}},
      {"a link on the last run",
       {{.text = "a"}, {.text = ""}, {.text = "bc", .link = "https://x"}},
       true,
       "abc",
       {0, 1, 1},
       {"bc"}},
      {"two links, no message",
       {{.text = "see ", .link = "l1"}, {.text = "and"}, {.text = " this", .link = "l2"}},
       false,
       "see and this",
       {0, 4, 7},
       {"see ", " this"}},
      {"an empty linked run", {{.text = "", .link = "l"}}, true, "", {0}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    Ui ui(arena);
    Options o;
    // The runs replace this text even when there are none, in which case the widget's text is
    // empty.
    o.text = "replaced";
    o.label = "para";
    if (c.withSpanMsg) o.spanMsg = linkMsg;
    const Node n = ui.paragraph(o, std::span<const TextSpan>(c.spans));
    EXPECT_FALSE(ui.outOfMemory());
    EXPECT_EQ(n.widget.kind, WidgetKind::text);
    EXPECT_EQ(n.widget.accessibilityLabel, "para");
    EXPECT_EQ(std::string(n.widget.text), c.text);
    ASSERT_EQ(n.widget.spans.size(), c.spans.size());
    for (size_t i = 0; i < c.spans.size(); ++i) {
      const TextSpan& s = n.widget.spans[i];
      EXPECT_EQ(s.text, c.spans[i].text);
      EXPECT_EQ(s.link, c.spans[i].link);
      // An empty joined text need not have a buffer, and subtracting unrelated pointers is
      // undefined, so offsets are compared only where there is text.
      if (!c.text.empty()) {
        EXPECT_EQ(size_t(s.text.data() - n.widget.text.data()), c.offsets[i]) << i;
      }
    }
    // Two empty lists may both have a null pointer, which would make the address check fail for no
    // reason.
    if (!c.spans.empty()) {
      EXPECT_NE(n.widget.spans.data(), c.spans.data());
    }
    ASSERT_EQ(n.children.size(), c.linkLabels.size());
    // Counts the link children, which run behind the spans as soon as one of them has no link.
    size_t linkIndex = 0;
    for (const Node& child : n.children) {
      EXPECT_EQ(child.widget.kind, WidgetKind::text);
      EXPECT_EQ(child.widget.accessibilityLabel, c.linkLabels[linkIndex]);
      EXPECT_TRUE(child.widget.text.empty()) << "link targets draw nothing";
      EXPECT_EQ(child.widget.role, uint8_t(WidgetRole::link));
      EXPECT_EQ(child.widget.focusable, 1);
      EXPECT_EQ(child.widget.hidden, 0);
      // The press message is stored, yet the action is not declared here; the finalisation derives
      // actions from the bound handlers.
      EXPECT_EQ(child.widget.actions.press, 0);
      const Msg* press = child.handlers.message(HandlerKind::press);
      if (c.withSpanMsg) {
        ASSERT_NE(press, nullptr);
        // The message is built from the run's link text.
        size_t seen = 0;
        for (const TextSpan& s : c.spans) {
          if (!s.link.empty() && seen++ == linkIndex) {
            EXPECT_EQ(*press, (Msg{77, float(s.link.size())}));
          }
        }
      } else {
        EXPECT_EQ(press, nullptr);
      }
      ++linkIndex;
    }
  }
}

// Each row needs the arena in a different way. A failed copy must set the flag and leave the list
// empty, never pointing at the caller's memory or at part of a copy; the row that needs no bytes
// must leave the flag clear.
TEST(UiElement, AnExhaustedArenaSetsTheFlagAndLeavesListsEmpty) {
  const Node child{};
  const ElementMenuItem<Msg> menu[] = {{"Copy", Msg{50, 0}, true, false}};
  const TextSpan spans[] = {{.text = "go ", .link = "l"}, {.text = "on"}};
  struct Case {
    const char* name;
    bool allocates;
    // One signature for all the builders, so lambdas without captures convert to it; each uses
    // only the spans it needs.
    Node (*build)(Ui&, std::span<const Node>, std::span<const ElementMenuItem<Msg>>, std::span<const TextSpan>);
  };
  const Case cases[] = {
      {"nothing to copy", false,
       [](Ui& ui, std::span<const Node>, std::span<const ElementMenuItem<Msg>>, std::span<const TextSpan>) {
         Options o;
         // An integer key holds its value in itself and an empty string has no bytes to copy, so
         // neither asks the arena for anything.
         o.key = WidgetKey::ofInteger(3);
         o.idKey = WidgetKey::ofString("");
         return ui.el(WidgetKind::column, o);
       }},
      {"children", true,
       [](Ui& ui, std::span<const Node> kids, std::span<const ElementMenuItem<Msg>>, std::span<const TextSpan>) {
         return ui.el(WidgetKind::column, Options{}, kids);
       }},
      {"a context menu", true,
       [](Ui& ui, std::span<const Node>, std::span<const ElementMenuItem<Msg>> items, std::span<const TextSpan>) {
         Options o;
         o.contextMenu = items;
         return ui.el(WidgetKind::list_item, o);
       }},
      {"a stored message", true,
       [](Ui& ui, std::span<const Node>, std::span<const ElementMenuItem<Msg>>, std::span<const TextSpan>) {
         Options o;
         o.onPress = Msg{1, 0};
         return ui.el(WidgetKind::button, o);
       }},
      {"a string key", true,
       [](Ui& ui, std::span<const Node>, std::span<const ElementMenuItem<Msg>>, std::span<const TextSpan>) {
         Options o;
         o.key = WidgetKey::ofString("row");
         return ui.el(WidgetKind::row, o);
       }},
      {"a paragraph", true,
       [](Ui& ui, std::span<const Node>, std::span<const ElementMenuItem<Msg>>, std::span<const TextSpan> s) {
         Options o;
         // If the joined text cannot be allocated, the widget's text must be empty and not fall
         // back to this one.
         o.text = "kept?";
         o.spanMsg = linkMsg;
         return ui.paragraph(o, s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    Ui ui(arena);
    // The arena is used up after the Ui exists and before the build, so whatever fails is an
    // allocation of the element itself.
    exhaust(arena);
    const Node n = c.build(ui, std::span<const Node>(&child, 1), std::span<const ElementMenuItem<Msg>>(menu),
                           std::span<const TextSpan>(spans));
    EXPECT_EQ(ui.outOfMemory(), c.allocates);
    EXPECT_EQ(ui.failure(), c.allocates ? std::optional<ErrorName>(ErrorName::OutOfMemory) : std::nullopt);
    EXPECT_TRUE(n.children.empty());
    EXPECT_TRUE(n.contextMenu.empty());
    EXPECT_EQ(n.handlers.message(HandlerKind::press), nullptr);
    EXPECT_TRUE(n.widget.spans.empty());
    // Only the paragraph row builds a text widget here.
    if (n.widget.kind == WidgetKind::text) {
      EXPECT_TRUE(n.widget.text.empty());
    }
    // A string key whose copy failed may stay on the node, but then with empty text instead of a
    // view of the caller's bytes.
    if (n.key && n.key->kind == WidgetKeyKind::string) {
      EXPECT_TRUE(n.key->text.empty());
    }
  }
}

// Marking by hand reports the same failure as an exhausted arena does. It does not stop `el` from
// returning usable nodes, so view code can run to its end; it is the finalisation that turns the
// mark into an error.
TEST(UiElement, ViewCodeMarksTheBuildOutOfMemory) {
  Arena arena;
  Ui ui(arena);
  EXPECT_FALSE(ui.outOfMemory());
  ui.markOutOfMemory();
  EXPECT_TRUE(ui.outOfMemory());
  EXPECT_EQ(ui.failure(), std::optional<ErrorName>(ErrorName::OutOfMemory));
  // An element still builds, with its widget.
  Options o;
  o.text = "still here";
  EXPECT_EQ(ui.el(WidgetKind::text, o).widget.text, "still here");
}

}  // namespace
}  // namespace vorlin::test::ui_elements
