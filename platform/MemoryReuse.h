#pragma once
// A process that handles one large picture after another keeps the memory
// it frees, instead of giving it back to the system and faulting fresh
// zeroed pages in for the next picture.

namespace qm {

// From here on, freed memory of the C library's allocator stays with the
// process for reuse; its peak stays what it was. Does nothing where the
// allocator cannot be told.
void KeepFreedMemoryForReuse();

} // namespace qm
