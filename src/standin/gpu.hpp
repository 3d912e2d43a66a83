#pragma once
// The stand-in GPU: the device, textures, buffers, the layer with its
// drawables and the command queue a GPU surface draws through, run on the
// CPU. It runs the two programs the host has, told apart by their
// arguments, plus clears, blits and read-backs:
// - without bytes at vertex buffer 0, a quad over the whole target that
//   samples the texture bound at fragment index 0 with the nearest texel
//   (the canvas presenter's);
// - with a PlacedQuadRecord at vertex and fragment buffer 0, the quad that
//   record places (the compositor's): a solid colour, or the texels of the
//   texture at fragment index 0 read one to one, clamped to its edges.
// Either goes through the encoder's scissor and the pipeline's blending,
// which rounds as the 2D layer's compositing does (x·a/255 rounded, sums
// saturated), so that pixels drawn there composite to the same bytes.
// Draws into one target that cover many pixels together run in bands of
// rows side by side on the parallel-for workers (each pixel still sees them
// in order, so the bytes are those of one piece), as a GPU's fragments do.
//
// Threads: every object may be made and encoded on any one thread at a time
// (the host uses the main thread). A committed command buffer runs on its
// queue's worker thread, in commit order, or on a thread that waits for it
// before the worker started on it (that thread then runs it, and the
// buffers committed before it, itself); its completed handlers are called
// on the thread that ran it, after its status became final. Texture, buffer and drawable bytes
// are read and written under the device's lock, so an upload never meets a
// half-run command buffer and the reads of a handler see the finished work.
// A handler that wants the main thread posts to it (Application::post) and
// must not keep a view alive by doing so: what it hands over is its own
// business. While a command buffer is outstanding, the application that was
// current at its commit counts it as background work, so a virtual-clock
// run waits for its handlers' blocks; that application must outlive it.
//
// With VORLIN_STANDIN_SCREEN_DIR naming a folder, each layer that was given
// a window id and label writes its last shown drawable there (screen_dump).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin::gpu {

// An object shared by its holders and by the command buffers that use it;
// the last release frees it (on whichever thread that is).
class Shared {
 public:
  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  virtual ~Shared() = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

// One holder's reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over the reference a maker returned.
  static Ref adopt(T* p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static Ref share(T* p) noexcept {
    if (p != nullptr) p->retain();
    return adopt(p);
  }
  Ref(const Ref& o) noexcept : p_(o.p_) {
    if (p_ != nullptr) p_->retain();
  }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { reset(); }
  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr); p != nullptr) p->release();
  }
  [[nodiscard]] T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

class Device;
class Texture;
class Buffer;
class Library;
class Function;
class RenderPipeline;
class Sampler;
class Drawable;
class Layer;
class CommandQueue;
class CommandBuffer;
// The command arrays a queue's buffers hand on to the next ones.
class CommandStore;

// The window system's numbers for the two formats the stand-in knows.
enum class PixelFormat : uint32_t { invalid = 0, rgba8Unorm = 70, bgra8Unorm = 80 };
enum TextureUsage : uint32_t { kUsageShaderRead = 0x1, kUsageShaderWrite = 0x2, kUsageRenderTarget = 0x4 };

inline constexpr uint64_t kMaxTextureSide = 16384;
inline constexpr uint64_t kMaxBufferLength = uint64_t{1} << 28;

struct Origin {
  uint64_t x = 0, y = 0;
};
struct Size {
  uint64_t width = 0, height = 0;
};
struct Region {
  uint64_t x = 0, y = 0, width = 0, height = 0;
};
struct ClearColor {
  double red = 0, green = 0, blue = 0, alpha = 0;
};

// A pipeline's blending: off replaces the target's pixels; on adds
// source × source factor to destination × destination factor, colour and
// alpha alike.
enum class BlendFactor : uint8_t { zero, one, sourceAlpha, oneMinusSourceAlpha };
struct BlendState {
  bool enabled = false;
  BlendFactor source = BlendFactor::one;
  BlendFactor destination = BlendFactor::zero;
};

// The record a placed quad reads, 64 bytes, as the program text declares
// it. Corner (v & 1, v >> 1) of vertex v lies at rectOrigin + corner ×
// rectSize in target pixels (y downward); the pixels whose centres lie
// inside are drawn. A solid quad (textured 0) draws `color` (premultiplied,
// each component rounded to a byte); a textured one the texel at
// (pixel − floor(rectOrigin) + texOrigin), clamped into the texture.
struct PlacedQuadRecord {
  float viewport[2] = {0, 0};
  float rectOrigin[2] = {0, 0};
  float rectSize[2] = {0, 0};
  float texOrigin[2] = {0, 0};
  float color[4] = {0, 0, 0, 0};
  uint32_t textured = 0;
  uint32_t pad[3] = {0, 0, 0};
};
static_assert(sizeof(PlacedQuadRecord) == 64);

struct TextureDescriptor {
  PixelFormat format = PixelFormat::rgba8Unorm;
  uint64_t width = 0, height = 0;
  uint32_t usage = kUsageShaderRead;
};

// The system's default device. Null when the test switch says the machine
// has none.
[[nodiscard]] Ref<Device> createSystemDefaultDevice() noexcept;

class Device final : public Shared {
 public:
  // Apple-silicon machines share memory between CPU and GPU; the stand-in
  // does too unless a test says otherwise.
  [[nodiscard]] bool hasUnifiedMemory() const noexcept { return unifiedMemory_; }
  void setHasUnifiedMemory(bool v) noexcept { unifiedMemory_ = v; }

  // Null for an unknown format, a zero side or one above kMaxTextureSide,
  // or lack of memory. The pixels start as zeros.
  [[nodiscard]] Ref<Texture> makeTexture(const TextureDescriptor& d) noexcept;
  // CPU-visible bytes, zero-filled; null for 0 or more than
  // kMaxBufferLength bytes, or lack of memory.
  [[nodiscard]] Ref<Buffer> makeBuffer(uint64_t length) noexcept;
  // Compiles program text: the library then offers every name of the text
  // that is followed by "(" (spaces between allowed) as a function. Null,
  // with the reason in `error` when given, for an empty text or while the
  // compile-failure test switch is on.
  [[nodiscard]] Ref<Library> makeLibrary(std::string_view source, OwnedBytes* error = nullptr) noexcept;
  // Null without both functions, with a function of the wrong stage, or
  // for a format other than the two known ones.
  [[nodiscard]] Ref<RenderPipeline> makeRenderPipeline(std::string_view label, const Function* vertex,
                                                       const Function* fragment, PixelFormat colorFormat,
                                                       BlendState blend = {}) noexcept;
  // The stand-in samples nearest and clamps to the edge whatever is asked;
  // null only when memory runs out.
  [[nodiscard]] Ref<Sampler> makeSampler() noexcept;
  // Null when memory or the worker thread cannot be had.
  [[nodiscard]] Ref<CommandQueue> makeCommandQueue() noexcept;

  // --- for the other objects of the stand-in
  void lockContents() noexcept;
  void unlockContents() noexcept;

 private:
  friend Ref<Device> createSystemDefaultDevice() noexcept;
  Device() = default;
  ~Device() override;
  struct Lock;
  Lock* lock_ = nullptr;
  bool unifiedMemory_ = true;
};

// A 2-D texture of four bytes a pixel in its format's byte order, one
// mipmap level, shared storage.
class Texture final : public Shared {
 public:
  [[nodiscard]] uint64_t width() const noexcept { return width_; }
  [[nodiscard]] uint64_t height() const noexcept { return height_; }
  [[nodiscard]] PixelFormat pixelFormat() const noexcept { return format_; }
  [[nodiscard]] uint32_t usage() const noexcept { return usage_; }

  // Replaces the pixels of `region` (level 0) with rows of `bytesPerRow`
  // bytes from `bytes`. False, changing nothing, for an empty region or one
  // outside the texture, a level other than 0, a row stride below the
  // region's width × 4, or bytes too short for the region's last row.
  [[nodiscard]] bool replaceRegion(const Region& region, uint32_t level, std::span<const uint8_t> bytes,
                                   uint64_t bytesPerRow) noexcept;
  // Copies the pixels of `region` into `out`, rows `bytesPerRow` apart
  // (bytes between rows are left alone); false on the same terms.
  [[nodiscard]] bool getBytes(std::span<uint8_t> out, uint64_t bytesPerRow, const Region& region,
                              uint32_t level) const noexcept;

 private:
  friend class Device;
  friend class CommandBuffer;
  friend class Layer;
  Texture() = default;
  ~Texture() override;
  Ref<Device> device_;
  uint64_t width_ = 0, height_ = 0;
  PixelFormat format_ = PixelFormat::invalid;
  uint32_t usage_ = 0;
  uint8_t* pixels_ = nullptr;  // width × height × 4, guarded by the device's lock
};

class Buffer final : public Shared {
 public:
  [[nodiscard]] uint64_t length() const noexcept { return length_; }
  // Copies bytes out from `offset` under the device's lock (the way to read
  // what a command buffer wrote); false past the end.
  [[nodiscard]] bool read(uint64_t offset, std::span<uint8_t> out) const noexcept;

 private:
  friend class Device;
  friend class CommandBuffer;
  Buffer() = default;
  ~Buffer() override;
  Ref<Device> device_;
  uint64_t length_ = 0;
  uint8_t* bytes_ = nullptr;
};

enum class FunctionStage : uint8_t { vertex, fragment, other };

class Library final : public Shared {
 public:
  // Null when the text has no function of that name. The stage is the
  // declaration's first word, as the shading language writes it
  // ("vertex Out name(...)"): vertex, fragment, else other.
  [[nodiscard]] Ref<Function> makeFunction(std::string_view name) noexcept;

 private:
  friend class Device;
  Library() = default;
  ~Library() override = default;
  OwnedBytes source_;
};

class Function final : public Shared {
 public:
  [[nodiscard]] std::string_view name() const noexcept { return name_.view(); }
  [[nodiscard]] FunctionStage stage() const noexcept { return stage_; }

 private:
  friend class Library;
  Function() = default;
  ~Function() override = default;
  OwnedBytes name_;
  FunctionStage stage_ = FunctionStage::other;
};

class RenderPipeline final : public Shared {
 public:
  [[nodiscard]] std::string_view label() const noexcept { return label_.view(); }
  [[nodiscard]] PixelFormat colorFormat() const noexcept { return format_; }
  [[nodiscard]] BlendState blend() const noexcept { return blend_; }

 private:
  friend class Device;
  RenderPipeline() = default;
  ~RenderPipeline() override = default;
  OwnedBytes label_;
  PixelFormat format_ = PixelFormat::invalid;
  BlendState blend_{};
};

class Sampler final : public Shared {
 private:
  friend class Device;
  Sampler() = default;
  ~Sampler() override = default;
};

// A drawable the layer vended: its BGRA texture of the layer's drawable
// size. Presenting it through a command buffer shows it once that buffer
// has run.
class Drawable final : public Shared {
 public:
  [[nodiscard]] Texture& texture() const noexcept { return *texture_; }

 private:
  friend class Layer;
  friend class CommandBuffer;
  Drawable() = default;
  ~Drawable() override;
  Ref<Layer> layer_;
  Ref<Texture> texture_;
};

// The layer of a GPU surface view.
class Layer final : public Shared {
 public:
  // Drawables vended and not yet released; the next one is withheld (null)
  // beyond that, as a layer without a timeout would otherwise wait.
  static constexpr uint32_t kMaxDrawables = 3;

  // Null without a device or memory.
  [[nodiscard]] static Ref<Layer> create(Ref<Device> device) noexcept;

  [[nodiscard]] Device& device() const noexcept { return *device_; }
  // Only the drawable format; other formats are refused (false).
  [[nodiscard]] bool setPixelFormat(PixelFormat f) noexcept;
  [[nodiscard]] PixelFormat pixelFormat() const noexcept { return format_; }
  // In pixels; each side is rounded, and a side below 1 vends no drawable.
  void setDrawableSize(double width, double height) noexcept {
    drawableWidth_ = width;
    drawableHeight_ = height;
  }
  [[nodiscard]] double drawableWidth() const noexcept { return drawableWidth_; }
  [[nodiscard]] double drawableHeight() const noexcept { return drawableHeight_; }
  // What the host sets and the tests read back; the stand-in draws the same
  // either way.
  double contentsScale = 1;
  bool opaque = true;
  bool framebufferOnly = false;

  // The next drawable, or null: while the withholding test switch is on,
  // without a drawable size, when kMaxDrawables are out, or when memory
  // runs out.
  [[nodiscard]] Ref<Drawable> nextDrawable() noexcept;

  // The window id and label the screen dump names this layer's file by
  // (an empty label writes nothing).
  void setScreenName(uint64_t windowId, std::string_view label) noexcept;

  // --- test API
  // The last shown drawable's pixels in R, G, B, A order with its size;
  // false (out emptied) before anything was shown or without memory.
  [[nodiscard]] bool copyShownPixels(OwnedBytes& rgba, uint64_t& width, uint64_t& height) const noexcept;
  [[nodiscard]] uint64_t shownCount() const noexcept;
  [[nodiscard]] uint64_t drawablesOut() const noexcept { return drawablesOut_.load(std::memory_order_acquire); }

 private:
  friend class Drawable;
  friend class CommandBuffer;
  Layer() = default;
  ~Layer() override = default;
  // Worker thread, under the device's lock.
  void showLocked(Drawable& d) noexcept;

  Ref<Device> device_;
  PixelFormat format_ = PixelFormat::bgra8Unorm;
  double drawableWidth_ = 0, drawableHeight_ = 0;
  std::atomic<uint32_t> drawablesOut_{0};
  // Guarded by the device's lock.
  Ref<Texture> shown_;
  Ref<Texture> spare_[kMaxDrawables];  // released drawables' textures
  uint64_t shownCount_ = 0;
  uint64_t windowId_ = 0;
  OwnedBytes label_;
};

enum class CommandBufferStatus : uint32_t {
  notEnqueued = 0,
  enqueued = 1,
  committed = 2,
  scheduled = 3,
  completed = 4,
  error = 5,
};
enum class LoadAction : uint8_t { dontCare = 0, load = 1, clear = 2 };
enum class PrimitiveType : uint8_t { point = 0, line = 1, lineStrip = 2, triangle = 3, triangleStrip = 4 };

// A render pass into one colour target.
struct RenderPass {
  Texture* target = nullptr;
  LoadAction load = LoadAction::clear;
  ClearColor clear{};
};

using CompletedHandler = void (*)(void* context, CommandBuffer& buffer);

class CommandQueue final : public Shared {
 public:
  // Committed and not yet finished buffers at most; makeCommandBuffer
  // answers null beyond that.
  static constexpr size_t kMaxOutstanding = 64;
  [[nodiscard]] Ref<CommandBuffer> makeCommandBuffer() noexcept;
  [[nodiscard]] Device& device() const noexcept { return *device_; }

 private:
  friend class Device;
  friend class CommandBuffer;
  CommandQueue() = default;
  // Waits for the committed buffers to finish and stops the worker.
  ~CommandQueue() override;
  struct Worker;
  static void workerLoop(Worker* w) noexcept;
  Ref<Device> device_;
  Worker* worker_ = nullptr;
  Ref<CommandStore> store_;
};

// Encoders write into their command buffer; a wrong argument (a format or
// size that does not fit, a draw other than the quad, a scissor outside the
// target, a full buffer) marks the buffer failed, and it then completes
// with the error status without running anything.
class RenderEncoder {
 public:
  // The most bytes an argument set by value takes.
  static constexpr size_t kMaxBytesArgument = 4096;

  void setRenderPipeline(RenderPipeline* p) noexcept { pipeline_ = p; }
  void setFragmentTexture(Texture* t, uint32_t index) noexcept;
  void setFragmentSampler(Sampler* s, uint32_t index) noexcept;
  // Bytes by value at buffer index 0 (other indices are not read): a
  // PlacedQuadRecord makes the next draws placed quads. Copied at once.
  void setVertexBytes(std::span<const uint8_t> bytes, uint32_t index) noexcept;
  void setFragmentBytes(std::span<const uint8_t> bytes, uint32_t index) noexcept;
  // Draws reach only this region of the target (the whole target until
  // set); it must lie inside the target.
  void setScissorRect(const Region& r) noexcept;
  // Only 4 vertices from 0 as a triangle strip, with a pipeline of the
  // target's format and a texture bound, and a sampler for the full-target
  // quad: the quad.
  void drawPrimitives(PrimitiveType type, uint64_t start, uint64_t count) noexcept;
  void endEncoding() noexcept { buffer_ = nullptr; }
  // Whether the encoder was made and has not ended.
  [[nodiscard]] bool valid() const noexcept { return buffer_ != nullptr; }

 private:
  friend class CommandBuffer;
  CommandBuffer* buffer_ = nullptr;
  Texture* target_ = nullptr;
  RenderPipeline* pipeline_ = nullptr;
  Texture* texture_ = nullptr;
  Sampler* sampler_ = nullptr;
  Region scissor_{};
  bool hasVertexRecord_ = false, hasFragmentRecord_ = false;
  PlacedQuadRecord vertexRecord_{}, fragmentRecord_{};
};

class BlitEncoder {
 public:
  // The pixels of `region` of slice 0, level 0 into `to` from `offset`,
  // rows `bytesPerRow` apart, in the texture's byte order.
  void copyFromTexture(Texture* from, uint32_t slice, uint32_t level, const Region& region, Buffer* to, uint64_t offset,
                       uint64_t bytesPerRow, uint64_t bytesPerImage) noexcept;
  // Texture to texture of the same format.
  void copyFromTexture(Texture* from, const Region& region, Texture* to, Origin at) noexcept;
  void endEncoding() noexcept { buffer_ = nullptr; }

 private:
  friend class CommandBuffer;
  CommandBuffer* buffer_ = nullptr;
};

class CommandBuffer final : public Shared {
 public:
  // Commands (clears, draws, copies, presents) a buffer takes at most.
  static constexpr size_t kCommandCapacity = size_t{1} << 20;
  static constexpr size_t kHandlerCapacity = 4;

  // Clears the target as asked; draws go to it until endEncoding.
  [[nodiscard]] RenderEncoder renderEncoder(const RenderPass& pass) noexcept;
  [[nodiscard]] BlitEncoder blitEncoder() noexcept;
  // Shows the drawable once the buffer's work ran.
  void presentDrawable(Drawable* d) noexcept;
  // Called on the thread that runs the buffer (the worker, or one waiting
  // for it) once the status is final (completed or error); a full list
  // marks the buffer failed.
  void addCompletedHandler(CompletedHandler fn, void* context) noexcept;
  // Hands the buffer to its queue's worker. A second commit does nothing.
  void commit() noexcept;
  // Any thread: the current status.
  [[nodiscard]] CommandBufferStatus status() const noexcept { return status_.load(std::memory_order_acquire); }
  // Returns once the status is final and the handlers ran; at once for a
  // buffer never committed.
  void waitUntilCompleted() noexcept;

 private:
  friend class CommandQueue;
  friend class CommandStore;
  friend class RenderEncoder;
  friend class BlitEncoder;
  CommandBuffer() = default;
  ~CommandBuffer() override;
  struct Command;
  [[nodiscard]] Command* append() noexcept;
  void run() noexcept;  // the thread that runs it, under the device's lock
  [[nodiscard]] static bool isDraw(const Command& c) noexcept;
  // The target pixels a draw reaches at most.
  [[nodiscard]] static uint64_t drawnPixels(const Command& c) noexcept;
  // A clear or quad, on the target's rows [rowLo, rowHi) only.
  static void runDraw(const Command& c, uint64_t rowLo, uint64_t rowHi) noexcept;

  CommandQueue* queue_ = nullptr;
  Ref<CommandStore> store_;
  Command* commands_ = nullptr;  // grown by doubling, up to kCommandCapacity
  size_t commandCount_ = 0, commandRoom_ = 0;
  bool failed_ = false;
  bool committed_ = false;
  struct Handler {
    CompletedHandler fn = nullptr;
    void* context = nullptr;
  };
  Handler handlers_[kHandlerCapacity]{};
  size_t handlerCount_ = 0;
  void* application_ = nullptr;  // whose background work it counts as
  std::atomic<CommandBufferStatus> status_{CommandBufferStatus::notEnqueued};
  std::atomic<bool> finished_{false};  // handlers ran
};

// The test switches, process-wide, any thread.
namespace test {
// No system device: createSystemDefaultDevice answers null.
void setNoDevice(bool on) noexcept;
// Every library compile fails.
void setShaderCompileFails(bool on) noexcept;
// Every layer vends no drawable.
void setDrawablesWithheld(bool on) noexcept;
// Every command buffer committed from now on completes with the error
// status without running.
void setCommandBuffersFail(bool on) noexcept;
// Devices made from now on have unified memory or not (the default: yes,
// unless VORLIN_STANDIN_UNIFIED_MEMORY is "0").
void setUnifiedMemory(bool on) noexcept;
// Blocks each queue's worker before it runs its next buffer until released,
// so that a test can look at a buffer between commit and completion.
void holdWorkers(bool on) noexcept;
}  // namespace test

// The shown drawables as files for readers outside the process.
namespace screen_dump {
// The folder VORLIN_STANDIN_SCREEN_DIR names, read once per process; empty
// when it is unset or empty.
[[nodiscard]] std::string_view folderFromEnvironment() noexcept;
// A byte of a label as a file name carries it: itself when in
// [A-Za-z0-9._-], else "-" (no "/" can reach a path through it).
[[nodiscard]] char fileNameByte(char c) noexcept;
// "<window id>-<label>.png" into `out`, each label byte through
// fileNameByte; false for an empty label or one longer than 200 bytes.
[[nodiscard]] bool fileName(uint64_t windowId, std::string_view label, OwnedBytes& out) noexcept;
// --- test API: the folder used instead of the environment's (empty: the
// environment's again). Main thread, while no buffer is outstanding.
void setFolderForTests(std::string_view folder) noexcept;
}  // namespace screen_dump

}  // namespace vorlin::standin::gpu
