#pragma once

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace velmora::test
{
/** While it lives, files stop growing at the given size and a write past it fails without a
    signal, as on a full disk (root too cannot write past it). */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        EXPECT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto tight = previous;
        tight.rlim_cur = bytes;
        EXPECT_EQ (setrlimit (RLIMIT_FSIZE, &tight), 0);
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace velmora::test
