#pragma once
// Work a user does not wait for yields the processor to work he does.

namespace qm {

// The calling thread runs at a lower priority than the rest of the process
// from here on; nothing where the system cannot be told.
void LowerThisThreadPriority();

} // namespace qm
