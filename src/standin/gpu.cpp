#include "standin/gpu.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "standin/application.hpp"
#include "standin/parallel_for.hpp"
#include "standin/png_file.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/thread.hpp"

namespace vorlin::standin::gpu {

namespace {

constexpr size_t kWorkerStackBytes = 256u << 10;
constexpr size_t kWorkerGuardBytes = 4096;
constexpr size_t kMaxScreenLabelBytes = 200;

std::atomic<bool> gNoDevice{false};
std::atomic<bool> gCompileFails{false};
std::atomic<bool> gDrawablesWithheld{false};
std::atomic<bool> gBuffersFail{false};
// -1: the environment's word; else 0 or 1.
std::atomic<int> gUnifiedMemory{-1};

bool unifiedMemoryForNewDevice() noexcept {
  const int set = gUnifiedMemory.load(std::memory_order_acquire);
  if (set >= 0) return set == 1;
  static const bool fromEnvironment = [] {
    const char* v = std::getenv("VORLIN_STANDIN_UNIFIED_MEMORY");
    return v == nullptr || std::string_view(v) != "0";
  }();
  return fromEnvironment;
}

// Waiting for command buffers (waitUntilCompleted) and the workers' hold.
std::mutex gWaitLock;
std::condition_variable gWaitDone;
bool gHoldWorkers = false;  // guarded by gWaitLock
std::condition_variable gHoldChanged;

FixedBytes<1024> gScreenFolderForTests;  // main thread, while nothing is outstanding

bool knownFormat(PixelFormat f) noexcept { return f == PixelFormat::rgba8Unorm || f == PixelFormat::bgra8Unorm; }

// Whether `r` lies inside a w × h texture and is not empty.
bool regionInside(const Region& r, uint64_t w, uint64_t h) noexcept {
  return r.width != 0 && r.height != 0 && r.x <= w && r.width <= w - r.x && r.y <= h && r.height <= h - r.y;
}

// Whether rows of `rowBytes` bytes, `bytesPerRow` apart, `rows` of them,
// fit into `length` bytes from `offset`.
bool rowsFit(uint64_t offset, uint64_t rows, uint64_t rowBytes, uint64_t bytesPerRow, uint64_t length) noexcept {
  if (bytesPerRow < rowBytes || rows == 0) return false;
  uint64_t span = 0, end = 0;
  if (__builtin_mul_overflow(rows - 1, bytesPerRow, &span) || __builtin_add_overflow(span, rowBytes, &span) ||
      __builtin_add_overflow(offset, span, &end)) {
    return false;
  }
  return end <= length;
}

uint8_t unitToByte(double c) noexcept {
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  return static_cast<uint8_t>(std::lround(c * 255.0));
}

bool identifierByte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void setFailed(std::atomic<bool>& flag, bool on) noexcept { flag.store(on, std::memory_order_release); }

}  // namespace

// --- device

struct Device::Lock {
  std::mutex m;
};

Ref<Device> createSystemDefaultDevice() noexcept {
  if (gNoDevice.load(std::memory_order_acquire)) return {};
  Device* d = new (std::nothrow) Device();
  if (d == nullptr) return {};
  d->lock_ = new (std::nothrow) Device::Lock();
  if (d->lock_ == nullptr) {
    d->release();
    return {};
  }
  d->unifiedMemory_ = unifiedMemoryForNewDevice();
  return Ref<Device>::adopt(d);
}

Device::~Device() { delete lock_; }

void Device::lockContents() noexcept { lock_->m.lock(); }
void Device::unlockContents() noexcept { lock_->m.unlock(); }

Ref<Texture> Device::makeTexture(const TextureDescriptor& d) noexcept {
  if (!knownFormat(d.format) || d.width == 0 || d.height == 0 || d.width > kMaxTextureSide ||
      d.height > kMaxTextureSide) {
    return {};
  }
  Texture* t = new (std::nothrow) Texture();
  if (t == nullptr) return {};
  t->pixels_ = static_cast<uint8_t*>(std::calloc(d.width * d.height, 4));
  if (t->pixels_ == nullptr) {
    t->release();
    return {};
  }
  t->device_ = Ref<Device>::share(this);
  t->width_ = d.width;
  t->height_ = d.height;
  t->format_ = d.format;
  t->usage_ = d.usage;
  return Ref<Texture>::adopt(t);
}

Ref<Buffer> Device::makeBuffer(uint64_t length) noexcept {
  if (length == 0 || length > kMaxBufferLength) return {};
  Buffer* b = new (std::nothrow) Buffer();
  if (b == nullptr) return {};
  b->bytes_ = static_cast<uint8_t*>(std::calloc(length, 1));
  if (b->bytes_ == nullptr) {
    b->release();
    return {};
  }
  b->device_ = Ref<Device>::share(this);
  b->length_ = length;
  return Ref<Buffer>::adopt(b);
}

Ref<Library> Device::makeLibrary(std::string_view source, OwnedBytes* error) noexcept {
  const auto fail = [&](std::string_view why) noexcept {
    if (error != nullptr) (void)error->assign(why);
    return Ref<Library>{};
  };
  if (gCompileFails.load(std::memory_order_acquire)) return fail("program text failed to compile");
  if (source.empty()) return fail("empty program text");
  Library* l = new (std::nothrow) Library();
  if (l == nullptr) return fail("out of memory");
  if (!l->source_.assign(source)) {
    l->release();
    return fail("out of memory");
  }
  return Ref<Library>::adopt(l);
}

Ref<RenderPipeline> Device::makeRenderPipeline(std::string_view label, const Function* vertex, const Function* fragment,
                                               PixelFormat colorFormat, BlendState blend) noexcept {
  if (vertex == nullptr || fragment == nullptr || vertex->stage() != FunctionStage::vertex ||
      fragment->stage() != FunctionStage::fragment || !knownFormat(colorFormat)) {
    return {};
  }
  RenderPipeline* p = new (std::nothrow) RenderPipeline();
  if (p == nullptr) return {};
  if (!p->label_.assign(label)) {
    p->release();
    return {};
  }
  p->format_ = colorFormat;
  p->blend_ = blend;
  return Ref<RenderPipeline>::adopt(p);
}

Ref<Sampler> Device::makeSampler() noexcept { return Ref<Sampler>::adopt(new (std::nothrow) Sampler()); }

// --- texture and buffer

Texture::~Texture() { std::free(pixels_); }

bool Texture::replaceRegion(const Region& region, uint32_t level, std::span<const uint8_t> bytes,
                            uint64_t bytesPerRow) noexcept {
  if (level != 0 || !regionInside(region, width_, height_) ||
      !rowsFit(0, region.height, region.width * 4, bytesPerRow, bytes.size())) {
    return false;
  }
  device_->lockContents();
  for (uint64_t row = 0; row < region.height; ++row) {
    std::memcpy(pixels_ + ((region.y + row) * width_ + region.x) * 4, bytes.data() + row * bytesPerRow,
                region.width * 4);
  }
  device_->unlockContents();
  return true;
}

bool Texture::getBytes(std::span<uint8_t> out, uint64_t bytesPerRow, const Region& region,
                       uint32_t level) const noexcept {
  if (level != 0 || !regionInside(region, width_, height_) ||
      !rowsFit(0, region.height, region.width * 4, bytesPerRow, out.size())) {
    return false;
  }
  device_->lockContents();
  for (uint64_t row = 0; row < region.height; ++row) {
    std::memcpy(out.data() + row * bytesPerRow, pixels_ + ((region.y + row) * width_ + region.x) * 4, region.width * 4);
  }
  device_->unlockContents();
  return true;
}

Buffer::~Buffer() { std::free(bytes_); }

bool Buffer::read(uint64_t offset, std::span<uint8_t> out) const noexcept {
  if (offset > length_ || out.size() > length_ - offset) return false;
  device_->lockContents();
  if (!out.empty()) std::memcpy(out.data(), bytes_ + offset, out.size());
  device_->unlockContents();
  return true;
}

// --- library

Ref<Function> Library::makeFunction(std::string_view name) noexcept {
  const std::string_view src = source_.view();
  if (name.empty()) return {};
  for (size_t at = src.find(name); at != std::string_view::npos; at = src.find(name, at + 1)) {
    if (at > 0 && identifierByte(src[at - 1])) continue;
    size_t after = at + name.size();
    if (after < src.size() && identifierByte(src[after])) continue;
    while (after < src.size() && (src[after] == ' ' || src[after] == '\t' || src[after] == '\n')) ++after;
    if (after >= src.size() || src[after] != '(') continue;
    // The stage is the declaration's first word, as the shading language
    // writes it ("vertex Out name(...)").
    size_t start = src.find_last_of(";}", at);
    start = start == std::string_view::npos ? 0 : start + 1;
    while (start < at && !identifierByte(src[start])) ++start;
    size_t end = start;
    while (end < at && identifierByte(src[end])) ++end;
    const std::string_view first = src.substr(start, end - start);
    Function* f = new (std::nothrow) Function();
    if (f == nullptr) return {};
    if (!f->name_.assign(name)) {
      f->release();
      return {};
    }
    f->stage_ = first == "vertex"     ? FunctionStage::vertex
                : first == "fragment" ? FunctionStage::fragment
                                      : FunctionStage::other;
    return Ref<Function>::adopt(f);
  }
  return {};
}

// --- layer and drawables

Ref<Layer> Layer::create(Ref<Device> device) noexcept {
  if (!device) return {};
  Layer* l = new (std::nothrow) Layer();
  if (l == nullptr) return {};
  l->device_ = std::move(device);
  return Ref<Layer>::adopt(l);
}

bool Layer::setPixelFormat(PixelFormat f) noexcept {
  if (f != PixelFormat::bgra8Unorm) return false;
  format_ = f;
  return true;
}

Ref<Drawable> Layer::nextDrawable() noexcept {
  if (gDrawablesWithheld.load(std::memory_order_acquire)) return {};
  const double w = std::round(drawableWidth_), h = std::round(drawableHeight_);
  if (!(w >= 1) || !(h >= 1) || w > static_cast<double>(kMaxTextureSide) || h > static_cast<double>(kMaxTextureSide)) {
    return {};
  }
  uint32_t out = drawablesOut_.load(std::memory_order_acquire);
  do {
    if (out >= kMaxDrawables) return {};
  } while (!drawablesOut_.compare_exchange_weak(out, out + 1, std::memory_order_acq_rel));
  Drawable* d = new (std::nothrow) Drawable();
  if (d == nullptr) {
    drawablesOut_.fetch_sub(1, std::memory_order_acq_rel);
    return {};
  }
  d->layer_ = Ref<Layer>::share(this);  // its destructor gives the slot back
  // A released drawable's texture of this size is used again (never the one
  // on screen), as a layer's drawable pool does: a frame then costs no
  // allocation and no zero-fill of a whole drawable. Its old pixels do not
  // matter: a drawable is cleared by the pass that draws into it.
  device_->lockContents();
  for (Ref<Texture>& t : spare_) {
    if (t && t.get() != shown_.get() && t->width() == static_cast<uint64_t>(w) &&
        t->height() == static_cast<uint64_t>(h) && t->pixelFormat() == format_) {
      d->texture_ = std::move(t);
      break;
    }
  }
  device_->unlockContents();
  if (!d->texture_) {
    d->texture_ = device_->makeTexture(
        {format_, static_cast<uint64_t>(w), static_cast<uint64_t>(h), kUsageRenderTarget | kUsageShaderRead});
  }
  if (!d->texture_) {
    d->release();
    return {};
  }
  return Ref<Drawable>::adopt(d);
}

Drawable::~Drawable() {
  if (layer_ && texture_) {
    // Into a free spare slot, else over a spare of another size; a texture
    // pushed out goes after the lock (its release may free the device).
    Ref<Texture> pushedOut;
    Layer& l = *layer_;
    l.device_->lockContents();
    Ref<Texture>* slot = nullptr;
    for (Ref<Texture>& t : l.spare_) {
      if (slot == nullptr && !t) slot = &t;
    }
    for (Ref<Texture>& t : l.spare_) {
      if (slot == nullptr && (t->width() != texture_->width() || t->height() != texture_->height())) slot = &t;
    }
    if (slot != nullptr) {
      pushedOut = std::move(*slot);
      *slot = std::move(texture_);
    }
    l.device_->unlockContents();
  }
  if (layer_) layer_->drawablesOut_.fetch_sub(1, std::memory_order_acq_rel);
}

void Layer::setScreenName(uint64_t windowId, std::string_view label) noexcept {
  device_->lockContents();
  windowId_ = windowId;
  if (!label_.assign(label)) label_.clear();
  device_->unlockContents();
}

uint64_t Layer::shownCount() const noexcept {
  device_->lockContents();
  const uint64_t n = shownCount_;
  device_->unlockContents();
  return n;
}

namespace {

// BGRA rows back to back into R, G, B, A.
void swapRedBlue(uint8_t* dst, const uint8_t* src, uint64_t pixels) noexcept {
  for (uint64_t i = 0; i < pixels; ++i) {
    dst[i * 4 + 0] = src[i * 4 + 2];
    dst[i * 4 + 1] = src[i * 4 + 1];
    dst[i * 4 + 2] = src[i * 4 + 0];
    dst[i * 4 + 3] = src[i * 4 + 3];
  }
}

}  // namespace

bool Layer::copyShownPixels(OwnedBytes& rgba, uint64_t& width, uint64_t& height) const noexcept {
  rgba.clear();
  width = height = 0;
  device_->lockContents();
  bool ok = false;
  if (shown_) {
    const Texture& t = *shown_;
    const uint64_t bytes = t.width_ * t.height_ * 4;
    // Sized first, then converted in place.
    if (rgba.assign(std::span<const uint8_t>(t.pixels_, bytes))) {
      auto* out = reinterpret_cast<uint8_t*>(rgba.data());
      if (t.format_ == PixelFormat::bgra8Unorm) swapRedBlue(out, t.pixels_, t.width_ * t.height_);
      width = t.width_;
      height = t.height_;
      ok = true;
    }
  }
  device_->unlockContents();
  return ok;
}

void Layer::showLocked(Drawable& d) noexcept {
  shown_ = d.texture_;
  ++shownCount_;
  const std::string_view folder = screen_dump::folderFromEnvironment();
  OwnedBytes name;
  if (folder.empty() || !screen_dump::fileName(windowId_, label_.view(), name)) return;
  char path[1024 + kMaxScreenLabelBytes + 40];
  if (folder.size() > 1024) return;
  std::memcpy(path, folder.data(), folder.size());
  path[folder.size()] = '/';
  std::memcpy(path + folder.size() + 1, name.view().data(), name.size());
  const std::string_view pathView(path, folder.size() + 1 + name.size());
  const Texture& t = *shown_;
  const uint64_t pixels = t.width_ * t.height_;
  auto* rgba = static_cast<uint8_t*>(std::malloc(pixels * 4));
  if (rgba == nullptr) return;
  if (t.format_ == PixelFormat::bgra8Unorm) {
    swapRedBlue(rgba, t.pixels_, pixels);
  } else {
    std::memcpy(rgba, t.pixels_, pixels * 4);
  }
  (void)writePngFileAtomically(pathView, t.width_, t.height_, std::span<const uint8_t>(rgba, pixels * 4));
  std::free(rgba);
}

// --- command queue

struct CommandQueue::Worker {
  std::mutex m;
  std::condition_variable wake;
  FixedRing<CommandBuffer*, kMaxOutstanding> pending;  // each holds a reference
  size_t live = 0;                                     // buffers made and not yet finished or dropped
  bool stop = false;
  // A buffer is running, on the worker or on a thread that waits for it.
  bool busy = false;
  Thread thread;
};

// A quad's fields come first, on a command's first two cache lines: a
// frame of thousands of quads is read from its commands once, by the
// worker, long after the main thread wrote them.
struct alignas(64) CommandBuffer::Command {
  enum class Kind : uint8_t { clear, quad, placedQuad, copyToBuffer, copyToTexture, present };
  Kind kind = Kind::clear;
  BlendState blend{};   // quads
  Region region{};      // copies; a quad's scissor
  Ref<Texture> target;  // clear, quads, copyToTexture
  Ref<Texture> source;  // quads, copies
  // placedQuad: the vertex record's placement with the fragment record's
  // shading.
  PlacedQuadRecord quad{};
  Ref<Buffer> buffer;
  Ref<Drawable> drawable;
  ClearColor color{};
  Origin at{};
  uint64_t offset = 0, bytesPerRow = 0;
};

// Kept at most one at a time, the largest: a frame of thousands of quads
// then costs no fresh array, zero-filling and page faults each time.
class CommandStore final : public Shared {
 public:
  // The spare array (its room in `room`), or null.
  CommandBuffer::Command* take(size_t& room) noexcept {
    std::lock_guard<std::mutex> g(m_);
    room = std::exchange(room_, 0);
    return std::exchange(spare_, nullptr);
  }
  // Keeps `commands` (emptied of what they held) when larger than the spare.
  void give(CommandBuffer::Command* commands, size_t room) noexcept {
    CommandBuffer::Command* drop = commands;
    {
      std::lock_guard<std::mutex> g(m_);
      if (room > room_) {
        drop = std::exchange(spare_, commands);
        room_ = room;
      }
    }
    delete[] drop;
  }

 private:
  ~CommandStore() override { delete[] spare_; }
  std::mutex m_;
  CommandBuffer::Command* spare_ = nullptr;
  size_t room_ = 0;
};

Ref<CommandQueue> Device::makeCommandQueue() noexcept {
  CommandQueue* q = new (std::nothrow) CommandQueue();
  if (q == nullptr) return {};
  q->device_ = Ref<Device>::share(this);
  q->store_ = Ref<CommandStore>::adopt(new (std::nothrow) CommandStore());
  if (!q->store_) {
    q->release();
    return {};
  }
  q->worker_ = new (std::nothrow) CommandQueue::Worker();
  if (q->worker_ == nullptr) {
    q->release();
    return {};
  }
  CommandQueue::Worker* w = q->worker_;
  auto spawned = spawnThread(kWorkerStackBytes, kWorkerGuardBytes, [w] { CommandQueue::workerLoop(w); });
  if (!spawned) {
    delete q->worker_;
    q->worker_ = nullptr;
    q->release();
    return {};
  }
  w->thread = std::move(*spawned);
  return Ref<CommandQueue>::adopt(q);
}

CommandQueue::~CommandQueue() {
  if (worker_ == nullptr) return;
  {
    std::lock_guard<std::mutex> g(worker_->m);
    worker_->stop = true;
  }
  worker_->wake.notify_all();
  {
    // A held worker is let go so that it can drain.
    std::lock_guard<std::mutex> g(gWaitLock);
    gHoldChanged.notify_all();
  }
  worker_->thread.join();
  delete worker_;
}

void CommandQueue::workerLoop(Worker* w) noexcept {
  for (;;) {
    CommandBuffer* b = nullptr;
    {
      std::unique_lock<std::mutex> lock(w->m);
      w->wake.wait(lock, [w] { return !w->busy && (w->stop || !w->pending.empty()); });
      if (w->pending.empty()) return;  // stopping and drained
      b = w->pending.front();
      w->pending.popFront();
      w->busy = true;
    }
    {
      std::unique_lock<std::mutex> lock(gWaitLock);
      gHoldChanged.wait(lock, [w] {
        if (!gHoldWorkers) return true;
        std::lock_guard<std::mutex> g(w->m);
        return w->stop;
      });
    }
    b->run();
    {
      std::lock_guard<std::mutex> g(w->m);
      --w->live;
      w->busy = false;
    }
    b->release();
  }
}

Ref<CommandBuffer> CommandQueue::makeCommandBuffer() noexcept {
  {
    std::lock_guard<std::mutex> g(worker_->m);
    if (worker_->live >= kMaxOutstanding) return {};
    ++worker_->live;
  }
  CommandBuffer* b = new (std::nothrow) CommandBuffer();
  if (b == nullptr) {
    std::lock_guard<std::mutex> g(worker_->m);
    --worker_->live;
    return {};
  }
  b->queue_ = this;
  b->store_ = store_;
  b->commands_ = store_->take(b->commandRoom_);
  return Ref<CommandBuffer>::adopt(b);
}

// --- command buffer

CommandBuffer::~CommandBuffer() {
  // What a buffer never run still holds goes now; the array goes on to the
  // queue's next buffers.
  for (size_t i = 0; i < commandCount_; ++i) commands_[i] = Command{};
  if (store_) {
    store_->give(commands_, commandRoom_);
  } else {
    delete[] commands_;
  }
  // A buffer dropped without a commit gives its queue slot back here; a
  // committed one did when it finished.
  if (queue_ != nullptr && !committed_) {
    std::lock_guard<std::mutex> g(queue_->worker_->m);
    --queue_->worker_->live;
  }
}

CommandBuffer::Command* CommandBuffer::append() noexcept {
  if (committed_ || failed_) return nullptr;
  if (commandCount_ == commandRoom_) {
    const size_t room = commandRoom_ == 0 ? 16 : commandRoom_ * 2;
    Command* grown = room <= kCommandCapacity ? new (std::nothrow) Command[room] : nullptr;
    if (grown == nullptr) {
      failed_ = true;
      return nullptr;
    }
    for (size_t i = 0; i < commandCount_; ++i) grown[i] = std::move(commands_[i]);
    delete[] commands_;
    commands_ = grown;
    commandRoom_ = room;
  }
  Command* c = &commands_[commandCount_++];
  *c = Command{};
  return c;
}

RenderEncoder CommandBuffer::renderEncoder(const RenderPass& pass) noexcept {
  RenderEncoder e;
  if (committed_) return e;
  if (pass.target == nullptr || (pass.target->usage() & kUsageRenderTarget) == 0) {
    failed_ = true;
    return e;
  }
  if (pass.load == LoadAction::clear) {
    Command* c = append();
    if (c == nullptr) return e;
    c->kind = Command::Kind::clear;
    c->target = Ref<Texture>::share(pass.target);
    c->color = pass.clear;
  }
  e.buffer_ = this;
  e.target_ = pass.target;
  e.scissor_ = {0, 0, pass.target->width(), pass.target->height()};
  return e;
}

void RenderEncoder::setFragmentTexture(Texture* t, uint32_t index) noexcept {
  if (index == 0) texture_ = t;
}

void RenderEncoder::setFragmentSampler(Sampler* s, uint32_t index) noexcept {
  if (index == 0) sampler_ = s;
}

namespace {

// The record in `bytes`, when they hold one.
bool readRecord(std::span<const uint8_t> bytes, PlacedQuadRecord& out) noexcept {
  if (bytes.size() < sizeof(PlacedQuadRecord)) return false;
  std::memcpy(&out, bytes.data(), sizeof out);
  return true;
}

}  // namespace

void RenderEncoder::setVertexBytes(std::span<const uint8_t> bytes, uint32_t index) noexcept {
  if (buffer_ == nullptr) return;
  if (bytes.size() > kMaxBytesArgument) {
    buffer_->failed_ = true;
    return;
  }
  if (index == 0) hasVertexRecord_ = readRecord(bytes, vertexRecord_);
}

void RenderEncoder::setFragmentBytes(std::span<const uint8_t> bytes, uint32_t index) noexcept {
  if (buffer_ == nullptr) return;
  if (bytes.size() > kMaxBytesArgument) {
    buffer_->failed_ = true;
    return;
  }
  if (index == 0) hasFragmentRecord_ = readRecord(bytes, fragmentRecord_);
}

void RenderEncoder::setScissorRect(const Region& r) noexcept {
  if (buffer_ == nullptr) return;
  if (r.x > target_->width() || r.width > target_->width() - r.x || r.y > target_->height() ||
      r.height > target_->height() - r.y) {
    buffer_->failed_ = true;
    return;
  }
  scissor_ = r;
}

void RenderEncoder::drawPrimitives(PrimitiveType type, uint64_t start, uint64_t count) noexcept {
  if (buffer_ == nullptr) return;
  const bool placed = hasVertexRecord_ && hasFragmentRecord_;
  if (type != PrimitiveType::triangleStrip || start != 0 || count != 4 || pipeline_ == nullptr || texture_ == nullptr ||
      (!placed && sampler_ == nullptr) || pipeline_->colorFormat() != target_->pixelFormat() ||
      (texture_->usage() & kUsageShaderRead) == 0) {
    buffer_->failed_ = true;
    return;
  }
  CommandBuffer::Command* c = buffer_->append();
  if (c == nullptr) return;
  c->kind = placed ? CommandBuffer::Command::Kind::placedQuad : CommandBuffer::Command::Kind::quad;
  c->blend = pipeline_->blend();
  c->target = Ref<Texture>::share(target_);
  c->source = Ref<Texture>::share(texture_);
  c->region = scissor_;
  if (placed) {
    PlacedQuadRecord& q = c->quad;
    q = fragmentRecord_;
    std::copy_n(vertexRecord_.viewport, 2, q.viewport);
    std::copy_n(vertexRecord_.rectOrigin, 2, q.rectOrigin);
    std::copy_n(vertexRecord_.rectSize, 2, q.rectSize);
  }
}

BlitEncoder CommandBuffer::blitEncoder() noexcept {
  BlitEncoder e;
  if (!committed_) e.buffer_ = this;
  return e;
}

void BlitEncoder::copyFromTexture(Texture* from, uint32_t slice, uint32_t level, const Region& region, Buffer* to,
                                  uint64_t offset, uint64_t bytesPerRow, uint64_t bytesPerImage) noexcept {
  if (buffer_ == nullptr) return;
  if (from == nullptr || to == nullptr || slice != 0 || level != 0 ||
      !regionInside(region, from->width(), from->height()) ||
      !rowsFit(offset, region.height, region.width * 4, bytesPerRow, to->length()) ||
      bytesPerImage < bytesPerRow * region.height) {
    buffer_->failed_ = true;
    return;
  }
  CommandBuffer::Command* c = buffer_->append();
  if (c == nullptr) return;
  c->kind = CommandBuffer::Command::Kind::copyToBuffer;
  c->source = Ref<Texture>::share(from);
  c->buffer = Ref<Buffer>::share(to);
  c->region = region;
  c->offset = offset;
  c->bytesPerRow = bytesPerRow;
}

void BlitEncoder::copyFromTexture(Texture* from, const Region& region, Texture* to, Origin at) noexcept {
  if (buffer_ == nullptr) return;
  if (from == nullptr || to == nullptr || from->pixelFormat() != to->pixelFormat() ||
      !regionInside(region, from->width(), from->height()) ||
      !regionInside({at.x, at.y, region.width, region.height}, to->width(), to->height())) {
    buffer_->failed_ = true;
    return;
  }
  CommandBuffer::Command* c = buffer_->append();
  if (c == nullptr) return;
  c->kind = CommandBuffer::Command::Kind::copyToTexture;
  c->source = Ref<Texture>::share(from);
  c->target = Ref<Texture>::share(to);
  c->region = region;
  c->at = at;
}

void CommandBuffer::presentDrawable(Drawable* d) noexcept {
  if (d == nullptr) {
    if (!committed_) failed_ = true;
    return;
  }
  Command* c = append();
  if (c == nullptr) return;
  c->kind = Command::Kind::present;
  c->drawable = Ref<Drawable>::share(d);
}

void CommandBuffer::addCompletedHandler(CompletedHandler fn, void* context) noexcept {
  if (committed_ || fn == nullptr) return;
  if (handlerCount_ == kHandlerCapacity) {
    failed_ = true;
    return;
  }
  handlers_[handlerCount_++] = {fn, context};
}

void CommandBuffer::commit() noexcept {
  if (committed_ || queue_ == nullptr) return;
  committed_ = true;
  if (gBuffersFail.load(std::memory_order_acquire)) failed_ = true;
  Application* app = Application::current();
  if (app != nullptr) app->beginBackgroundWork();
  application_ = app;
  status_.store(CommandBufferStatus::committed, std::memory_order_release);
  retain();  // the worker's
  CommandQueue::Worker* w = queue_->worker_;
  {
    std::lock_guard<std::mutex> g(w->m);
    // Never full: makeCommandBuffer keeps the live buffers within capacity.
    (void)w->pending.push(this);
  }
  w->wake.notify_one();
}

void CommandBuffer::waitUntilCompleted() noexcept {
  if (!committed_) return;
  // While the worker has not started on it, the waiting thread runs the
  // buffer itself, with those committed before it, in order, as a driver
  // may: a read-back then costs no hand-over to the worker and back.
  CommandQueue::Worker* w = queue_->worker_;
  while (!finished_.load(std::memory_order_acquire)) {
    CommandBuffer* b = nullptr;
    {
      std::lock_guard<std::mutex> hold(gWaitLock);
      if (gHoldWorkers) break;
      std::lock_guard<std::mutex> g(w->m);
      if (w->busy || w->pending.empty()) break;
      b = w->pending.front();
      w->pending.popFront();
      w->busy = true;
    }
    b->run();
    {
      std::lock_guard<std::mutex> g(w->m);
      --w->live;
      w->busy = false;
    }
    w->wake.notify_one();
    const bool mine = b == this;
    b->release();  // the worker's reference, taken at the commit
    if (mine) break;
  }
  std::unique_lock<std::mutex> lock(gWaitLock);
  gWaitDone.wait(lock, [this] { return finished_.load(std::memory_order_acquire); });
}

namespace {

// One pixel of `format` order into another's.
inline void convertPixel(uint8_t* dst, PixelFormat df, const uint8_t* src, PixelFormat sf) noexcept {
  if (df == sf) {
    std::memcpy(dst, src, 4);
    return;
  }
  dst[0] = src[2];
  dst[1] = src[1];
  dst[2] = src[0];
  dst[3] = src[3];
}

// The blending arithmetic, as the 2D layer's compositing rounds it, on the
// four bytes of a pixel at once: each byte in a 16-bit lane of a 64-bit
// word (bytes 0, 2, 1, 3 in lanes 0 to 3), where a byte times a byte and
// the rounding terms never carry into the next lane.
constexpr uint64_t kLaneBytes = 0x00ff00ff00ff00ffu;
inline uint64_t spreadBytes(uint32_t p) noexcept {
  return (p & 0x00ff00ffu) | (static_cast<uint64_t>(p & 0xff00ff00u) << 24);
}
inline uint32_t packBytes(uint64_t lanes) noexcept {
  return static_cast<uint32_t>(lanes & 0x00ff00ffu) | static_cast<uint32_t>((lanes >> 24) & 0xff00ff00u);
}
// Each byte of `x` times a/255 (x·a/255 rounded), plus the byte of `y`,
// saturated at 255.
inline uint32_t mulAddBytes(uint32_t x, uint32_t a, uint32_t y) noexcept {
  uint64_t t = spreadBytes(x) * a + 0x0080008000800080u;
  t = ((t + ((t >> 8) & kLaneBytes)) >> 8) & kLaneBytes;
  t += spreadBytes(y);
  t |= 0x0100010001000100u - ((t >> 8) & kLaneBytes);
  return packBytes(t & kLaneBytes);
}

inline uint32_t alphaOf(uint32_t px) noexcept {
  uint8_t b[4];
  std::memcpy(b, &px, 4);
  return b[3];
}

inline uint32_t factorFor(BlendFactor f, uint32_t sourceAlpha) noexcept {
  switch (f) {
    case BlendFactor::zero:
      return 0;
    case BlendFactor::one:
      return 255;
    case BlendFactor::sourceAlpha:
      return sourceAlpha;
    case BlendFactor::oneMinusSourceAlpha:
      return 255 - sourceAlpha;
  }
  return 0;
}

enum class BlendRule : uint8_t { replace, sourceOver, general };

BlendRule ruleOf(const BlendState& b) noexcept {
  if (!b.enabled) return BlendRule::replace;
  if (b.source == BlendFactor::one && b.destination == BlendFactor::oneMinusSourceAlpha) return BlendRule::sourceOver;
  return BlendRule::general;
}

// One source pixel onto one target pixel (both in the target's order).
inline uint32_t blendPixel(BlendRule rule, const BlendState& b, uint32_t src, uint32_t dst) noexcept {
  switch (rule) {
    case BlendRule::replace:
      return src;
    case BlendRule::sourceOver: {
      const uint32_t a = alphaOf(src);
      if (a == 255) return src;
      if (src == 0) return dst;
      return mulAddBytes(dst, 255 - a, src);
    }
    case BlendRule::general:
      break;
  }
  const uint32_t a = alphaOf(src);
  return mulAddBytes(dst, factorFor(b.destination, a), mulAddBytes(src, factorFor(b.source, a), 0));
}

// A float component 0..1 as the byte a unorm target stores.
uint8_t unitFloatToByte(float c) noexcept {
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  return static_cast<uint8_t>(std::round(c * 255.0f));
}

// [lo, hi) of the pixels whose centres lie in [a, a + extent), scaled by
// `factor`, clamped to [clampLo, clampHi).
void coveredSpan(double a, double extent, double factor, uint64_t clampLo, uint64_t clampHi, uint64_t& lo,
                 uint64_t& hi) noexcept {
  lo = hi = clampLo;
  const double from = std::ceil(a * factor - 0.5), to = std::ceil((a + extent) * factor - 0.5);
  if (!(to > from)) return;
  const auto clampTo = [&](double v) {
    if (!(v > static_cast<double>(clampLo))) return clampLo;
    if (v >= static_cast<double>(clampHi)) return clampHi;
    return static_cast<uint64_t>(v);
  };
  lo = clampTo(from);
  hi = std::max(lo, clampTo(to));
}

// 64 copies of one pixel: rows are filled from it by memcpy.
struct PixelRun {
  static constexpr uint64_t kPixels = 64;
  uint8_t bytes[kPixels * 4];
  explicit PixelRun(uint32_t px) noexcept {
    for (uint64_t i = 0; i < kPixels; ++i) std::memcpy(bytes + i * 4, &px, 4);
  }
  void fill(uint8_t* at, uint64_t n) const noexcept {
    for (; n >= kPixels; n -= kPixels, at += sizeof bytes) std::memcpy(at, bytes, sizeof bytes);
    if (n != 0) std::memcpy(at, bytes, n * 4);
  }
};

// Every pixel of `w` × `h` pixels set to `px`: the first row from a run,
// then the filled part copied onto what follows, doubling each time.
void fillPixels(uint8_t* pixels, uint64_t w, uint64_t h, uint32_t px) noexcept {
  if (w == 0 || h == 0) return;
  PixelRun(px).fill(pixels, w);
  const uint64_t total = w * h * 4;
  for (uint64_t filled = w * 4; filled < total;) {
    const uint64_t n = std::min(filled, total - filled);
    std::memcpy(pixels + filled, pixels, n);
    filled += n;
  }
}

// One source pixel `src` (in the target's order) onto the n target
// pixels from `dst`; where that leaves the source, filled from `run` (of
// `src`) when given.
void blendOne(BlendRule rule, const BlendState& blend, uint32_t src, uint8_t* dst, uint64_t n,
              const PixelRun* run = nullptr) noexcept {
  if (n == 0 || (rule == BlendRule::sourceOver && src == 0)) return;
  if (rule == BlendRule::replace || (rule == BlendRule::sourceOver && alphaOf(src) == 255)) {
    if (run != nullptr) {
      run->fill(dst, n);
    } else {
      for (uint64_t i = 0; i < n; ++i) std::memcpy(dst + i * 4, &src, 4);
    }
    return;
  }
  for (uint64_t i = 0; i < n; ++i, dst += 4) {
    uint32_t d = 0;
    std::memcpy(&d, dst, 4);
    const uint32_t out = blendPixel(rule, blend, src, d);
    std::memcpy(dst, &out, 4);
  }
}

// Source-over of four pixels at once, the arithmetic of mulAddBytes in
// 16-bit lanes: dst·(255 − a)/255 rounded, plus src, saturated.
using PixelBytes = uint8_t __attribute__((vector_size(16)));
using PixelWords = uint32_t __attribute__((vector_size(16)));
using ChannelLanes = uint16_t __attribute__((vector_size(16)));

inline ChannelLanes overLanes(ChannelLanes s, ChannelLanes d, ChannelLanes inverseAlpha) noexcept {
  ChannelLanes t = d * inverseAlpha + 128;
  t = (t + (t >> 8)) >> 8;
  const ChannelLanes r = t + s;
  return r | (0 - (r >> 8));  // 256 and over: all ones, whose low byte is 255
}

inline void overFour(const uint8_t* from, uint8_t* to) noexcept {
  PixelBytes s{}, d{};
  std::memcpy(&s, from, 16);
  std::memcpy(&d, to, 16);
  // 255 − alpha in both halves of each pixel's word, then each pixel's
  // pair twice: one lane per channel.
  const PixelWords inverse = 255 - (std::bit_cast<PixelWords>(s) >> 24);
  const PixelWords pairs = inverse | (inverse << 16);
  const auto iaLo = std::bit_cast<ChannelLanes>(PixelWords{__builtin_shufflevector(pairs, pairs, 0, 0, 1, 1)});
  const auto iaHi = std::bit_cast<ChannelLanes>(PixelWords{__builtin_shufflevector(pairs, pairs, 2, 2, 3, 3)});
  // The bytes widened to lanes (zero high bytes), pixels 0-1 and 2-3.
  const PixelBytes z{};
  const auto widenLo = [&](PixelBytes v) {
    return std::bit_cast<ChannelLanes>(
        PixelBytes{__builtin_shufflevector(v, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)});
  };
  const auto widenHi = [&](PixelBytes v) {
    return std::bit_cast<ChannelLanes>(
        PixelBytes{__builtin_shufflevector(v, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31)});
  };
  const auto lo = std::bit_cast<PixelBytes>(overLanes(widenLo(s), widenLo(d), iaLo));
  const auto hi = std::bit_cast<PixelBytes>(overLanes(widenHi(s), widenHi(d), iaHi));
  const PixelBytes out = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  std::memcpy(to, &out, 16);
}

// The n source pixels from `src` (in the target's order) onto as many
// target pixels from `dst`.
void blendRun(BlendRule rule, const BlendState& blend, const uint8_t* src, uint8_t* dst, uint64_t n) noexcept {
  if (rule == BlendRule::replace) {
    std::memcpy(dst, src, n * 4);
    return;
  }
  if (rule == BlendRule::general) {
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t s = 0, d = 0;
      std::memcpy(&s, src + i * 4, 4);
      std::memcpy(&d, dst + i * 4, 4);
      const uint32_t out = blendPixel(rule, blend, s, d);
      std::memcpy(dst + i * 4, &out, 4);
    }
    return;
  }
  // Source-over is dst·(255 − a)/255 + src for every pixel (an opaque one
  // gives the source, a clear one the target as it was); four pixels at a
  // time, a group all opaque copied and one all clear skipped.
  uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t p[4];
    std::memcpy(p, src + i * 4, 16);
    if (((p[0] & p[1] & p[2] & p[3]) >> 24) == 255) {
      std::memcpy(dst + i * 4, p, 16);
    } else if ((p[0] | p[1] | p[2] | p[3]) != 0) {
      overFour(src + i * 4, dst + i * 4);
    }
  }
  for (; i < n; ++i) {
    uint32_t s = 0, d = 0;
    std::memcpy(&s, src + i * 4, 4);
    std::memcpy(&d, dst + i * 4, 4);
    const uint32_t out = mulAddBytes(d, 255 - alphaOf(s), s);
    std::memcpy(dst + i * 4, &out, 4);
  }
}

// The placed quad of `c` into its target, through its scissor.
void runPlacedQuad(const Texture& sourceTexture, Texture& t, const uint8_t* sourcePixels, uint8_t* targetPixels,
                   PixelFormat sourceFormat, const PlacedQuadRecord& q, const Region& scissor,
                   const BlendState& blend) noexcept {
  if (!(q.viewport[0] > 0) || !(q.viewport[1] > 0)) return;
  const double fx = static_cast<double>(t.width()) / q.viewport[0];
  const double fy = static_cast<double>(t.height()) / q.viewport[1];
  uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  coveredSpan(q.rectOrigin[0], q.rectSize[0], fx, scissor.x, scissor.x + scissor.width, x0, x1);
  coveredSpan(q.rectOrigin[1], q.rectSize[1], fy, scissor.y, scissor.y + scissor.height, y0, y1);
  if (x0 >= x1 || y0 >= y1) return;
  const BlendRule rule = ruleOf(blend);
  const PixelFormat tf = t.pixelFormat();
  const uint64_t W = t.width();
  if (q.textured == 0) {
    const uint8_t rgba[4] = {unitFloatToByte(q.color[0]), unitFloatToByte(q.color[1]), unitFloatToByte(q.color[2]),
                             unitFloatToByte(q.color[3])};
    uint8_t px[4];
    convertPixel(px, tf, rgba, PixelFormat::rgba8Unorm);
    uint32_t src = 0;
    std::memcpy(&src, px, 4);
    const PixelRun run(src);
    for (uint64_t y = y0; y < y1; ++y) blendOne(rule, blend, src, targetPixels + (y * W + x0) * 4, x1 - x0, &run);
    return;
  }
  // Texel = pixel − floor(origin) + texture origin, clamped into the texture.
  const auto limit = [](double v, uint64_t side) -> uint64_t {
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(side - 1) ? side - 1 : static_cast<uint64_t>(v);
  };
  const double shiftX =
      std::floor(static_cast<double>(q.texOrigin[0])) - std::floor(static_cast<double>(q.rectOrigin[0]));
  const double shiftY =
      std::floor(static_cast<double>(q.texOrigin[1])) - std::floor(static_cast<double>(q.rectOrigin[1]));
  const uint64_t SW = sourceTexture.width(), SH = sourceTexture.height();
  // A row reads texel 0 left of column `mid0`, texels one to one from
  // there to `mid1`, and the last texel from there on. The shift is a whole
  // number; one beyond ±2^40 (or NaN) puts every column of a texture at
  // most kMaxTextureSide wide on one clamped side.
  uint64_t mid0 = x0, mid1 = x0;
  int64_t shift = 0;
  if (shiftX > -0x1p40 && shiftX < 0x1p40) {
    shift = static_cast<int64_t>(shiftX);
    const auto clampColumn = [&](int64_t v) {
      return static_cast<uint64_t>(std::clamp(v, static_cast<int64_t>(x0), static_cast<int64_t>(x1)));
    };
    mid0 = clampColumn(-shift);
    mid1 = std::max(mid0, clampColumn(static_cast<int64_t>(SW) - shift));
  } else if (shiftX >= 0x1p40) {
    mid0 = mid1 = x0;  // every column reads the last texel
  } else {
    mid0 = mid1 = x1;  // every column reads texel 0 (NaN too)
  }
  const bool sameOrder = sourceFormat == tf;
  const auto sourcePixel = [&](const uint8_t* texel) {
    uint8_t px[4];
    convertPixel(px, tf, texel, sourceFormat);
    uint32_t src = 0;
    std::memcpy(&src, px, 4);
    return src;
  };
  // A texture drawn onto itself reads what its earlier pixels wrote: one
  // pixel at a time, in order.
  const bool ontoItself = sourcePixels == targetPixels;
  for (uint64_t y = y0; y < y1; ++y) {
    const uint8_t* srcRow = sourcePixels + limit(static_cast<double>(y) + shiftY, SH) * SW * 4;
    uint8_t* row = targetPixels + (y * W + x0) * 4;
    if (ontoItself) {
      for (uint64_t x = x0; x < x1; ++x, row += 4) {
        blendOne(rule, blend, sourcePixel(srcRow + limit(static_cast<double>(x) + shiftX, SW) * 4), row, 1);
      }
      continue;
    }
    blendOne(rule, blend, sourcePixel(srcRow), row, mid0 - x0);
    if (mid1 > mid0) {
      uint8_t* mid = row + (mid0 - x0) * 4;
      const uint8_t* texels = srcRow + static_cast<uint64_t>(static_cast<int64_t>(mid0) + shift) * 4;
      if (sameOrder) {
        blendRun(rule, blend, texels, mid, mid1 - mid0);
      } else {
        for (uint64_t i = 0; i < mid1 - mid0; ++i) blendOne(rule, blend, sourcePixel(texels + i * 4), mid + i * 4, 1);
      }
    }
    blendOne(rule, blend, sourcePixel(srcRow + (SW - 1) * 4), row + (mid1 - x0) * 4, x1 - mid1);
  }
}

}  // namespace

namespace {

// Draws of one pass share out their target's rows when they cover at least
// this many pixels together: below it, the hand-out costs more than it wins.
constexpr uint64_t kParallelDrawPixels = uint64_t{1} << 18;
// The fewest rows a band takes.
constexpr uint64_t kMinBandRows = 16;

// The rows of `r` within [lo, hi), as a region (possibly empty).
Region rowsWithin(const Region& r, uint64_t lo, uint64_t hi) noexcept {
  const uint64_t y0 = std::max(r.y, lo), y1 = std::min(r.y + r.height, hi);
  return {r.x, y0, r.width, y1 > y0 ? y1 - y0 : 0};
}

}  // namespace

uint64_t CommandBuffer::drawnPixels(const Command& c) noexcept {
  const Texture& t = *c.target;
  if (c.kind == Command::Kind::clear) return t.width_ * t.height_;
  if (c.kind != Command::Kind::placedQuad) return c.region.width * c.region.height;
  const PlacedQuadRecord& q = c.quad;
  if (!(q.viewport[0] > 0) || !(q.viewport[1] > 0)) return 0;
  uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  coveredSpan(q.rectOrigin[0], q.rectSize[0], static_cast<double>(t.width_) / q.viewport[0], c.region.x,
              c.region.x + c.region.width, x0, x1);
  coveredSpan(q.rectOrigin[1], q.rectSize[1], static_cast<double>(t.height_) / q.viewport[1], c.region.y,
              c.region.y + c.region.height, y0, y1);
  return (x1 - x0) * (y1 - y0);
}

bool CommandBuffer::isDraw(const Command& c) noexcept {
  return c.kind == Command::Kind::clear || c.kind == Command::Kind::quad || c.kind == Command::Kind::placedQuad;
}

void CommandBuffer::runDraw(const Command& c, uint64_t rowLo, uint64_t rowHi) noexcept {
  Texture& t = *c.target;
  switch (c.kind) {
    case Command::Kind::clear: {
      const uint8_t r = unitToByte(c.color.red), g = unitToByte(c.color.green), b = unitToByte(c.color.blue),
                    a = unitToByte(c.color.alpha);
      const uint8_t px[4] = {t.format_ == PixelFormat::bgra8Unorm ? b : r, g,
                             t.format_ == PixelFormat::bgra8Unorm ? r : b, a};
      uint32_t value = 0;
      std::memcpy(&value, px, 4);
      const uint64_t hi = std::min(rowHi, t.height_);
      if (hi > rowLo) fillPixels(t.pixels_ + rowLo * t.width_ * 4, t.width_, hi - rowLo, value);
      break;
    }
    case Command::Kind::quad: {
      // Nearest texel of the whole source at each target pixel's centre;
      // texture row 0 at the top.
      const Texture& s = *c.source;
      const BlendRule rule = ruleOf(c.blend);
      const Region rows = rowsWithin(c.region, rowLo, rowHi);
      for (uint64_t y = rows.y; y < rows.y + rows.height; ++y) {
        const uint64_t sy = std::min(s.height_ - 1, (2 * y + 1) * s.height_ / (2 * t.height_));
        for (uint64_t x = rows.x; x < rows.x + rows.width; ++x) {
          const uint64_t sx = std::min(s.width_ - 1, (2 * x + 1) * s.width_ / (2 * t.width_));
          uint8_t px[4];
          convertPixel(px, t.format_, s.pixels_ + (sy * s.width_ + sx) * 4, s.format_);
          uint8_t* at = t.pixels_ + (y * t.width_ + x) * 4;
          uint32_t src = 0, dst = 0;
          std::memcpy(&src, px, 4);
          std::memcpy(&dst, at, 4);
          const uint32_t out = blendPixel(rule, c.blend, src, dst);
          std::memcpy(at, &out, 4);
        }
      }
      break;
    }
    case Command::Kind::placedQuad: {
      const Region rows = rowsWithin(c.region, rowLo, rowHi);
      if (rows.height != 0) {
        runPlacedQuad(*c.source, t, c.source->pixels_, t.pixels_, c.source->format_, c.quad, rows, c.blend);
      }
      break;
    }
    default:
      break;
  }
}

void CommandBuffer::run() noexcept {
  status_.store(CommandBufferStatus::scheduled, std::memory_order_release);
  if (!failed_) {
    Device& device = queue_->device();
    device.lockContents();
    for (size_t i = 0; i < commandCount_;) {
      Command& c = commands_[i];
      if (isDraw(c)) {
        // The draws into one target in a row. Each pixel sees them in order
        // whichever band of rows it lies in, so bands of rows can run side
        // by side, as a GPU's fragments do; unless a draw reads its own
        // target, whose rows another band may be writing.
        Texture* target = c.target.get();
        size_t end = i;
        uint64_t pixels = 0;
        bool readsTarget = false;
        for (; end < commandCount_ && isDraw(commands_[end]) && commands_[end].target.get() == target; ++end) {
          const Command& d = commands_[end];
          readsTarget = readsTarget || d.source.get() == target;
          pixels += drawnPixels(d);
        }
        const uint64_t H = target->height_;
        const size_t bands =
            readsTarget || pixels < kParallelDrawPixels
                ? 1
                : static_cast<size_t>(std::min<uint64_t>(H / kMinBandRows, 2 * (dispatch::workerCount() + 1)));
        if (bands <= 1) {
          for (size_t k = i; k < end; ++k) runDraw(commands_[k], 0, H);
        } else {
          dispatch::apply(bands, [&](size_t b) noexcept {
            const uint64_t lo = H * b / bands, hi = H * (b + 1) / bands;
            for (size_t k = i; k < end; ++k) runDraw(commands_[k], lo, hi);
          });
        }
        i = end;
        continue;
      }
      switch (c.kind) {
        case Command::Kind::copyToBuffer: {
          const Texture& s = *c.source;
          for (uint64_t row = 0; row < c.region.height; ++row) {
            std::memcpy(c.buffer->bytes_ + c.offset + row * c.bytesPerRow,
                        s.pixels_ + ((c.region.y + row) * s.width_ + c.region.x) * 4, c.region.width * 4);
          }
          break;
        }
        case Command::Kind::copyToTexture: {
          const Texture& s = *c.source;
          Texture& t = *c.target;
          for (uint64_t row = 0; row < c.region.height; ++row) {
            std::memmove(t.pixels_ + ((c.at.y + row) * t.width_ + c.at.x) * 4,
                         s.pixels_ + ((c.region.y + row) * s.width_ + c.region.x) * 4, c.region.width * 4);
          }
          break;
        }
        default:
          break;
      }
      ++i;
    }
    // Presents come after the buffer's work, in the order they were asked.
    for (size_t i = 0; i < commandCount_; ++i) {
      Command& c = commands_[i];
      if (c.kind == Command::Kind::present) c.drawable->layer_->showLocked(*c.drawable);
    }
    device.unlockContents();
  }
  // The objects the work used are let go before anyone hears of the end,
  // so that a drawable is free again when the handlers run.
  for (size_t i = 0; i < commandCount_; ++i) commands_[i] = Command{};
  status_.store(failed_ ? CommandBufferStatus::error : CommandBufferStatus::completed, std::memory_order_release);
  for (size_t i = 0; i < handlerCount_; ++i) handlers_[i].fn(handlers_[i].context, *this);
  {
    std::lock_guard<std::mutex> g(gWaitLock);
    finished_.store(true, std::memory_order_release);
  }
  gWaitDone.notify_all();
  if (application_ != nullptr) static_cast<Application*>(application_)->endBackgroundWork();
}

// --- test switches

namespace test {
void setNoDevice(bool on) noexcept { setFailed(gNoDevice, on); }
void setShaderCompileFails(bool on) noexcept { setFailed(gCompileFails, on); }
void setDrawablesWithheld(bool on) noexcept { setFailed(gDrawablesWithheld, on); }
void setCommandBuffersFail(bool on) noexcept { setFailed(gBuffersFail, on); }
void setUnifiedMemory(bool on) noexcept { gUnifiedMemory.store(on ? 1 : 0, std::memory_order_release); }
void holdWorkers(bool on) noexcept {
  {
    std::lock_guard<std::mutex> g(gWaitLock);
    gHoldWorkers = on;
  }
  gHoldChanged.notify_all();
}
}  // namespace test

// --- screen dump

namespace screen_dump {

std::string_view folderFromEnvironment() noexcept {
  if (!gScreenFolderForTests.view().empty()) return gScreenFolderForTests.view();
  static const std::string_view folder = [] {
    const char* v = std::getenv("VORLIN_STANDIN_SCREEN_DIR");
    return v == nullptr ? std::string_view{} : std::string_view(v);
  }();
  return folder;
}

char fileNameByte(char c) noexcept { return identifierByte(c) || c == '.' || c == '-' ? c : '-'; }

bool fileName(uint64_t windowId, std::string_view label, OwnedBytes& out) noexcept {
  if (label.empty() || label.size() > kMaxScreenLabelBytes) return false;
  char name[kMaxScreenLabelBytes + 32];
  size_t len = 0;
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + windowId % 10);
    windowId /= 10;
  } while (windowId != 0);
  while (n > 0) name[len++] = digits[--n];
  name[len++] = '-';
  for (const char c : label) name[len++] = fileNameByte(c);
  for (const char c : std::string_view(".png")) name[len++] = c;
  return out.assign(std::string_view(name, len));
}

void setFolderForTests(std::string_view folder) noexcept { gScreenFolderForTests.assignTruncated(folder); }

}  // namespace screen_dump

}  // namespace vorlin::standin::gpu
