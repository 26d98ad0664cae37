/*
 * Makes writes fail by lowering the process's soft file-size limit to 16 bytes and ignoring
 * SIGXFSZ, so an oversized write fails with an error instead of ending the process; the destructor
 * restores both.
 */
#include "save_failure.h"

#include <sys/resource.h>

#include <csignal>

namespace qvtest
{
struct ScopedSaveFailure::Previous
{
    rlimit fileSize {};
    void (*oversizeHandler) (int) = nullptr;
};

ScopedSaveFailure::ScopedSaveFailure (const juce::File&) : previous (std::make_unique<Previous>())
{
    // Root ignores file permissions, but not a file-size limit.
    getrlimit (RLIMIT_FSIZE, &previous->fileSize);
    previous->oversizeHandler = std::signal (SIGXFSZ, SIG_IGN);
    auto tiny = previous->fileSize;
    tiny.rlim_cur = 16;
    setrlimit (RLIMIT_FSIZE, &tiny);
}

ScopedSaveFailure::~ScopedSaveFailure()
{
    setrlimit (RLIMIT_FSIZE, &previous->fileSize);
    std::signal (SIGXFSZ, previous->oversizeHandler);
}
} // namespace qvtest
