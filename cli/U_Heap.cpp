#include "U_Heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace qor {

void AskLargePagesForThisThread() {
  // A block taken and given back stays in the thread's heap, and later
  // buffers are carved from it.
  constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
  const std::size_t Size = (32 << 20) - 4096;
  void *Block = std::malloc(Size);
  if (!Block) return;
  const std::uintptr_t At = reinterpret_cast<std::uintptr_t>(Block);
  const std::uintptr_t Start = (At + LargePage - 1) & ~(LargePage - 1), End = (At + Size) & ~(LargePage - 1);
  if (Start < End) madvise(reinterpret_cast<void *>(Start), End - Start, MADV_HUGEPAGE);
  std::free(Block);
}

void KeepBuffersInTheHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  AskLargePagesForThisThread();
}

}  // namespace qor
