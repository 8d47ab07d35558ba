#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** Who and what the plug-in is, and where its per-user files live. The same on every build, so
    the libraries need no plug-in macros. [any thread] */
struct ProductInfo
{
    static constexpr const char* productName = "Velmora";
    static constexpr const char* companyName = "Quarnwell";
    static constexpr const char* version = "0.1.0";
    static constexpr const char* bundleIdentifier = "com.quarnwell.velmora";
    static constexpr const char* companyUrl = "https://www.quarnwell.com";

    /** The per-user application-data folder (the toolkit's user application-data folder, then
        the company, then the product); created when missing (a folder that cannot be created is
        still returned). Touches the file system. */
    static juce::File getAppDataDirectory();

    /** "User Presets" inside the application-data folder (not created here). */
    static juce::File getUserPresetDirectory();
};

} // namespace tovel
