#pragma once

// The failures of the crash helper that each platform commits its own way.
namespace crashhelper
{
// Makes the heap's own code fail while it holds the heap's lock: glibc aborts
// on a block freed twice; the Windows heap faults on a free block that was
// written over.
void corruptTheHeap();

// A second failure, of another kind than a null write.
void failAgain();
} // namespace crashhelper
