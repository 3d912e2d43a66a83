#ifndef WRENLY_GLUE_H
#define WRENLY_GLUE_H
/* The dictation app's native glue: a flat interface over the system's
 * event tap, accessibility, microphone, audio queue and launch agent
 * services. It watches one global hold-to-talk key on its own thread,
 * records the microphone into a WAV file while the key is held, sends the
 * paste keystroke and reads what the user is dictating into.
 *
 * The glue talks to the app only through one callback (context, kind,
 * value), called on the key tap thread or the audio thread, and on the main
 * thread only from wrenly_shutdown and wrenly_keycapture_start. Every
 * function reports failure through its status alone and prints nothing. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t wrenly_status;
enum {
  WRENLY_OK = 0,
  WRENLY_UNSUPPORTED = 1,
  WRENLY_PERMISSION_DENIED = 2,
  WRENLY_BAD_STATE = 3,
  WRENLY_INVALID = 4,
  WRENLY_FAILED = 5,
};

typedef uint32_t wrenly_event_kind;
enum {
  WRENLY_EVENT_KEY_DOWN = 1,        /* value 0 */
  WRENLY_EVENT_KEY_UP = 2,          /* value 0 */
  WRENLY_EVENT_INPUT_LEVEL = 3,     /* value 0..1000 */
  WRENLY_EVENT_CAPTURE_STOPPED = 4, /* value 2: no key tap; 3: length cap reached; 4..6: the take file
                                       could not take the rest (wrenly_capture_fault) */
  WRENLY_EVENT_KEY_CAPTURED = 5,    /* key code in bits 0..15, modifier bits in bits 16..19 */
};
enum {
  WRENLY_STOPPED_NO_TAP = 2,
  WRENLY_STOPPED_CAP = 3,
  /* A write to the take file fell short: the disk is full, the file reached
   * its size limit, or another write error. */
  WRENLY_STOPPED_DISK_FULL = 4,
  WRENLY_STOPPED_FILE_TOO_LARGE = 5,
  WRENLY_STOPPED_WRITE_FAILED = 6,
};

typedef void (*wrenly_callback)(void* context, uint32_t kind, int32_t value);

/* Modifier bits of a binding. */
enum { WRENLY_MOD_SHIFT = 1, WRENLY_MOD_CONTROL = 2, WRENLY_MOD_OPTION = 4, WRENLY_MOD_COMMAND = 8 };

/* Written into the user-data field of the glue's own synthetic key events,
 * so that its tap lets them through untouched. */
#define WRENLY_PASTE_MARKER ((int64_t)0x57524E4C5A445053LL)
/* The app's bundle identifier: the launch agent's label and file name. */
#define WRENLY_BUNDLE_ID "com.wrenly.zudor"

wrenly_status wrenly_init(wrenly_callback callback, void* context);
int32_t wrenly_shutdown(void);
const char* wrenly_backend_name(void);

wrenly_status wrenly_hotkey_register(uint32_t key_code, int32_t modifiers);
wrenly_status wrenly_keycapture_start(void);
void wrenly_keycapture_stop(void);

wrenly_status wrenly_paste(void);
wrenly_status wrenly_focus_context(char* app_name, size_t app_name_size, char* window_title, size_t window_title_size,
                                   char* selection, size_t selection_size);
/* 1 trusted, 2 not trusted. */
int32_t wrenly_perm_accessibility(int32_t prompt);
/* 0 not determined, 1 granted, 2 denied or restricted. */
int32_t wrenly_perm_microphone(int32_t request);

wrenly_status wrenly_capture_start(const char* path, int32_t seconds);
/* The take's length in milliseconds, or -3 when nothing was captured. */
int32_t wrenly_capture_stop(void);
/* Why the take is not whole: 0 when all the audio reached the file, else the
 * stop value (4..6) of the write that fell short, after which the capture
 * stopped by itself. Kept until the next capture starts. */
int32_t wrenly_capture_fault(void);
void wrenly_capture_teardown(void);
wrenly_status wrenly_autostart_set(int32_t on, const char* executable_path);
wrenly_status wrenly_overlay_all_desktops(void);

/* Key codes: 1..20 F1..F20, 100..125 A..Z, 130..139 digits 0..9, 200 Space,
 * 201 Escape, 202 Tab, 203 Grave, 210..213 Right Shift, Control, Option,
 * Command, 214..217 the same on the left; 0 is none. */
int32_t wrenly_key_code_known(uint32_t key_code); /* 1 for the 69 codes, 0 included */
int32_t wrenly_is_modifier_key(uint32_t key_code);
/* A code other than 0 from the table, and no modifier bits with a modifier key. */
int32_t wrenly_binding_valid(uint32_t key_code, int32_t modifiers);
/* The virtual key of a key code, -1 for none; the key code of a virtual key, 0 for none. */
int32_t wrenly_vk_for_key(uint32_t key_code);
uint32_t wrenly_key_for_vk(uint32_t virtual_key);

/* The key tap's decision, a pure function of the event and the glue's
 * state, so that any event source can call it. */
typedef struct wrenly_tap_state {
  uint32_t key_code; /* the binding; 0: none */
  int32_t modifiers;
  uint32_t bound_vk; /* the binding's virtual key; WRENLY_NO_VK: none */
  uint8_t pressed;   /* the bound key is down */
  uint8_t capturing; /* key capture is on */
  /* Virtual keys 0..127 whose key down the tap swallowed and whose key up
   * it has not seen yet. */
  uint64_t swallowed[2];
  /* Derived by wrenly_tap_state_refresh: the virtual keys whose events may
   * concern the glue (the bound one and the swallowed ones; all while
   * capturing). */
  uint64_t concern[2];
} wrenly_tap_state;

typedef struct wrenly_tap_decision {
  uint8_t pass;     /* 1: let the event through; 0: swallow it */
  uint8_t reenable; /* enable the tap again */
  uint8_t pressed;  /* the pressed flag after the event */
  uint8_t swallow;  /* the swallowed set: WRENLY_SWALLOW_KEEP, _ADD or _REMOVE the event's virtual key */
  uint32_t kind;    /* the report, 0 for none */
  int32_t value;
} wrenly_tap_decision;

/* Event types as the window server numbers them. */
#define WRENLY_TAP_KEY_DOWN 10u
#define WRENLY_TAP_KEY_UP 11u
#define WRENLY_TAP_FLAGS_CHANGED 12u
#define WRENLY_TAP_DISABLED_BY_TIMEOUT 0xFFFFFFFEu
#define WRENLY_TAP_DISABLED_BY_USER_INPUT 0xFFFFFFFFu

#define WRENLY_NO_VK 0xFFFFu
enum { WRENLY_SWALLOW_KEEP = 0, WRENLY_SWALLOW_ADD = 1, WRENLY_SWALLOW_REMOVE = 2 };

/* The decision for the events the inline part leaves: tap-disabled
 * notices, the glue's own marked events, other event types, virtual keys
 * past the table, and everything during key capture. */
wrenly_tap_decision wrenly_tap_decide_special(uint32_t event_type, uint32_t virtual_key, uint64_t flags,
                                              int32_t autorepeat, int64_t user_data, const wrenly_tap_state* state);

/* Fills the derived fields of a state from the others. */
static inline void wrenly_tap_state_refresh(wrenly_tap_state* state) {
  state->concern[0] = state->swallowed[0];
  state->concern[1] = state->swallowed[1];
  if (state->bound_vk < 128u) state->concern[state->bound_vk >> 6] |= (uint64_t)1 << (state->bound_vk & 63u);
  if (state->capturing != 0) state->concern[0] = state->concern[1] = ~(uint64_t)0;
}

/* Applies a decision about the event of `virtual_key` to a plain state. */
static inline void wrenly_tap_state_apply(wrenly_tap_state* state, uint32_t virtual_key,
                                          const wrenly_tap_decision* decision) {
  state->pressed = decision->pressed;
  if (decision->swallow != WRENLY_SWALLOW_KEEP && virtual_key < 128u) {
    const uint64_t bit = (uint64_t)1 << (virtual_key & 63u);
    if (decision->swallow == WRENLY_SWALLOW_ADD) {
      state->swallowed[virtual_key >> 6] |= bit;
    } else {
      state->swallowed[virtual_key >> 6] &= ~bit;
    }
  }
  wrenly_tap_state_refresh(state);
}

/* Every key event of the session comes here, so the decisions outside key
 * capture are made inline; the common one (a key that does not concern the
 * glue) takes one branch. The state's derived fields must be fresh. */
static inline wrenly_tap_decision wrenly_tap_decide(uint32_t event_type, uint32_t virtual_key, uint64_t flags,
                                                    int32_t autorepeat, int64_t user_data,
                                                    const wrenly_tap_state* state) {
  wrenly_tap_decision d;
  d.pass = 1;
  d.reenable = 0;
  d.pressed = state->pressed;
  d.swallow = WRENLY_SWALLOW_KEEP;
  d.kind = 0;
  d.value = 0;
  const unsigned word = (virtual_key >> 6) & 1u;
  const uint64_t bit = (uint64_t)1 << (virtual_key & 63u);
  /* Combined without short-circuits: key types and keys come in no
   * predictable order. */
  const int ordinary = (event_type - WRENLY_TAP_KEY_DOWN <= 2u) & (virtual_key < 128u) & (state->capturing == 0) &
                       (user_data != WRENLY_PASTE_MARKER);
  if (!ordinary) return wrenly_tap_decide_special(event_type, virtual_key, flags, autorepeat, user_data, state);
  if ((state->concern[word] & bit) == 0) return d;

  const uint32_t code = state->key_code;
  const int modifierKey = code >= 210u && code <= 217u;
  const int boundKey = code != 0 && virtual_key == state->bound_vk;
  /* A key up whose key down the tap swallowed is swallowed too; any other
   * key up reaches the application that saw its key down. */
  if (event_type == WRENLY_TAP_KEY_UP && (state->swallowed[word] & bit) != 0) {
    d.pass = 0;
    d.swallow = WRENLY_SWALLOW_REMOVE;
    if (boundKey && !modifierKey && state->pressed != 0) {
      d.pressed = 0;
      d.kind = WRENLY_EVENT_KEY_UP;
    }
    return d;
  }
  if (!boundKey) return d;
  if (!modifierKey) {
    if (event_type == WRENLY_TAP_KEY_DOWN) {
      /* While the key is held its repeats are ours, whatever the modifiers
       * do meanwhile; the repeats of a key down that passed pass too. */
      if (state->pressed == 0 && (autorepeat != 0 || (int32_t)((flags & 0x1E0000u) >> 17) != state->modifiers)) {
        return d;
      }
      d.pass = 0;
      if ((state->swallowed[word] & bit) == 0) d.swallow = WRENLY_SWALLOW_ADD;
      if (state->pressed == 0) {
        d.pressed = 1;
        d.kind = WRENLY_EVENT_KEY_DOWN;
      }
    } else if (event_type == WRENLY_TAP_KEY_UP && state->pressed != 0) {
      d.pass = 0;
      d.pressed = 0;
      d.kind = WRENLY_EVENT_KEY_UP;
    }
    return d;
  }
  /* A modifier key: its flags-changed events always pass, so the modifier
   * keeps working for other applications. Right and left keys of a kind
   * share its mask (Shift, Control, Option, Command, from 0x20000 up): the
   * mask going on starts the hold, and the bound key's next change ends it
   * even while the other side keeps the mask on. */
  if (event_type != WRENLY_TAP_FLAGS_CHANGED) return d;
  const int down = (flags & ((uint64_t)0x20000 << ((code - 210u) & 3u))) != 0;
  if (state->pressed != 0) {
    d.pressed = 0;
    d.kind = WRENLY_EVENT_KEY_UP;
  } else if (down) {
    d.pressed = 1;
    d.kind = WRENLY_EVENT_KEY_DOWN;
  }
  return d;
}

/* Internal: the key tap thread and the audio queue's input callback. */
void* wrenly_tap_thread_main(void* unused);
void wrenly_audio_input(void* queue, void* buffer);

#ifdef __cplusplus
}
#endif
#endif
