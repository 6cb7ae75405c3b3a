#pragma once
// How qor-carve's memory is served. A run allocates and frees a few dozen
// picture-sized buffers (0.3 to 12 MB each); served from the heap, not from
// a fresh mapping each, a freed buffer's pages are reused instead of being
// unmapped and faulted in again, and memory still peaks at what the
// pictures in progress hold at once.
//
// The first 32 MB of each working thread's heap (a 1024 x 768 job holds
// about 20) also ask for large pages: each is one fault instead of 512,
// which saves about a tenth of such a job. Untouched parts cost nothing.

namespace qor {

// Once, at start, on the main thread: the heap's settings, and large pages
// for the main thread's heap.
void KeepBuffersInTheHeap();
// Large pages for the heap of the calling thread (a batch worker).
void AskLargePagesForThisThread();

}  // namespace qor
