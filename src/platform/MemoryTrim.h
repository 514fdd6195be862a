#pragma once
// Hands the heap's free pages back to the system.
//
// A decoding chain is built and torn down at every new track: thousands of small blocks (elements,
// caps, buffers) that the allocator keeps in its free lists afterwards, spread over the arenas of
// the streaming threads that freed them. The live heap stays the same from track to track, but the
// resident size creeps up over hours as those lists fragment. Trimming after a chain is gone keeps
// the resident size where the live heap is. It takes well under a millisecond.

namespace kelvaton {

// Any thread; takes the allocator's own locks only.
void ReturnFreeMemory();

} // namespace kelvaton
