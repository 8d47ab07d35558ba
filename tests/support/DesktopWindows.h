#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace velmora::test
{

/** True when the tests can open desktop windows (alert windows are ones): there is a display.
    On Linux the test process then plays the host's part and installs an X error handler that
    ignores errors, as hosts do: inside a plug-in the toolkit keeps the host's handler, and
    Xlib's own ends the process on the first one (a bare X server, like the tests' Xvfb, lacks
    the window-manager atoms the toolkit sets). */
inline bool canOpenDesktopWindows()
{
    static const bool available = [] {
#if JUCE_LINUX
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return false;

        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
        static juce::DynamicLibrary x11;

        if (x11.open ("libX11.so.6"))
            if (auto* setHandler = (SetErrorHandler) x11.getFunction ("XSetErrorHandler"))
                setHandler ([] (void*, void*) { return 0; });
#endif
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }();

    return available;
}

} // namespace velmora::test

/** Skips a test that shows desktop windows when there is no display to show them on. */
#define VELMORA_SKIP_WITHOUT_DISPLAY()                                   \
    if (! velmora::test::canOpenDesktopWindows())                        \
    {                                                                    \
        GTEST_SKIP() << "needs a display (scripts/test.sh starts Xvfb)"; \
    }

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_LEAK_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_LEAK_CHECKED_BUILD 1
#endif
#endif

/** Skips a test whose popup windows make the window system's own libraries keep memory past the
    display's close, which LeakSanitizer reports at exit from frames of no named module. */
#if defined(VELMORA_LEAK_CHECKED_BUILD)
#define VELMORA_SKIP_UNDER_LEAK_CHECK() GTEST_SKIP() << "the window system's popup memory is reported as leaked under LeakSanitizer"
#else
#define VELMORA_SKIP_UNDER_LEAK_CHECK()
#endif
