#include "standin/gpu.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "standin/application.hpp"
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
  Thread thread;
};

struct CommandBuffer::Command {
  enum class Kind : uint8_t { clear, quad, placedQuad, copyToBuffer, copyToTexture, present };
  Kind kind = Kind::clear;
  BlendState blend{};   // quads
  Ref<Texture> target;  // clear, quads, copyToTexture
  Ref<Texture> source;  // quads, copies
  Ref<Buffer> buffer;
  Ref<Drawable> drawable;
  ClearColor color{};
  Region region{};  // copies; a quad's scissor
  Origin at{};
  uint64_t offset = 0, bytesPerRow = 0;
  PlacedQuadRecord placement{}, shading{};  // placedQuad
};

Ref<CommandQueue> Device::makeCommandQueue() noexcept {
  CommandQueue* q = new (std::nothrow) CommandQueue();
  if (q == nullptr) return {};
  q->device_ = Ref<Device>::share(this);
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
      w->wake.wait(lock, [w] { return w->stop || !w->pending.empty(); });
      if (w->pending.empty()) return;  // stopping and drained
      b = w->pending.front();
      w->pending.popFront();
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
  return Ref<CommandBuffer>::adopt(b);
}

// --- command buffer

CommandBuffer::~CommandBuffer() {
  delete[] commands_;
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
    c->placement = vertexRecord_;
    c->shading = fragmentRecord_;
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

// The blending arithmetic, two bytes at a time (bits 0-7 and 16-23 of a
// word), as the 2D layer's compositing rounds it.
// x·a/255 rounded, for each of the two bytes of x.
inline uint32_t mulPairs(uint32_t x, uint32_t a) noexcept {
  uint32_t t = x * a + 0x00800080u;
  t = (t + ((t >> 8) & 0x00ff00ffu)) >> 8;
  return t & 0x00ff00ffu;
}
// x + y for each of the two bytes, saturated at 255.
inline uint32_t addPairs(uint32_t x, uint32_t y) noexcept {
  uint32_t t = x + y;
  t |= 0x10000100u - ((t >> 8) & 0x00ff00ffu);
  return t & 0x00ff00ffu;
}
// Each byte of `x` times a/255, plus the byte of `y`, saturated.
inline uint32_t mulAddBytes(uint32_t x, uint32_t a, uint32_t y) noexcept {
  const uint32_t lo = addPairs(mulPairs(x & 0x00ff00ffu, a), y & 0x00ff00ffu);
  const uint32_t hi = addPairs(mulPairs((x >> 8) & 0x00ff00ffu, a), (y >> 8) & 0x00ff00ffu);
  return lo | (hi << 8);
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

// The placed quad of `c` into its target, through its scissor.
void runPlacedQuad(const Texture& sourceTexture, Texture& t, const uint8_t* sourcePixels, uint8_t* targetPixels,
                   PixelFormat sourceFormat, const PlacedQuadRecord& g, const PlacedQuadRecord& f,
                   const Region& scissor, const BlendState& blend) noexcept {
  if (!(g.viewport[0] > 0) || !(g.viewport[1] > 0)) return;
  const double fx = static_cast<double>(t.width()) / g.viewport[0];
  const double fy = static_cast<double>(t.height()) / g.viewport[1];
  uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  coveredSpan(g.rectOrigin[0], g.rectSize[0], fx, scissor.x, scissor.x + scissor.width, x0, x1);
  coveredSpan(g.rectOrigin[1], g.rectSize[1], fy, scissor.y, scissor.y + scissor.height, y0, y1);
  if (x0 >= x1 || y0 >= y1) return;
  const BlendRule rule = ruleOf(blend);
  const PixelFormat tf = t.pixelFormat();
  const uint64_t W = t.width();
  if (f.textured == 0) {
    const uint8_t rgba[4] = {unitFloatToByte(f.color[0]), unitFloatToByte(f.color[1]), unitFloatToByte(f.color[2]),
                             unitFloatToByte(f.color[3])};
    uint8_t px[4];
    convertPixel(px, tf, rgba, PixelFormat::rgba8Unorm);
    uint32_t src = 0;
    std::memcpy(&src, px, 4);
    for (uint64_t y = y0; y < y1; ++y) {
      uint8_t* row = targetPixels + (y * W + x0) * 4;
      for (uint64_t x = x0; x < x1; ++x, row += 4) {
        uint32_t dst = 0;
        std::memcpy(&dst, row, 4);
        const uint32_t out = blendPixel(rule, blend, src, dst);
        std::memcpy(row, &out, 4);
      }
    }
    return;
  }
  // Texel = pixel − floor(origin) + texture origin, clamped into the texture.
  const auto limit = [](double v, uint64_t side) -> uint64_t {
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(side - 1) ? side - 1 : static_cast<uint64_t>(v);
  };
  const double shiftX =
      std::floor(static_cast<double>(f.texOrigin[0])) - std::floor(static_cast<double>(g.rectOrigin[0]));
  const double shiftY =
      std::floor(static_cast<double>(f.texOrigin[1])) - std::floor(static_cast<double>(g.rectOrigin[1]));
  const uint64_t SW = sourceTexture.width(), SH = sourceTexture.height();
  const bool sameOrder = sourceFormat == tf;
  for (uint64_t y = y0; y < y1; ++y) {
    const uint8_t* srcRow = sourcePixels + limit(static_cast<double>(y) + shiftY, SH) * SW * 4;
    uint8_t* row = targetPixels + (y * W + x0) * 4;
    for (uint64_t x = x0; x < x1; ++x, row += 4) {
      const uint8_t* texel = srcRow + limit(static_cast<double>(x) + shiftX, SW) * 4;
      uint32_t src = 0;
      if (sameOrder) {
        std::memcpy(&src, texel, 4);
      } else {
        uint8_t px[4];
        convertPixel(px, tf, texel, sourceFormat);
        std::memcpy(&src, px, 4);
      }
      uint32_t dst = 0;
      std::memcpy(&dst, row, 4);
      const uint32_t out = blendPixel(rule, blend, src, dst);
      std::memcpy(row, &out, 4);
    }
  }
}

}  // namespace

void CommandBuffer::run() noexcept {
  status_.store(CommandBufferStatus::scheduled, std::memory_order_release);
  if (!failed_) {
    Device& device = queue_->device();
    device.lockContents();
    for (size_t i = 0; i < commandCount_; ++i) {
      Command& c = commands_[i];
      switch (c.kind) {
        case Command::Kind::clear: {
          Texture& t = *c.target;
          const uint8_t r = unitToByte(c.color.red), g = unitToByte(c.color.green), b = unitToByte(c.color.blue),
                        a = unitToByte(c.color.alpha);
          const uint8_t px[4] = {t.format_ == PixelFormat::bgra8Unorm ? b : r, g,
                                 t.format_ == PixelFormat::bgra8Unorm ? r : b, a};
          for (uint64_t p = 0; p < t.width_ * t.height_; ++p) std::memcpy(t.pixels_ + p * 4, px, 4);
          break;
        }
        case Command::Kind::quad: {
          // Nearest texel of the whole source at each target pixel's centre;
          // texture row 0 at the top.
          Texture& t = *c.target;
          const Texture& s = *c.source;
          const BlendRule rule = ruleOf(c.blend);
          for (uint64_t y = c.region.y; y < c.region.y + c.region.height; ++y) {
            const uint64_t sy = std::min(s.height_ - 1, (2 * y + 1) * s.height_ / (2 * t.height_));
            for (uint64_t x = c.region.x; x < c.region.x + c.region.width; ++x) {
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
        case Command::Kind::placedQuad:
          runPlacedQuad(*c.source, *c.target, c.source->pixels_, c.target->pixels_, c.source->format_, c.placement,
                        c.shading, c.region, c.blend);
          break;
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
        case Command::Kind::present:
          break;
      }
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
