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

// Called before the processor exists, for what a platform case must set up
// before the plug-in's code does.
void prepareForPlatformCase (const char* how);

// The helper's failures that exist on one platform only (a thread with a
// small stack, a worker forked from the host). Runs the one `how` names and
// gives the exit code the helper ends with where it returns at all; -1 when
// `how` names none of this platform's.
int runPlatformCase (const char* how);

// Writes through a null pointer (the helper's plain failure).
void failOnPurpose (const char* how);

// Recurses until the thread's stack runs out.
int overflowTheStack (int depth);
} // namespace crashhelper
