// Makes the warm engine's workers cheaper. A worker touches thousands of
// the engine library's code pages, and each page a fresh process touches
// costs it a page-table entry of its own (on a virtual machine with shadow
// page tables, a trip to the hypervisor per page). Moved onto huge pages,
// the same code takes a few dozen entries, and a fork copies them at once.
#pragma once

namespace shell {

// Replaces the whole huge pages of the engine library's read-only mappings
// (its code and constants) with anonymous copies on huge pages, byte for
// byte the same at the same addresses. Best effort: a mapping the kernel
// will not put on huge pages stays as it was. Call only while this process
// has one thread.
void MoveCodeToHugePages();

}  // namespace shell
