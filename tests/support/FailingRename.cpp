/*
 * Takes the place of the C library's rename for the process, so that a test can make renames onto
 * chosen paths fail with EIO while the rest go through. The pattern, flag and count are shared by
 * all ScopedRenameFailure objects, so scopes must not overlap: a second replaces the pattern, and
 * the first to end disarms both.
 */
#include "FailingRename.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace
{
using RenameFn = int (*) (const char*, const char*);

// Looked up before main(), so an interposed call never runs dlsym.
RenameFn realRename = reinterpret_cast<RenameFn> (dlsym (RTLD_NEXT, "rename"));

std::mutex patternLock;
std::string refusedPattern;
std::atomic<bool> armed { false };
std::atomic<int> numRefused { 0 };

bool shouldRefuse (const char* target)
{
    if (! armed.load() || target == nullptr)
        return false;

    const std::lock_guard<std::mutex> sl (patternLock);
    // An empty pattern must be ruled out first, as strstr finds it in every path.
    return ! refusedPattern.empty() && std::strstr (target, refusedPattern.c_str()) != nullptr;
}
} // namespace

extern "C" int rename (const char* from, const char* to)
{
    if (shouldRefuse (to))
    {
        ++numRefused;
        errno = EIO;
        return -1;
    }

    // Covers a rename made by another static initialiser before realRename is set.
    auto* f = realRename != nullptr ? realRename : reinterpret_cast<RenameFn> (dlsym (RTLD_NEXT, "rename"));
    return f (from, to);
}

namespace velmora::test
{

ScopedRenameFailure::ScopedRenameFailure (const std::string& targetPathPart)
{
    {
        const std::lock_guard<std::mutex> sl (patternLock);
        refusedPattern = targetPathPart;
    }

    numRefused = 0;
    // Armed last, so no refusal is counted before the reset.
    armed = true;
}

ScopedRenameFailure::~ScopedRenameFailure()
{
    armed = false;
    const std::lock_guard<std::mutex> sl (patternLock);
    refusedPattern.clear();
}

int ScopedRenameFailure::getNumRefused() const noexcept
{
    return numRefused.load();
}

} // namespace velmora::test
