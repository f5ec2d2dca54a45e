// Makes the warm engine's workers cheaper. A worker touches thousands of
// the engine library's code pages, and each page a fresh process touches
// costs it a page-table entry of its own (on a virtual machine with shadow
// page tables, a trip to the hypervisor per page). Moved onto huge pages,
// the same code takes a few dozen entries, and a fork copies them at once.
#pragma once

namespace shell {

// Replaces the read-only file mappings of this process (code and constants
// of the program and its libraries) that span at least one whole huge page
// with anonymous copies on huge pages, byte for byte the same. Best effort:
// a mapping the kernel will not put on huge pages stays as it was. Call
// only while this process has one thread and runs none of that code.
void MoveCodeToHugePages();

}  // namespace shell
