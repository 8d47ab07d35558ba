#pragma once

#include <atomic>
#include <string>

namespace velmora::test
{

/** Makes rename() fail (EIO) for every target path that contains the given text while it lives,
    as a file system does that cannot rename: the code under test must then keep the old file.
    The test executables interpose rename() for this; unarmed it passes straight through.
    [any thread] One at a time. */
class ScopedRenameFailure
{
public:
    explicit ScopedRenameFailure (const std::string& targetPathPart);
    ~ScopedRenameFailure();

    ScopedRenameFailure (const ScopedRenameFailure&) = delete;
    ScopedRenameFailure& operator= (const ScopedRenameFailure&) = delete;

    /** The renames refused so far. */
    int getNumRefused() const noexcept;
};

} // namespace velmora::test
