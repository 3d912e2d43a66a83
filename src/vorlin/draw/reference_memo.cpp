#include "vorlin/draw/reference_memo.hpp"

#include <cstdlib>

namespace vorlin::reference_memo {

namespace {
void* heapAllocate(void*, size_t bytes) noexcept { return std::malloc(bytes); }
void heapFree(void*, void* buffer, size_t) noexcept { std::free(buffer); }
}  // namespace

MemoAllocator heapAllocator() noexcept { return MemoAllocator{nullptr, &heapAllocate, &heapFree}; }

uint8_t* ReferenceRenderMemo::storeImageScale(const ReferenceScaledImageKey&) noexcept { return nullptr; }

ReferenceScaledImage* ReferenceRenderMemo::oldestImageScaleEntry() noexcept { return nullptr; }

void ReferenceRenderMemo::release() noexcept {}

}  // namespace vorlin::reference_memo
