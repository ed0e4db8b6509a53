#pragma once
// The process's allocator policy, set once at start-up by the host (and by the
// benchmarks that measure what the host does).
//
// glibc keeps freed small blocks in "fast bins" and merges them all whenever a
// larger block is asked for; with many templates, records and strings alive, a
// bundle load or a window opening then pays for every small block freed since
// the last merge, and the cost grows with the heap. Per-thread caches already
// serve the short-lived small blocks, so the fast bins are turned off.
namespace engine {

void TuneAllocator();

}  // namespace engine
