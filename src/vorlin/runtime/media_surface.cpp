/*
 * Carries video frames from producer threads to a runtime's canvases through two copies: a push
 * fills the slot's buffer, and adoption on the runtime thread moves it into a retained texture
 * that image lookup hands out. Binding a surface claims a slot and returns its generation as a
 * tag, which a push must present. A push that brings something new asks the runtime for a frame,
 * and adoption re-arms that request. Fingerprints let both copies be skipped when the picture has
 * not changed.
 */
#include "vorlin/runtime/media_surface.hpp"

#include <cstring>

#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::media_surface {

MediaSurfaceProducer media_surface_slots[kMaxMediaSurfaceChannels];
std::atomic<uint64_t> media_surface_tag_counter{1};

namespace {

using E = ErrorName;

// On other processors this is empty and the lock spins without a hint.
inline void cpuPause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The service is optional and its result is ignored: there is nothing to undo if the platform did
// not hold the image.
void removePlatformImage(Runtime& rt, uint64_t imageId) noexcept {
  const platform::types::PlatformServices& services = rt.options.platform.services;
  if (services.removeGpuSurfaceImage != nullptr) (void)services.removeGpuSurfaceImage(services.context, imageId);
}

uint8_t* allocTexture(RuntimeMediaState& m) noexcept {
  if (m.allocator.alloc != nullptr)
    return static_cast<uint8_t*>(m.allocator.alloc(m.allocator.context, kMediaSurfaceFrameBytes));
  return static_cast<uint8_t*>(pageAllocBytes(kMediaSurfaceFrameBytes));
}

// This runtime's view of one slot's binding, read under the slot's frame lock.
struct BindingSnapshot {
  bool bound = false;
  uint64_t ownerTag = 0;
  int64_t surfaceId = 0;
};

// The owner tag is compared too, because another runtime may have bound the same surface id in a
// slot of its own.
bool boundByThisRuntime(const BindingSnapshot (&snap)[kMaxMediaSurfaceChannels], uint64_t tag,
                        int64_t surfaceId) noexcept {
  for (const BindingSnapshot& s : snap) {
    if (s.bound && s.ownerTag == tag && s.surfaceId == surfaceId) return true;
  }
  return false;
}

void writeDropLine(std::string_view head, int64_t surfaceId, std::string_view tail) noexcept {
  Line<256> line;
  line.text(head).dec(surfaceId).text(tail);
  line.toStderr();
}

}  // namespace

void MediaSpinLock::lock() noexcept {
  // The acquire exchange pairs with the release store in unlock(), so a new holder sees the fields
  // the last one wrote. Waiters spin on a plain load and try the exchange again only once the byte
  // reads 0. The lock is not recursive: a thread that takes it twice spins forever.
  while (byte.exchange(1, std::memory_order_acquire) != 0) {
    while (byte.load(std::memory_order_relaxed) != 0) cpuPause();
  }
}

RuntimeMediaState::~RuntimeMediaState() {
  for (uint8_t*& b : buffers) {
    if (b == nullptr) continue;
    // Buffers go back the way they came, judged by the allocator installed now, so it must not be
    // swapped once a buffer has been taken. With a custom alloc but no release they are left
    // alone, since pageFreeBytes() did not hand them out.
    if (allocator.release != nullptr) {
      allocator.release(allocator.context, b, kMediaSurfaceFrameBytes);
    } else if (allocator.alloc == nullptr) {
      pageFreeBytes(b, kMediaSurfaceFrameBytes);
    }
    b = nullptr;
  }
}

uint64_t frameFingerprint(uint64_t width, uint64_t height, const uint8_t* rgba, size_t length) noexcept {
  // The size is hashed along with the pixels because equal bytes can be different pictures: 2x8
  // and 4x4 frames are both 64 bytes long.
  uint8_t head[16];
  for (int i = 0; i < 8; ++i) {
    head[i] = static_cast<uint8_t>(width >> (8 * i));
    head[8 + i] = static_cast<uint8_t>(height >> (8 * i));
  }
  Wyhash h(kFrameFingerprintSeed);
  h.update(std::span<const uint8_t>(head, sizeof head));
  if (rgba != nullptr && length != 0) h.update(std::span<const uint8_t>(rgba, length));
  const uint64_t fp = h.final();
  // 0 stands for "no frame" in lastFingerprint and in the retained records, so a real hash of 0 is
  // turned into 1.
  return fp == 0 ? 1 : fp;
}

// ---------------------------------------------------------------------------
// Producer side (any thread)

ErrorName MediaSurfaceProducer::sinkPushFrame(void* producer, uint64_t tag, uint64_t width, uint64_t height,
                                              const uint8_t* rgba, size_t length) noexcept {
  auto* slot = static_cast<MediaSurfaceProducer*>(producer);
  if (slot == nullptr) return E::MediaSurfaceReleased;
  // A width below 2^62 keeps width * 4 within 64 bits; the product with the height is checked for
  // overflow separately.
  if (width == 0 || height == 0 || width >= (uint64_t{1} << 62)) return E::InvalidFrameDimensions;
  uint64_t expected = 0;
  if (__builtin_mul_overflow(width * 4, height, &expected) || length != expected) return E::InvalidFrameDimensions;
  // The slot's buffer has this fixed size. A 1920x1080 frame needs 8294400 bytes and fits;
  // 2048x1024 fills it exactly.
  if (length > kMediaSurfaceFrameBytes) return E::FrameTooLarge;
  // A frame of bytes that are not there cannot be read.
  if (rgba == nullptr) return E::InvalidFrameDimensions;
  // Hashed before the lock: a push never makes the runtime's copy wait for it.
  const uint64_t fp = media_surface::frameFingerprint(width, height, rgba, length);

  slot->frameLock.lock();
  // Checked under the lock, so a release cannot slip in between this test and the copy.
  if (!slot->bound || slot->generation != tag) {
    slot->frameLock.unlock();
    return E::MediaSurfaceReleased;
  }
  // Three cases: a new picture is copied; one the runtime has already taken returns early; the
  // same picture still waiting is not copied again but goes on to requestWake(), which retries a
  // wake that failed earlier.
  if (fp != slot->lastFingerprint) {
    std::memcpy(slot->frameBuffer, rgba, length);
    slot->frameWidth = width;
    slot->frameHeight = height;
    slot->frameLength = length;
    slot->frameFingerprint = fp;
    slot->lastFingerprint = fp;
    slot->fresh = true;
  } else if (!slot->fresh) {
    // The picture the runtime already has: nothing to copy, nobody to wake.
    slot->frameLock.unlock();
    return E::Success;
  }
  slot->frameLock.unlock();
  requestWake(slot, tag);
  return E::Success;
}

void MediaSurfaceProducer::requestWake(MediaSurfaceProducer* slot, uint64_t tag) noexcept {
  if (slot == nullptr) return;
  slot->wakeLock.lock();
  // The tag is tested again because the slot may have been released or rebound since the frame
  // lock was dropped. wakeSent is set only when the callback succeeds, so a failed wake is tried
  // again by a later push. The callback must not take this slot's wake lock itself, as adoption
  // and release do.
  if (slot->wakeGeneration == tag && !slot->wakeSent && slot->wakeCallback != nullptr) {
    // Under the lock, so a disarm cannot return while a wake still reaches the runtime.
    if (slot->wakeCallback(slot->wakeUserData)) slot->wakeSent = true;
  }
  slot->wakeLock.unlock();
}

// ---------------------------------------------------------------------------
// Runtime side

Result<MediaSurfaceBinding> mediaSurfaceBindingAcquire(Runtime& rt, int64_t surfaceId) noexcept {
  if (surfaceId <= 0) return fail(E::InvalidSurfaceId);
  RuntimeMediaState& m = rt.media;
  if (m.tag == 0) m.tag = media_surface_tag_counter.fetch_add(1, std::memory_order_relaxed);

  // All slots are searched for a duplicate before a free one is taken, since the duplicate may sit
  // behind the first free slot.
  for (MediaSurfaceProducer& s : media_surface_slots) {
    s.frameLock.lock();
    const bool taken = s.bound && s.ownerTag == m.tag && s.surfaceId == surfaceId;
    s.frameLock.unlock();
    if (taken) return fail(E::MediaSurfaceInUse);
  }

  MediaSurfaceProducer* chosen = nullptr;
  // The free slot's lock is held from here until it is marked bound, so no other runtime can claim
  // it in between.
  for (MediaSurfaceProducer& s : media_surface_slots) {
    s.frameLock.lock();
    if (!s.bound) {
      chosen = &s;  // kept locked
      break;
    }
    s.frameLock.unlock();
  }
  if (chosen == nullptr) return fail(E::MediaSurfaceChannelsExhausted);

  // Allocated at the slot's first bind and kept through later releases. On failure the slot has
  // not been marked bound yet and stays free.
  if (chosen->frameBuffer == nullptr) {
    chosen->frameBuffer = static_cast<uint8_t*>(pageAllocBytes(kMediaSurfaceFrameBytes));
    if (chosen->frameBuffer == nullptr) {
      chosen->frameLock.unlock();
      return fail(E::OutOfMemory);
    }
  }
  chosen->ownerTag = m.tag;
  chosen->surfaceId = surfaceId;
  // Bind and release each add one: a first bind gets 1, its release leaves 2, the next bind gets
  // 3. A push still holding tag 1 is refused from the release on.
  const uint64_t generation = ++chosen->generation;
  chosen->bound = true;
  chosen->fresh = false;
  // No fingerprint is 0, so the first push after a bind counts as new even if it repeats the
  // previous binding's last picture.
  chosen->lastFingerprint = 0;
  chosen->frameLock.unlock();

  const platform::types::PlatformServices& services = rt.options.platform.services;
  // The wake is armed after the frame lock is dropped, as the two locks are never held together.
  // No push is missed, because the caller does not have the new tag yet.
  chosen->wakeLock.lock();
  chosen->wakeGeneration = generation;
  chosen->wakeOwnerTag = m.tag;
  chosen->wakeCallback = services.requestFrame;
  chosen->wakeUserData = services.requestFrame != nullptr ? services.context : nullptr;
  chosen->wakeSent = false;
  chosen->wakeLock.unlock();

  // A rebound surface shows nothing until its first new frame.
  purgeRetainedMediaSurfaceTexture(rt, surfaceId);
  return MediaSurfaceBinding{chosen, generation, &MediaSurfaceProducer::sinkPushFrame};
}

void mediaSurfaceBindingRelease(Runtime& rt, const MediaSurfaceBinding& binding) noexcept {
  auto* slot = static_cast<MediaSurfaceProducer*>(binding.producer);
  if (slot == nullptr) return;
  const uint64_t tag = binding.tag;

  // Stays empty for a stale binding, so releasing it late cannot purge the texture of whoever
  // holds the slot now. The purge itself waits until no lock is held.
  std::optional<int64_t> noted;
  slot->frameLock.lock();
  if (slot->bound && slot->generation == tag) noted = slot->surfaceId;
  slot->frameLock.unlock();

  slot->frameLock.lock();
  if (slot->bound && slot->generation == tag) {
    slot->bound = false;
    slot->fresh = false;
    slot->lastFingerprint = 0;
    slot->generation = tag + 1;  // late pushes with the old tag now fail
    slot->frameLock.unlock();
    slot->wakeLock.lock();
    // Another runtime may have bound the slot and armed its own wake since the frame lock was
    // dropped; the tag test leaves that wake alone.
    if (slot->wakeGeneration == tag) {
      slot->wakeSent = false;
      slot->wakeGeneration = 0;
      slot->wakeOwnerTag = 0;
      slot->wakeCallback = nullptr;
      slot->wakeUserData = nullptr;
    }
    slot->wakeLock.unlock();
  } else {
    slot->frameLock.unlock();
  }
  if (noted) purgeRetainedMediaSurfaceTexture(rt, *noted);
}

Result<MediaSurfaceBinding> bindingProviderAcquire(void* runtime, int64_t surfaceId) noexcept {
  return mediaSurfaceBindingAcquire(*static_cast<Runtime*>(runtime), surfaceId);
}

void bindingProviderRelease(void* runtime, const MediaSurfaceBinding& binding) noexcept {
  mediaSurfaceBindingRelease(*static_cast<Runtime*>(runtime), binding);
}

void adoptMediaSurfaceFrames(Runtime& rt) noexcept {
  RuntimeMediaState& m = rt.media;
  // This runtime has never bound a surface, so no slot can be its own.
  if (m.tag == 0) return;

  // The bindings as they stand now, each read under its own frame lock, so
  // that no two frame locks are ever held together. Only this runtime's
  // thread binds or releases under its tag, so what matters below (which
  // surfaces this runtime has bound) cannot change while it adopts.
  BindingSnapshot snap[kMaxMediaSurfaceChannels];
  for (size_t i = 0; i < kMaxMediaSurfaceChannels; ++i) {
    MediaSurfaceProducer& s = media_surface_slots[i];
    s.frameLock.lock();
    snap[i] = {s.bound, s.ownerTag, s.surfaceId};
    s.frameLock.unlock();
  }

  bool adopted = false;
  for (MediaSurfaceProducer& s : media_surface_slots) {
    s.wakeLock.lock();
    // Re-armed before the frame is looked at. If this came after the copy, a push landing between
    // the two would find wakeSent still true, send no wake, and leave its frame waiting.
    if (s.wakeOwnerTag == m.tag) s.wakeSent = false;  // re-armed: the next push may wake again
    s.wakeLock.unlock();

    s.frameLock.lock();
    if (!s.bound || s.ownerTag != m.tag || !s.fresh) {
      s.frameLock.unlock();
      continue;
    }
    const int64_t id = s.surfaceId;
    // An index equal to the size means that no record was found.
    size_t at = m.textures.size();
    for (size_t r = 0; r < m.textures.size(); ++r) {
      if (m.textures[r].surfaceId == id) {
        at = r;
        break;
      }
    }
    std::optional<uint64_t> oldImage;
    if (at == m.textures.size()) {
      if (m.textures.size() < kMaxMediaSurfaceChannels) {
        (void)m.textures.push(RetainedMediaTexture{.surfaceId = id});
      } else {
        // With all records taken, one whose surface this runtime no longer binds is reused. If
        // surfaces 1 to 4 have records, 1 was released and 9 is now bound, 9 takes over record 0
        // and its buffer.
        for (size_t r = 0; r < m.textures.size(); ++r) {
          if (!boundByThisRuntime(snap, m.tag, m.textures[r].surfaceId)) {
            at = r;
            break;
          }
        }
        if (at == m.textures.size()) {
          s.fresh = false;
          s.lastFingerprint = 0;  // the producer's next push of this picture counts as new
          s.frameLock.unlock();
          writeDropLine("[vorlin] media-surface texture registry full: dropping frames for surface ", id,
                        " (max_media_surface_channels = 4)");
          continue;
        }
        // Noted before the record is overwritten. The platform is told only after the frame lock
        // is dropped, so a producer does not spin through that call.
        oldImage = static_cast<uint64_t>(m.textures[at].surfaceId) | kMediaImageIdBit;
        m.textures[at] = RetainedMediaTexture{.surfaceId = id};
      }
    }
    RetainedMediaTexture& rec = m.textures[at];
    // Reached when a producer pushes A, which is adopted, then B and A again before the next
    // adoption: the texture already shows A. A record just created or reused has fingerprint 0 and
    // cannot match, so an old image is never left unremoved here.
    if (rec.fingerprint == s.frameFingerprint) {
      s.fresh = false;
      s.frameLock.unlock();
      continue;
    }
    // Buffers belong to positions, not surfaces, and are allocated once per position.
    if (m.buffers[at] == nullptr) m.buffers[at] = allocTexture(m);
    // The record keeps fingerprint 0, so findMediaImage() does not offer it.
    if (m.buffers[at] == nullptr) {
      s.fresh = false;
      s.lastFingerprint = 0;
      s.frameLock.unlock();
      Line<256> line;
      line.text("[vorlin] media-surface texture buffer allocation failed: dropping frames for surface ")
          .dec(id)
          .text(" (")
          .dec(kMediaSurfaceFrameBytes)
          .text(" bytes requested)");
      line.toStderr();
      if (oldImage) removePlatformImage(rt, *oldImage);
      continue;
    }
    // Under the frame lock: a producer pushing now waits for the copy.
    std::memcpy(m.buffers[at], s.frameBuffer, s.frameLength);
    rec = RetainedMediaTexture{id, s.frameWidth, s.frameHeight, s.frameLength, s.frameFingerprint};
    s.fresh = false;
    s.frameLock.unlock();
    adopted = true;
    if (oldImage) removePlatformImage(rt, *oldImage);
  }
  // One invalidation covers all the frames adopted in this pass.
  if (adopted) window_view_runtime::invalidateAllCanvasViews(rt);
}

void purgeRetainedMediaSurfaceTexture(Runtime& rt, int64_t surfaceId) noexcept {
  RuntimeMediaState& m = rt.media;
  for (RetainedMediaTexture& rec : m.textures) {
    if (rec.surfaceId != surfaceId || rec.fingerprint == 0) continue;
    // The record keeps its surface id, position and buffer, so the next frame of this surface
    // needs no new allocation. Returning after one match is enough: adoption adds a record only
    // when the surface has none.
    rec = RetainedMediaTexture{.surfaceId = surfaceId};
    removePlatformImage(rt, static_cast<uint64_t>(surfaceId) | kMediaImageIdBit);
    window_view_runtime::invalidateAllCanvasViews(rt);
    return;
  }
}

void disarmMediaSurfaceWakes(uint64_t tag) noexcept {
  // 0 also marks slots without a wake owner, so it must not be matched against them.
  if (tag == 0) return;
  for (MediaSurfaceProducer& s : media_surface_slots) {
    s.wakeLock.lock();
    if (s.wakeOwnerTag == tag) {
      s.wakeSent = false;
      s.wakeGeneration = 0;
      s.wakeOwnerTag = 0;
      s.wakeCallback = nullptr;
      s.wakeUserData = nullptr;
    }
    s.wakeLock.unlock();
  }
}

void disarmMediaSurfaceWakes(Runtime& rt) noexcept { disarmMediaSurfaceWakes(rt.media.tag); }

std::optional<MediaImage> findMediaImage(const Runtime& rt, uint64_t imageId) noexcept {
  if ((imageId & kMediaImageIdBit) == 0) return std::nullopt;
  // Surface ids are positive and leave bit 63 clear, so clearing it restores the id:
  // 0x8000000000000007 is surface 7.
  const auto id = static_cast<int64_t>(imageId & ~kMediaImageIdBit);
  const RuntimeMediaState& m = rt.media;
  for (size_t r = 0; r < m.textures.size(); ++r) {
    const RetainedMediaTexture& rec = m.textures[r];
    if (rec.surfaceId != id || rec.fingerprint == 0 || m.buffers[r] == nullptr) continue;
    // The span points into the retained buffer, so its pixels change when a later adoption copies
    // into the same position.
    return MediaImage{imageId, rec.width, rec.height, std::span<const uint8_t>(m.buffers[r], rec.byteLength),
                      rec.fingerprint};
  }
  return std::nullopt;
}

}  // namespace vorlin::runtime::media_surface
