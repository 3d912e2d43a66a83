#ifndef VORLIN_APPKIT_H
#define VORLIN_APPKIT_H
/*
 * The flat interface of the macOS host. The runtime reaches the host only
 * through these functions and hears back only through the callbacks it hands
 * over.
 *
 * Conventions:
 * - The host handle is the opaque pointer from vorlin_appkit_create; every
 *   other function takes it first. vorlin_appkit_destroy ignores null.
 * - Text is a pointer to UTF-8 bytes and a byte length, never NUL-terminated.
 *   A null pointer is the empty text. Bytes that are not UTF-8 give the
 *   argument's default (the empty text unless a function names another).
 * - Flags are uint32_t, any nonzero value meaning true. Boolean results are
 *   uint32_t 1 (success) or 0 (no such window, or failure).
 * - Results with text or data go into a caller buffer; the function returns
 *   the full length and copies only when it fits.
 * - The host copies what it keeps; arrays are read during the call only.
 * - Only vorlin_appkit_request_frame, _wake, _stop, _request_stop and
 *   _set_dock_icon_rgba may be called from any thread. Everything else, and
 *   every callback, runs on the main thread.
 */
#include <stdint.h>

#ifdef __cplusplus
#define VORLIN_APPKIT_NOEXCEPT noexcept
extern "C" {
#else
#define VORLIN_APPKIT_NOEXCEPT
#endif

/* A text member of the event record: valid only during the callback. */
typedef struct VorlinAppKitText {
  const char* ptr;
  uint64_t len;
} VorlinAppKitText;

/* Event kinds (VorlinAppKitEvent.kind). */
typedef uint32_t VorlinAppKitEventKind;
enum {
  VorlinAppKitEventKindStarted = 0,
  VorlinAppKitEventKindFrame = 1,
  VorlinAppKitEventKindShutdown = 2,
  VorlinAppKitEventKindWindowResized = 3,
  VorlinAppKitEventKindWindowFrame = 4,
  VorlinAppKitEventKindShortcut = 5,
  VorlinAppKitEventKindNativeViewCommand = 6,
  VorlinAppKitEventKindMenuCommand = 7,
  VorlinAppKitEventKindAppActivated = 8,
  VorlinAppKitEventKindAppDeactivated = 9,
  VorlinAppKitEventKindFilesDropped = 10,
  VorlinAppKitEventKindSurfaceFrame = 11,
  VorlinAppKitEventKindSurfaceResized = 12,
  VorlinAppKitEventKindSurfaceInput = 13,
  VorlinAppKitEventKindWidgetAccessibilityAction = 14,
  VorlinAppKitEventKindAppearance = 15,
  VorlinAppKitEventKindTimer = 16,
  VorlinAppKitEventKindWake = 17,
  VorlinAppKitEventKindScrollDriverOffset = 18,
  VorlinAppKitEventKindContextMenuChoice = 19,
  VorlinAppKitEventKindAudio = 20,
  VorlinAppKitEventKindVideo = 21,
  VorlinAppKitEventKindWebViewFocusedByClick = 22
};

/* Surface input kinds (VorlinAppKitEvent.inputKind). */
typedef uint32_t VorlinAppKitInputKind;
enum {
  VorlinAppKitInputKindPointerDown = 0,
  VorlinAppKitInputKindPointerUp = 1,
  VorlinAppKitInputKindPointerMove = 2,
  VorlinAppKitInputKindPointerDrag = 3,
  VorlinAppKitInputKindWheel = 4,
  VorlinAppKitInputKindKeyDown = 5,
  VorlinAppKitInputKindKeyUp = 6,
  VorlinAppKitInputKindTextInsert = 7,
  VorlinAppKitInputKindCompositionUpdate = 8,
  VorlinAppKitInputKindCompositionCommit = 9,
  VorlinAppKitInputKindCompositionCancel = 10,
  VorlinAppKitInputKindPointerExit = 11,
  VorlinAppKitInputKindPinchBegin = 12,
  VorlinAppKitInputKindPinchChange = 13,
  VorlinAppKitInputKindPinchEnd = 14
};

/* Modifier bits (shortcuts, menu items, events). */
typedef uint32_t VorlinAppKitModifiers;
enum {
  VorlinAppKitModifierPrimary = 0x01,
  VorlinAppKitModifierCommand = 0x02,
  VorlinAppKitModifierControl = 0x04,
  VorlinAppKitModifierOption = 0x08,
  VorlinAppKitModifierShift = 0x10
};

/* Accessibility actions (kind 14): bit numbers of a node's action bits. */
typedef uint32_t VorlinAppKitAccessibilityAction;
enum {
  VorlinAppKitAccessibilityActionFocus = 0,
  VorlinAppKitAccessibilityActionPress = 1,
  VorlinAppKitAccessibilityActionToggle = 2,
  VorlinAppKitAccessibilityActionIncrement = 3,
  VorlinAppKitAccessibilityActionDecrement = 4,
  VorlinAppKitAccessibilityActionSetText = 5,
  VorlinAppKitAccessibilityActionSetSelection = 6,
  VorlinAppKitAccessibilityActionSelect = 7,
  VorlinAppKitAccessibilityActionDrag = 8,
  VorlinAppKitAccessibilityActionDropFiles = 9,
  VorlinAppKitAccessibilityActionDismiss = 10
};

/* Media event sub-kinds (kinds 20 and 21). */
typedef uint32_t VorlinAppKitMediaEventKind;
enum {
  VorlinAppKitMediaEventKindLoaded = 0,
  VorlinAppKitMediaEventKindPosition = 1,
  VorlinAppKitMediaEventKindEnded = 2,
  VorlinAppKitMediaEventKindFailed = 3,
  VorlinAppKitMediaEventKindSpectrum = 4
};

/* What the source of vorlin_appkit_load_window_webview is; other numbers
 * count as inline HTML. */
typedef int32_t VorlinAppKitSourceKind;
enum {
  VorlinAppKitSourceKindHtml = 0,   /* inline HTML text, no base URL */
  VorlinAppKitSourceKindUrl = 1,    /* a URL (text that is none loads nothing) */
  VorlinAppKitSourceKindAssets = 2  /* an asset root served through "omber://app" */
};

/* Native view kinds (vorlin_appkit_create_view); 0 and other numbers build
 * nothing. Web views have functions of their own. */
typedef int32_t VorlinAppKitViewKind;
enum {
  VorlinAppKitViewKindToolbar = 1,
  VorlinAppKitViewKindTitlebarAccessory = 2,
  VorlinAppKitViewKindSidebar = 3,
  VorlinAppKitViewKindStatusbar = 4,
  VorlinAppKitViewKindSplit = 5,
  VorlinAppKitViewKindStack = 6,
  VorlinAppKitViewKindButton = 7,
  VorlinAppKitViewKindTextField = 8,
  VorlinAppKitViewKindSearchField = 9,
  VorlinAppKitViewKindLabel = 10,
  VorlinAppKitViewKindSpacer = 11,
  VorlinAppKitViewKindGpuSurface = 12,
  VorlinAppKitViewKindCheckbox = 13,
  VorlinAppKitViewKindToggle = 14,
  VorlinAppKitViewKindProgressIndicator = 15,
  VorlinAppKitViewKindSegmentedControl = 16,
  VorlinAppKitViewKindIconButton = 17,
  VorlinAppKitViewKindListItem = 18
};

/* Pointer cursors over a GPU surface (vorlin_appkit_set_view_cursor); other
 * numbers give the arrow. */
typedef int32_t VorlinAppKitCursor;
enum {
  VorlinAppKitCursorArrow = 0,
  VorlinAppKitCursorPointingHand = 1,
  VorlinAppKitCursorIBeam = 2,
  VorlinAppKitCursorResizeLeftRight = 3
};

typedef uint32_t VorlinAppKitTitlebarStyle; /* 0 standard, 1 hidden inset, 2 hidden inset tall, 3 chromeless */
typedef uint32_t VorlinAppKitShowPolicy;    /* 0 show at once, 1 defer until the first canvas present */
typedef int32_t VorlinAppKitClosePolicy;    /* 1 hide instead of closing; any other value closes */
typedef uint32_t VorlinAppKitWindowFlags;
enum {
  VorlinAppKitWindowFlagTransparent = 0x1,
  VorlinAppKitWindowFlagAlwaysOnTop = 0x2,
  VorlinAppKitWindowFlagClickThrough = 0x4,
  VorlinAppKitWindowFlagPassiveShow = 0x8
};

/*
 * One host event. Cleared to zero before the host fills the members of its
 * kind; the comment names the kinds that fill each member.
 */
typedef struct VorlinAppKitEvent {
  uint32_t kind;                      /* all */
  uint64_t windowId;                  /* 3-7, 10-14, 18, 19, 22 */
  double width;                       /* 3 content, 4 frame, 11, 12 surface */
  double height;                      /* as width */
  double scale;                       /* 3, 4, 11, 12 backing scale; 13 pinch magnification */
  double x;                           /* 4 frame origin, 12 surface origin, 13 pointer */
  double y;                           /* as x */
  uint32_t open;                      /* 4 */
  uint32_t focused;                   /* 4: the key window */
  uint32_t hidden;                    /* 4: hidden by its close policy */
  VorlinAppKitText windowLabel;       /* 4 (empty when the host knows none) */
  VorlinAppKitText shortcutId;        /* 5 */
  VorlinAppKitText shortcutKey;       /* 5 */
  uint32_t modifiers;                 /* 5, 13 */
  VorlinAppKitText command;           /* 6, 7 */
  VorlinAppKitText viewLabel;         /* 6, 11-14, 18, 19, 22 */
  VorlinAppKitText keyName;           /* 13 */
  VorlinAppKitText inputText;         /* 13 */
  VorlinAppKitText paths;             /* 10: UTF-8 paths separated by NUL bytes */
  uint64_t frameIndex;                /* 11 */
  uint64_t timestampNs;               /* 11, 13, 14, 16-21: wall clock */
  uint64_t frameIntervalNs;           /* 11 */
  uint32_t nonblank;                  /* 11 */
  uint32_t sampleColor;               /* 11 */
  uint32_t inputKind;                 /* 13 */
  uint32_t button;                    /* 13 */
  double deltaX;                      /* 13 */
  double deltaY;                      /* 13 */
  uint64_t targetId;                  /* 14 widget, 18 scroll driver, 19 context-menu token */
  uint32_t accessibilityAction;       /* 14 */
  VorlinAppKitText accessibilityText; /* 14 */
  uint32_t hasSelectedRange;          /* 14 */
  uint64_t selectionStart;            /* 14: start of the selected range */
  uint64_t selectionEnd;              /* 14: end of the selected range */
  uint32_t hasCompositionCursor;      /* 13 */
  uint64_t compositionCursor;         /* 13 */
  uint32_t dark;                      /* 15 */
  uint32_t reduceMotion;              /* 15 */
  uint32_t increaseContrast;          /* 15 */
  uint64_t timerId;                   /* 16 */
  double scrollOffsetX;               /* 18 */
  double scrollOffsetY;               /* 18 */
  uint32_t contextItemId;             /* 19 (0: closed without a choice) */
  uint64_t packetDecodeNs;            /* 11 */
  uint64_t packetDrawNs;              /* 11 */
  uint32_t occluded;                  /* 11 */
  uint32_t audioKind;                 /* 20 */
  int64_t audioPositionMs;            /* 20 */
  int64_t audioDurationMs;            /* 20 */
  uint32_t audioPlaying;              /* 20 */
  uint32_t audioBuffering;            /* 20 */
  uint8_t spectrumBands[32];          /* 20 (spectrum) */
  uint32_t videoKind;                 /* 21 */
  uint64_t videoToken;                /* 21 */
  int64_t videoPositionMs;            /* 21 */
  int64_t videoDurationMs;            /* 21 */
  uint32_t videoPlaying;              /* 21 */
  uint32_t videoBuffering;            /* 21 */
  uint64_t videoWidth;                /* 21 (loaded) */
  uint64_t videoHeight;               /* 21 (loaded) */
} VorlinAppKitEvent;

/*
 * One widget of a GPU surface as assistive technology is told of it. Texts
 * point into the caller's strings (valid during the call); flags are 0 or 1;
 * an optional member is a has-flag followed by its value (0 without it);
 * the frame is in the surface's points from its top left.
 */
typedef struct VorlinAppKitWidgetAccessibilityNode {
  uint64_t widgetId;
  uint32_t role; /* the runtime's role number, passed through */
  VorlinAppKitText label;
  VorlinAppKitText value;
  VorlinAppKitText placeholder;
  uint32_t hasSelection;
  uint64_t selectionStart;
  uint64_t selectionEnd;
  uint32_t hasComposition;
  uint64_t compositionStart;
  uint64_t compositionEnd;
  uint32_t hasNumericValue; /* shown as text with three decimals */
  double numericValue;
  uint32_t hasRowIndex;
  uint64_t rowIndex;
  uint32_t hasColumnIndex;
  uint64_t columnIndex;
  uint32_t hasRowCount;
  uint64_t rowCount;
  uint32_t hasColumnCount;
  uint64_t columnCount;
  uint32_t hasPosition; /* 0-based position within its set */
  uint32_t position;
  uint32_t hasSetSize;
  uint32_t setSize;
  uint32_t hasRangeValue;
  double rangeValue;
  uint32_t hasRangeMinimum;
  double rangeMinimum;
  uint32_t hasRangeMaximum;
  double rangeMaximum;
  double x, y, width, height;
  uint32_t states;  /* VorlinAppKitAccessibilityState bits */
  uint32_t actions; /* 1 << VorlinAppKitAccessibilityAction for each action offered */
} VorlinAppKitWidgetAccessibilityNode;

/* State bits of an accessibility node. 0x8 is a fourth state the host does
 * not show; at most one of expanded and collapsed, neither for a widget that
 * cannot expand. */
typedef uint32_t VorlinAppKitAccessibilityState;
enum {
  VorlinAppKitAccessibilityStateEnabled = 0x1,
  VorlinAppKitAccessibilityStateFocused = 0x2,
  VorlinAppKitAccessibilityStateSelected = 0x4,
  VorlinAppKitAccessibilityStateFourth = 0x8,
  VorlinAppKitAccessibilityStateExpanded = 0x10,
  VorlinAppKitAccessibilityStateCollapsed = 0x20,
  VorlinAppKitAccessibilityStateRequired = 0x40,
  VorlinAppKitAccessibilityStateReadOnly = 0x80,
  VorlinAppKitAccessibilityStateInvalid = 0x100,
  VorlinAppKitAccessibilityStateCanUndo = 0x200,
  VorlinAppKitAccessibilityStateCanRedo = 0x400
};

typedef void (*vorlin_appkit_event_callback)(void* context, const VorlinAppKitEvent* event);
typedef void (*vorlin_appkit_bridge_callback)(void* context, uint64_t window_id, const char* label,
                                              uint64_t label_len, const char* message, uint64_t message_len,
                                              const char* origin, uint64_t origin_len);
typedef void (*vorlin_appkit_tray_callback)(void* context, uint32_t item_id);

/* --- Application, run loop, timers and Dock icon */

void* vorlin_appkit_create(const char* app_name, uint64_t app_name_len, const char* display_name,
                           uint64_t display_name_len, const char* version, uint64_t version_len,
                           const char* about_description, uint64_t about_description_len, uint32_t has_web_content,
                           const char* window_title, uint64_t window_title_len, const char* bundle_identifier,
                           uint64_t bundle_identifier_len, const char* icon_path, uint64_t icon_path_len,
                           const char* window_label, uint64_t window_label_len, double x, double y, double width,
                           double height, uint32_t restore_frame, uint32_t resizable, uint32_t titlebar_style,
                           uint32_t show_policy, uint32_t window_flags) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_destroy(void* host) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_set_dock_icon_rgba(void* host, const uint8_t* pixels, uint64_t width,
                                      uint64_t height) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_run(void* host, vorlin_appkit_event_callback callback, void* context) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_request_frame(void* host) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_start_timer(void* host, uint64_t timer_id, uint64_t interval_ns,
                               uint32_t repeats) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_cancel_timer(void* host, uint64_t timer_id) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_wake(void* host) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_stop(void* host) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_request_stop(void* host) VORLIN_APPKIT_NOEXCEPT;
/* Process-wide, no handle: registers the bundled font files once. */
void vorlin_appkit_register_bundled_fonts(void) VORLIN_APPKIT_NOEXCEPT;

/* --- Fonts. Process-wide, no handle: faces registered under font ids (any
 * id but 0); a registered id measures with its own face. */

/* Registers a TrueType face (the bytes are copied) under `font_id`,
 * replacing an earlier registration of the id, and writes its token (from 1,
 * new for every registration). 0 when there is no token output; false, with
 * the token 0, for id 0, no bytes or a face that cannot be read. */
uint32_t vorlin_appkit_register_font(uint64_t font_id, const uint8_t* bytes, uint64_t len,
                                     uint64_t* out_token) VORLIN_APPKIT_NOEXCEPT;
/* Removes the id's face when `token` is its current token; anything else
 * changes nothing. False only for id 0. */
uint32_t vorlin_appkit_unregister_font(uint64_t font_id, uint64_t token) VORLIN_APPKIT_NOEXCEPT;

/* --- Text measuring. Process-wide, no handle; any font id the host has not
 * registered gets its built-in face (2 the mono face, every other id the
 * sans face). Sizes below 1 measure as 1. */

/* The width of one line of UTF-8 text in points: 0 for no text, -1 when the
 * bytes are not UTF-8 or no font is found. */
double vorlin_appkit_measure_text(uint64_t font_id, const char* bytes, uint64_t len,
                                  double size) VORLIN_APPKIT_NOEXCEPT;
/* One advance per byte into `out`, which holds at least `len` floats: each
 * code point's advance on its first byte, 0 on the others. 0 for no text, no
 * output, bytes that are not UTF-8 or no font. */
uint32_t vorlin_appkit_measure_text_advances(uint64_t font_id, const char* bytes, uint64_t len, float* out,
                                             double size) VORLIN_APPKIT_NOEXCEPT;

/* --- Images. Process-wide, no handle. */

/* Decodes an encoded image (PNG here) into `out` as straight RGBA8 rows, top
 * first, and writes its size: 1 decoded (width x height x 4 bytes of
 * `out`), 0 not decodable (no bytes, no pixel buffer, bytes that are no
 * whole image, or a side outside 1..8192), -1 when `capacity` is too small
 * for the pixels (width and height are still written; nothing is decoded).
 * The size outputs, either of which may be null, are set to 0 first. The
 * pixels pass through a premultiplied bitmap as the platform draws them: a
 * colour under alpha a comes back as min((c·a/255 rounded · 255 + ⌊a/2⌋) / a,
 * 255), a transparent pixel as all zeros. */
int32_t vorlin_appkit_decode_image(const uint8_t* bytes, uint64_t len, uint8_t* out, uint64_t capacity,
                                   uint64_t* out_width, uint64_t* out_height) VORLIN_APPKIT_NOEXCEPT;

/* --- Credential store. Process-wide, no handle: generic-password items of
 * the user's credential store, found by service and account (texts of 1 to
 * 256 bytes each; a secret holds up to 4096 bytes of any kind; an empty or
 * undecodable text is InvalidCredentialOptions, one too long
 * CredentialFieldTooLarge). Errors are error names' values: get answers the
 * secret's length, copying it into `buffer` only when it fits (so a
 * capacity of 0 asks for the length), else minus the error's value
 * (CredentialNotFound, also for a stored empty secret; a null buffer is
 * InvalidCredentialOptions); set (adding or updating the item; an empty
 * secret is InvalidCredentialOptions, the store untouched) and delete (a
 * missing item is CredentialNotFound) answer 0 or the error's value. A store
 * that cannot be read answers InputOutput and is left as it is. */
int64_t vorlin_appkit_credential_get(const char* service, uint64_t service_len, const char* account,
                                     uint64_t account_len, uint8_t* buffer, uint64_t capacity) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_credential_set(const char* service, uint64_t service_len, const char* account,
                                      uint64_t account_len, const uint8_t* secret,
                                      uint64_t secret_len) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_credential_delete(const char* service, uint64_t service_len, const char* account,
                                         uint64_t account_len) VORLIN_APPKIT_NOEXCEPT;

/* --- Page bridge and window events */

void vorlin_appkit_set_bridge_callback(void* host, vorlin_appkit_bridge_callback callback,
                                       void* context) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_emit_window_event(void* host, uint64_t window_id, const char* name, uint64_t name_len,
                                     const char* detail, uint64_t detail_len) VORLIN_APPKIT_NOEXCEPT;
/* Bridge responses: one JSON value, delivered to the page's
 * window.omber._complete (a null response, or text that is not exactly one
 * JSON value, becomes "{}"). _respond is window 1's main page, _respond_window
 * a window's main page, _respond_webview a labelled web view (a null or empty
 * label is "main"); a response for no web view is dropped. */
void vorlin_appkit_bridge_respond(void* host, const char* response, uint64_t response_len) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_bridge_respond_window(void* host, uint64_t window_id, const char* response,
                                         uint64_t response_len) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_bridge_respond_webview(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                          const char* response, uint64_t response_len) VORLIN_APPKIT_NOEXCEPT;
/* Origins and external URLs: one entry per line. External-link action 1 opens
 * allowed external URLs in the default browser. */
void vorlin_appkit_set_security_policy(void* host, const char* origins, uint64_t origins_len,
                                       const char* external_urls, uint64_t external_urls_len,
                                       int32_t external_link_action) VORLIN_APPKIT_NOEXCEPT;

/* --- Web views
 *
 * A window's main web view ("main") fills its content view and is made by
 * the first operation that needs it; up to 16 child web views (all windows
 * together) sit at given frames, measured from the content view's top left.
 * Web views stack with the window's native views by layer (equal layers keep
 * their order), and the parts of a web view that views above it cover let
 * the mouse through to the view below. */

/* Loads the window's main web view: kind 2 loads ORIGIN/ENTRY ("omber://app"
 * and "index.html" for empty ones) with the asset root and the single-page
 * fallback set on the window's app scheme; kind 1 a URL; any other kind the
 * source as inline HTML. Nothing without a window. */
void vorlin_appkit_load_window_webview(void* host, uint64_t window_id, const char* source, uint64_t source_len,
                                       VorlinAppKitSourceKind kind, const char* asset_root, uint64_t asset_root_len,
                                       const char* entry, uint64_t entry_len, const char* origin,
                                       uint64_t origin_len, uint32_t spa_fallback) VORLIN_APPKIT_NOEXCEPT;
/* 0 for an empty label or URL, a negative or non-finite position, a size not
 * above 0, no window, a URL that is none or that the navigation policy
 * refuses, 16 child web views already, or a label the window's web views
 * use. With the bridge the page gets window.omber. */
uint32_t vorlin_appkit_create_webview(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                      const char* url, uint64_t url_len, double x, double y, double width,
                                      double height, int32_t layer, uint32_t transparent,
                                      uint32_t bridge_enabled) VORLIN_APPKIT_NOEXCEPT;
/* "main" allowed: from then on it keeps its frame when the window resizes. */
uint32_t vorlin_appkit_set_webview_frame(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                         double x, double y, double width, double height) VORLIN_APPKIT_NOEXCEPT;
/* 0, loading nothing, for a URL that is none or that the policy refuses. */
uint32_t vorlin_appkit_navigate_webview(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                        const char* url, uint64_t url_len) VORLIN_APPKIT_NOEXCEPT;
/* The page zoom, 0.25 to 5. */
uint32_t vorlin_appkit_set_webview_zoom(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                        double zoom) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_set_webview_layer(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                         int32_t layer) VORLIN_APPKIT_NOEXCEPT;
/* Child web views only: "main" gives 0. */
uint32_t vorlin_appkit_close_webview(void* host, uint64_t window_id, const char* label,
                                     uint64_t label_len) VORLIN_APPKIT_NOEXCEPT;

/* --- Menus and shortcuts */

void vorlin_appkit_set_menus(void* host, const char* const* title_ptrs, const uint64_t* title_lens,
                             uint64_t menu_count, const uint32_t* item_menu_indices, const char* const* label_ptrs,
                             const uint64_t* label_lens, const char* const* command_ptrs,
                             const uint64_t* command_lens, const char* const* key_ptrs, const uint64_t* key_lens,
                             const uint32_t* modifiers, const uint32_t* separators, const uint32_t* enabled,
                             const uint32_t* checked, uint64_t item_count) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_set_shortcuts(void* host, const char* const* id_ptrs, const uint64_t* id_lens,
                                 const char* const* key_ptrs, const uint64_t* key_lens, const uint32_t* modifiers,
                                 uint64_t count) VORLIN_APPKIT_NOEXCEPT;

/* --- Windows */

/* Creates window `window_id` (0 when the id is taken or the window cannot be
 * made). An empty title gives the app name, an empty label "main". Show
 * policy 1 defers showing until the first canvas present, at most 1 s. */
uint32_t vorlin_appkit_create_window(void* host, uint64_t window_id, const char* title, uint64_t title_len,
                                     const char* label, uint64_t label_len, double x, double y, double width,
                                     double height, uint32_t restore_frame, uint32_t resizable,
                                     uint32_t titlebar_style, uint32_t show_policy,
                                     uint32_t window_flags) VORLIN_APPKIT_NOEXCEPT;
/* A value that is not above 0 keeps the current minimum on that axis. */
uint32_t vorlin_appkit_set_window_content_min_size(void* host, uint64_t window_id, double width,
                                                   double height) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_set_window_close_policy(void* host, uint64_t window_id,
                                               int32_t policy) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_focus_window(void* host, uint64_t window_id) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_close_window(void* host, uint64_t window_id) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_minimize_window(void* host, uint64_t window_id) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_show_window(void* host, uint64_t window_id) VORLIN_APPKIT_NOEXCEPT;
/* Drags the window (or performs the title-bar double-click action) from the
 * mouse-down being handled; 0 only when there is no such window. */
uint32_t vorlin_appkit_start_window_drag(void* host, uint64_t window_id) VORLIN_APPKIT_NOEXCEPT;
/* Insets of the title-bar area (top, left, bottom, right) and the frame of
 * the standard window buttons, in points of the content view; 0 (outputs
 * untouched) when there is no such window. Null out-pointers are skipped. */
uint32_t vorlin_appkit_window_chrome_insets(void* host, uint64_t window_id, double* top, double* left,
                                            double* bottom, double* right, double* buttons_x, double* buttons_y,
                                            double* buttons_width, double* buttons_height) VORLIN_APPKIT_NOEXCEPT;

/* --- Native views, addressed by window id and label. Frames are measured
 * from the top left of the container: the parent view when a parent label is
 * given, else the window's content. */

uint32_t vorlin_appkit_create_view(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                   int32_t kind, const char* parent, uint64_t parent_len, double x, double y,
                                   double width, double height, int32_t layer, uint32_t visible, uint32_t enabled,
                                   const char* role, uint64_t role_len, const char* accessibility_label,
                                   uint64_t accessibility_label_len, const char* text, uint64_t text_len,
                                   const char* command, uint64_t command_len) VORLIN_APPKIT_NOEXCEPT;
/* Changes only the members whose has-flag is set. */
uint32_t vorlin_appkit_update_view(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                   uint32_t has_frame, double x, double y, double width, double height,
                                   uint32_t has_layer, int32_t layer, uint32_t has_visible, uint32_t visible,
                                   uint32_t has_enabled, uint32_t enabled, uint32_t has_role, const char* role,
                                   uint64_t role_len, uint32_t has_accessibility_label,
                                   const char* accessibility_label, uint64_t accessibility_label_len,
                                   uint32_t has_text, const char* text, uint64_t text_len, uint32_t has_command,
                                   const char* command, uint64_t command_len) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_set_view_frame(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                      double x, double y, double width, double height) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_set_view_visible(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                        uint32_t visible) VORLIN_APPKIT_NOEXCEPT;
/* 1 only for a GPU surface. */
uint32_t vorlin_appkit_set_view_cursor(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                       int32_t cursor) VORLIN_APPKIT_NOEXCEPT;
/* 1 when the view took the keyboard focus. */
uint32_t vorlin_appkit_focus_view(void* host, uint64_t window_id, const char* label,
                                  uint64_t label_len) VORLIN_APPKIT_NOEXCEPT;
/* Removes the view and its children. */
uint32_t vorlin_appkit_close_view(void* host, uint64_t window_id, const char* label,
                                  uint64_t label_len) VORLIN_APPKIT_NOEXCEPT;
/* Hosts an outside view (`surface`: on the stand-in a vorlin::standin::View
 * that the caller owns, keeps alive while it is adopted, and that is none of
 * the host's own) inside the native view: it fills the view, follows its
 * size, lies above its subviews and takes the window's keyboard focus; a
 * click inside it later gives it the focus again. A view adopted there
 * before is let go. 0 at once for a null surface; 0 for an empty label or
 * no such view. */
uint32_t vorlin_appkit_adopt_view_surface(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                          void* surface) VORLIN_APPKIT_NOEXCEPT;
/* Lets the adopted view go; 0 when none is adopted there. */
uint32_t vorlin_appkit_release_view_surface(void* host, uint64_t window_id, const char* label,
                                            uint64_t label_len) VORLIN_APPKIT_NOEXCEPT;

/* --- GPU surfaces, addressed like native views */

/* Asks the GPU surface for a frame event (kind 11). Before the surface
 * shows content: its one first-frame request (queued, or sent at the run's
 * start), once per surface; later frames come with the placeholder's
 * presents. With content: one emission paced to the screen's interval after
 * the last (a request while one is armed rides on it). 0 when the window
 * has no GPU surface of that label. */
uint32_t vorlin_appkit_request_gpu_surface_frame(void* host, uint64_t window_id, const char* label,
                                                 uint64_t label_len) VORLIN_APPKIT_NOEXCEPT;
/* The runtime's note that its next frame answers input: an emission slowed
 * to 1 s in a hidden window comes at the screen's interval again. 0 when
 * the window has no GPU surface of that label. */
uint32_t vorlin_appkit_note_gpu_surface_input(void* host, uint64_t window_id, const char* label,
                                              uint64_t label_len) VORLIN_APPKIT_NOEXCEPT;
/* Shows `width` x `height` straight RGBA8 pixels (rows top first, `length`
 * bytes) on the GPU surface at backing scale `scale`; with has_dirty the
 * rectangle names the area that changed, in the surface's points from its
 * top left (only that area, snapped outward to device pixels, is uploaded
 * when the frame's size is unchanged). A transparent window's surface keeps
 * the pixels premultiplied. A present the surface accepts also shows the
 * window when its show waits for the first canvas present. 0 when the
 * window has no GPU surface of that label, or when a side is 0 or above
 * 8192, or the size does not match the length. */
uint32_t vorlin_appkit_present_gpu_surface_pixels(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                                  uint64_t width, uint64_t height, double scale, uint32_t has_dirty,
                                                  double dirty_x, double dirty_y, double dirty_width,
                                                  double dirty_height, const uint8_t* pixels,
                                                  uint64_t length) VORLIN_APPKIT_NOEXCEPT;
/* A canvas frame as a GPU packet for the surface: its size in points, the
 * backing scale, the clear colour's RGBA bytes, whether anything is to be
 * drawn (requires_render 0: nothing changed, answered 1 with nothing read),
 * the runtime's command count (0: not checked) and unsupported-command
 * count (not 0: refused), whether the frame is representable (else
 * refused), and the packet's `len` bytes. The surface reads the packet,
 * applies it to the commands it retains, draws it into its backing and
 * presents that. Answers -1 when the window has no GPU surface of that
 * label or drawing or presenting failed, 0 when the surface refuses the
 * packet (the runtime presents pixels or a full packet instead), 1 when it
 * presented it.
 *
 * The JSON form: one JSON object (a bare nan or inf makes it none) of at
 * most 131,072 bytes whose "loadAction" is "load" or "clear"; having no
 * keys, it drops the retained commands, so a patch is refused until the
 * next full binary packet. Refused in the pixels mode. */
int32_t vorlin_appkit_present_gpu_surface_packet(void* host, uint64_t window_id, const char* label,
                                                 uint64_t label_len, double width, double height, double scale,
                                                 uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t requires_render,
                                                 uint64_t command_count, uint64_t unsupported_count,
                                                 uint32_t representable, const uint8_t* json,
                                                 uint64_t len) VORLIN_APPKIT_NOEXCEPT;
/* The binary form ("VRGP"). The surface retains the commands by key, at
 * most 2048:
 * - a clear packet of a generation other than 0, with one distinct key per
 *   command and at most 2048 commands, replaces them under its generation;
 * - a patch (load action patch) applies to commands of its generation:
 *   evicts, then upserts (replace by key, else add), then the order (every
 *   key present once, none missing). Without such commands it is refused
 *   and they are kept; a patch that fails to apply (an unknown evicted
 *   key, an order that does not name every key once) is refused and they
 *   are dropped;
 * - any other packet taken (generation 0, a repeated key, more than 2048
 *   commands, load action load) is drawn and drops them: no patch builds
 *   on it.
 * Refused besides: bytes that are no valid packet, and what
 * VORLIN_STANDIN_PACKETS turns off (full: nothing; nopatch: patches;
 * nobinary: every binary packet; pixels: every packet). A presented packet
 * shows the window when its show waits for the first canvas present. */
int32_t vorlin_appkit_present_gpu_surface_packet_binary(void* host, uint64_t window_id, const char* label,
                                                        uint64_t label_len, double width, double height, double scale,
                                                        uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                                                        uint32_t requires_render, uint64_t command_count,
                                                        uint64_t unsupported_count, uint32_t representable,
                                                        const uint8_t* bytes, uint64_t len) VORLIN_APPKIT_NOEXCEPT;
/* Keeps `width` x `height` straight RGBA8 pixels (`len` bytes) under
 * `image_id` for the host's GPU surfaces, replacing an earlier image of that
 * id. 0 for id 0, a side of 0 or above 8192, a length that is not
 * width x height x 4, or a full store (256 images, 1 GiB of pixels). */
uint32_t vorlin_appkit_upload_gpu_surface_image(void* host, uint64_t image_id, uint64_t width, uint64_t height,
                                                const uint8_t* rgba, uint64_t len) VORLIN_APPKIT_NOEXCEPT;
/* 0 for the id 0; else 1, whether or not an image of that id was kept. */
uint32_t vorlin_appkit_remove_gpu_surface_image(void* host, uint64_t image_id) VORLIN_APPKIT_NOEXCEPT;
/* One entry of a context menu. The label points into the caller's string
 * (valid during the call; null: empty); flags are 0 or 1. A separator shows
 * as a line, whatever its id and label. */
typedef struct VorlinAppKitContextMenuItem {
  uint32_t itemId;
  const char* label;
  uint64_t labelLen;
  uint32_t enabled;
  uint32_t separator;
} VorlinAppKitContextMenuItem;

/* Pops a context menu of the first 32 of `count` items up at (x, y), measured
 * from the top left of the native view `label` names (any kind), else of the
 * content view of window `window_id` (id 1 only while the main window is
 * open). The menu appears on the next turn of the main queue; after it
 * closes, one more turn later, event kind 19 reports the chosen item id (0
 * when it closed without a choice) with `token` in targetId, once for every
 * menu shown. A menu popped up while another is open closes that one
 * without a choice. 0 (nothing shown, no event) for no items or no such
 * window. */
uint32_t vorlin_appkit_show_context_menu(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                         uint64_t token, const VorlinAppKitContextMenuItem* items, double x,
                                         double y, uint64_t count) VORLIN_APPKIT_NOEXCEPT;
/* Replaces the accessibility elements of the GPU surface by `count` nodes
 * (at most 64; 0 drops them all). The host keeps what it needs of them
 * (each node's id, label and frame). 0, changing nothing, when the window
 * has no GPU surface of that label, for more than 64 nodes, or for null
 * nodes with a count. */
uint32_t vorlin_appkit_update_widget_accessibility(void* host, uint64_t window_id, const char* label,
                                                   uint64_t label_len, const VorlinAppKitWidgetAccessibilityNode* nodes,
                                                   uint64_t count) VORLIN_APPKIT_NOEXCEPT;
/* One scroll area of a GPU surface that the host mirrors with a native
 * scroll view: its id and enclosing area's (0 none), which of the occluder
 * rectangles passed beside it cover it (bit i), its viewport, content size
 * and the runtime's offsets in the surface's points, whether the host is to
 * take the runtime's offset on each axis, elastic scrolling, and the axes it
 * scrolls. */
typedef struct VorlinAppKitScrollDriver {
  uint64_t driverId;
  uint64_t parentDriverId;
  uint32_t occluderMask;
  double x, y;
  double width, height;
  double contentWidth, contentHeight;
  double offsetX, offsetY;
  uint32_t syncOffsetX;
  uint32_t syncOffsetY;
  uint32_t elastic;
  uint32_t grantsX;
  uint32_t grantsY;
} VorlinAppKitScrollDriver;

/* Replaces the scroll areas the host mirrors for the GPU surface by `count`
 * drivers (at most 16), with `occluder_count` rectangles (at most 8; x, y,
 * width, height each) of surfaces above them. 0, changing nothing, when the
 * window has no GPU surface of that label or a list is too long or null
 * with a count. */
uint32_t vorlin_appkit_set_gpu_surface_scroll_drivers(void* host, uint64_t window_id, const char* label,
                                                      uint64_t label_len, const VorlinAppKitScrollDriver* drivers,
                                                      uint64_t count, const double* occluders,
                                                      uint64_t occluder_count) VORLIN_APPKIT_NOEXCEPT;
/* Test hook, standing in for the user: answers the open context menu with
 * an item id (0 closes it without a choice). 0, leaving it open, when no
 * menu is open or the id names no enabled item of it that is no
 * separator. */
uint32_t vorlin_appkit_test_answer_context_menu(void* host, uint32_t item_id) VORLIN_APPKIT_NOEXCEPT;

/* Test hooks for the packets a GPU surface took. */
typedef uint32_t VorlinAppKitPacketMode; /* as VORLIN_STANDIN_PACKETS: */
enum {
  VorlinAppKitPacketModeFull = 0,     /* every packet the surface can read */
  VorlinAppKitPacketModeNoPatch = 1,  /* patches refused */
  VorlinAppKitPacketModeNoBinary = 2, /* every binary packet refused */
  VorlinAppKitPacketModePixels = 3,   /* every packet refused: pixels only */
};
/* Sets the host's packet mode in place of the environment's; 0 for a value
 * that names no mode. */
uint32_t vorlin_appkit_test_set_packet_mode(void* host, VorlinAppKitPacketMode mode) VORLIN_APPKIT_NOEXCEPT;
/* What a surface did with its packets: how many it took (patches among
 * them) and refused, and of the last one it took the load action,
 * generation, byte length, command count (a patch's: the table's), clear
 * colour, size and scale. */
typedef struct VorlinAppKitPacketStats {
  uint64_t accepted;
  uint64_t patches;
  uint64_t refused;
  uint32_t loadAction;
  uint64_t generation;
  uint64_t bytes;
  uint64_t commands;
  uint8_t clear[4];
  double width, height, scale;
} VorlinAppKitPacketStats;
/* 1 with `out` filled when the window has a GPU surface of that label that
 * was given a packet; 0 (out zeroed) otherwise. */
uint32_t vorlin_appkit_test_gpu_surface_packet_stats(void* host, uint64_t window_id, const char* label,
                                                     uint64_t label_len,
                                                     VorlinAppKitPacketStats* out) VORLIN_APPKIT_NOEXCEPT;
/* 1 when the surface holds a table a patch can build on, with its
 * generation and command count; 0 (both 0) otherwise. */
uint32_t vorlin_appkit_test_gpu_surface_table(void* host, uint64_t window_id, const char* label, uint64_t label_len,
                                              uint64_t* generation, uint64_t* count) VORLIN_APPKIT_NOEXCEPT;
/* Entry `index` of the surface's valid table in draw order: its key, and
 * its command as compact JSON text into `buffer` when it fits (members in
 * the command's order, whole numbers in u64 range as integers, others with
 * 17 significant digits). Answers the text's length, 0 when there is no
 * such entry. */
uint64_t vorlin_appkit_test_gpu_surface_table_entry(void* host, uint64_t window_id, const char* label,
                                                    uint64_t label_len, uint64_t index, uint64_t* key,
                                                    uint8_t* buffer, uint64_t capacity) VORLIN_APPKIT_NOEXCEPT;
/* The number of stored images. */
uint64_t vorlin_appkit_test_gpu_surface_image_count(void* host) VORLIN_APPKIT_NOEXCEPT;
/* The image stored under `image_id`: its size, and its pixels into `buffer`
 * when they fit. Answers the pixels' length, 0 when there is no such
 * image. */
uint64_t vorlin_appkit_test_gpu_surface_image(void* host, uint64_t image_id, uint64_t* width, uint64_t* height,
                                              uint8_t* buffer, uint64_t capacity) VORLIN_APPKIT_NOEXCEPT;

/* --- Input road: platform events played to the app as its surfaces would
 * emit them (VORLIN_STANDIN_INPUT names a file of such lines; the line
 * grammar is in docs/tools.md). */

/* Writes the app's automation snapshot text to the file `path`; 1 when it
 * was written. The host cannot build the snapshot itself: the runner hands
 * it this callback. */
typedef uint32_t (*vorlin_appkit_snapshot_callback)(void* context, const char* path, uint64_t path_len);
void vorlin_appkit_set_snapshot_callback(void* host, vorlin_appkit_snapshot_callback callback,
                                         void* context) VORLIN_APPKIT_NOEXCEPT;
/* Test hook: plays one input line at once, as the road would (a sleep line
 * does nothing here). Answers 1 when the line was read and played, 0 for
 * an unreadable line (which prints "bad input line <number>") or a step
 * that could not be played (which prints why). */
uint32_t vorlin_appkit_test_play_input_line(void* host, const char* line, uint64_t line_len,
                                            uint64_t number) VORLIN_APPKIT_NOEXCEPT;

/* --- Audio: one source at a time, reported as kind 20 events (loaded,
 * position every 0.5 s while playing, ended, failed, and the 32-band
 * spectrum up to 25 times a second while a host window is on screen). */

/* 0 loaded, 1 not found (also for a path that is not UTF-8), 2 not
 * decodable; the previous source is stopped either way. */
int32_t vorlin_appkit_audio_load(void* host, const char* path, uint64_t path_len) VORLIN_APPKIT_NOEXCEPT;
/* 0 streaming from the URL (a cache path given: a download fills it for the
 * next load), 1 playing from the complete cache file (expected bytes 0:
 * any size), 2 bad input: a URL without scheme, or a URL or given cache
 * path that is not UTF-8. A null cache path is the empty one. */
int32_t vorlin_appkit_audio_load_url(void* host, const char* url, uint64_t url_len, const char* cache_path,
                                     uint64_t cache_path_len, uint64_t expected_bytes) VORLIN_APPKIT_NOEXCEPT;
/* 0 without loaded audio. */
uint32_t vorlin_appkit_audio_play(void* host) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_audio_pause(void* host) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_audio_stop(void* host) VORLIN_APPKIT_NOEXCEPT;
/* An exact seek, clamped to the item; 0 without loaded audio. */
uint32_t vorlin_appkit_audio_seek(void* host, uint64_t position_ms) VORLIN_APPKIT_NOEXCEPT;
/* 0 silent, 1 full. */
void vorlin_appkit_audio_set_volume(void* host, double volume) VORLIN_APPKIT_NOEXCEPT;

/* --- Dialogs, notifications, URLs and recent documents. Each takes the
 * host handle first and does not use it. A text of an options record is
 * given when its pointer and length are both non-zero and it is UTF-8. */

/* An open panel. Title and default path (the folder shown first) apply when
 * given; extensions is a ";"-separated list (each entry trimmed of blanks
 * and tabs, empty ones skipped, entries without a known file type ignored;
 * none known: every file). allowDirectories non-zero: only folders can be
 * chosen, else only files. */
typedef struct VorlinAppKitOpenDialogOptions {
  VorlinAppKitText title;
  VorlinAppKitText defaultPath;
  VorlinAppKitText extensions;
  uint32_t allowDirectories;
  uint32_t allowMultiple;
} VorlinAppKitOpenDialogOptions;

/* A save panel; defaultName fills the name field. */
typedef struct VorlinAppKitSaveDialogOptions {
  VorlinAppKitText title;
  VorlinAppKitText defaultPath;
  VorlinAppKitText defaultName;
  VorlinAppKitText extensions;
} VorlinAppKitSaveDialogOptions;

/* An alert. Style 1 warning, 2 critical, any other informational. The
 * message text is the message, else the title; with a message the alert
 * window's title is the title (or empty). Buttons in order: the first
 * (default "OK"), then the second and third when given. */
typedef struct VorlinAppKitMessageDialogOptions {
  uint32_t style;
  VorlinAppKitText title;
  VorlinAppKitText message;
  VorlinAppKitText informativeText;
  VorlinAppKitText firstButton;
  VorlinAppKitText secondButton;
  VorlinAppKitText thirdButton;
} VorlinAppKitMessageDialogOptions;

/* The chosen paths joined by line feeds (no trailing separator, no
 * terminator): their count and byte length. */
typedef struct VorlinAppKitOpenDialogResult {
  uint64_t pathCount;
  uint64_t byteLength;
} VorlinAppKitOpenDialogResult;

/* Runs the panel modally. Cancelled (or no options): {0, 0}. On OK the
 * paths that are UTF-8 are written in the panel's order while they fit
 * whole; at the first that does not, the answer is {paths written,
 * capacity + 1}. A null buffer has no room. */
VorlinAppKitOpenDialogResult vorlin_appkit_show_open_dialog(void* host, const VorlinAppKitOpenDialogOptions* options,
                                                            uint8_t* buffer, uint64_t capacity) VORLIN_APPKIT_NOEXCEPT;
/* 0 cancelled (or a path that is not UTF-8, or no options); n the path's
 * length, copied; capacity + 1 when it does not fit (nothing copied). */
uint64_t vorlin_appkit_show_save_dialog(void* host, const VorlinAppKitSaveDialogOptions* options, uint8_t* buffer,
                                        uint64_t capacity) VORLIN_APPKIT_NOEXCEPT;
/* 0 the first button, 1 the second, 2 any other end (no options: 2 without
 * an alert). */
int32_t vorlin_appkit_show_message_dialog(void* host,
                                          const VorlinAppKitMessageDialogOptions* options) VORLIN_APPKIT_NOEXCEPT;
/* Delivers a user notification at once; subtitle and body are set when not
 * empty. 0 for an empty or undecodable title. */
uint32_t vorlin_appkit_show_notification(void* host, const char* title, uint64_t title_len, const char* subtitle,
                                         uint64_t subtitle_len, const char* body,
                                         uint64_t body_len) VORLIN_APPKIT_NOEXCEPT;
/* Opens a URL with its scheme's default handler and answers the
 * workspace's answer; 0 without a scheme (a letter, then letters, digits,
 * "+", "-", ".", then ":") or with a blank or control byte. No scheme is
 * filtered. */
uint32_t vorlin_appkit_open_external_url(void* host, const char* url, uint64_t url_len) VORLIN_APPKIT_NOEXCEPT;
/* Shows the path (relative: to the current directory) selected in the file
 * viewer; 1 for any non-empty path, existing or not. */
uint32_t vorlin_appkit_reveal_path(void* host, const char* path, uint64_t path_len) VORLIN_APPKIT_NOEXCEPT;
/* Notes the path as the newest recent document; 0 for an empty path. */
uint32_t vorlin_appkit_add_recent_document(void* host, const char* path, uint64_t path_len) VORLIN_APPKIT_NOEXCEPT;
/* Clears the recent documents; always 1. */
uint32_t vorlin_appkit_clear_recent_documents(void* host) VORLIN_APPKIT_NOEXCEPT;

/* --- Clipboard (the general pasteboard) and status item. MIME types, any
 * ASCII case: "text" and "text/plain" (UTF-8 text), "text/html" (UTF-8
 * text), "text/rtf" and "application/rtf" (bytes); anything else is no
 * type. A read answers the full length of that type's content (0 for no
 * type or a null buffer) and copies only when it fits. A write of no type,
 * of a null pointer with a length, or of text types' bytes that are not
 * UTF-8 answers 0 and leaves the pasteboard as it was; else the pasteboard
 * is cleared and given the content, and the answer is whether it took it. */

uint64_t vorlin_appkit_clipboard_read(void* host, uint8_t* buffer, uint64_t capacity) VORLIN_APPKIT_NOEXCEPT;
uint64_t vorlin_appkit_clipboard_read_data(void* host, const char* mime_type, uint64_t mime_type_len,
                                           uint8_t* buffer, uint64_t capacity) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_clipboard_write(void* host, const char* text, uint64_t text_len) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_clipboard_write_data(void* host, const char* mime_type, uint64_t mime_type_len,
                                            const uint8_t* bytes, uint64_t length) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_set_tray_callback(void* host, vorlin_appkit_tray_callback callback,
                                     void* context) VORLIN_APPKIT_NOEXCEPT;
/* The one status item in the menu bar. Create replaces the item by a new
 * one without menu: an icon when the path names a file that loads (shown as
 * an 18 x 18 template image), the title when given (the item is then as
 * wide as its content, else square), the tooltip when given; a button with
 * neither image nor title shows a fallback title, the first character of
 * the app name. A text counts as given when its pointer and length are both
 * non-zero. Menu and title updates without an item do nothing. A menu
 * replaces the whole menu: parallel arrays of ids, labels, separator and
 * enabled flags, at most 32 entries taken; choosing an enabled entry calls
 * the tray callback with its id. A title update sets the title (an empty
 * one on a button without image shows the fallback title) and makes the
 * item square exactly when the shown title is empty. Remove takes the item
 * away; the callback stays set. */
void vorlin_appkit_create_tray(void* host, const char* icon_path, uint64_t icon_path_len, const char* title,
                               uint64_t title_len, const char* tooltip, uint64_t tooltip_len) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_update_tray_menu(void* host, const uint32_t* item_ids, const char* const* label_ptrs,
                                    const uint64_t* label_lens, const uint32_t* separators, const uint32_t* enabled,
                                    uint64_t count) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_update_tray_title(void* host, const char* title, uint64_t title_len) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_remove_tray(void* host) VORLIN_APPKIT_NOEXCEPT;

/* --- Video. One source at a time, never shown by the host: each new frame
 * goes to the push function given at load, on the main thread, as straight
 * RGBA8 rows top first without padding (width x height x 4 bytes, valid
 * during the call only), upright and at most 2,097,152 pixels (a larger
 * stream is scaled down). The push answers 0 taken, 1 stop pushing until
 * the next play, 2 dropped. Every event (kind 21) of a load carries its
 * token: loaded (with the stream's own size), position every 0.5 s while
 * playing, ended (position = duration; none while looping) and failed.
 * Stop emits nothing. */
typedef int32_t (*vorlin_appkit_video_push_fn)(void* context, uint64_t width, uint64_t height, const uint8_t* rgba,
                                               uint64_t length);
/* 0 loaded, 1 no file there (also for a path that is not UTF-8). A file that
 * does not play fails later, with a failed event. */
int32_t vorlin_appkit_video_load(void* host, const char* path, uint64_t path_len, uint64_t token,
                                 vorlin_appkit_video_push_fn push, void* push_context) VORLIN_APPKIT_NOEXCEPT;
/* 0 loaded, 2 not a URL with a scheme (also for text that is not UTF-8). */
int32_t vorlin_appkit_video_load_url(void* host, const char* url, uint64_t url_len, uint64_t token,
                                     vorlin_appkit_video_push_fn push, void* push_context) VORLIN_APPKIT_NOEXCEPT;
/* Play and seek answer 0 when nothing is loaded. */
uint32_t vorlin_appkit_video_play(void* host) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_video_pause(void* host) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_video_stop(void* host) VORLIN_APPKIT_NOEXCEPT;
uint32_t vorlin_appkit_video_seek(void* host, uint64_t position_ms) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_video_set_volume(void* host, double volume) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_video_set_muted(void* host, uint32_t muted) VORLIN_APPKIT_NOEXCEPT;
void vorlin_appkit_video_set_loop(void* host, uint32_t loop) VORLIN_APPKIT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VORLIN_APPKIT_H */
