#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace tovel
{

/** The process-wide device type with its display name and interface size.

    | type | name         | interface size |
    | 0    | "Desktop"    | 1024 x 768     |
    | 1    | "iPad"       | 1024 x 768     |
    | 2    | "iPadAUv3"   | 1024 x 335     |
    | 3    | "iPhone"     | 568 x 320      |
    | 4    | "iPhoneAUv3" | 568 x 172      |

    The plug-in processor sets type 0 when it is constructed; a type above 0 is a mobile device,
    2 and 4 are the AUv3 variants.
*/
struct DeviceTypeInfo
{
    static constexpr int numDeviceTypes = 5;

    /** [any thread] wait-free. */
    static int getCurrentDeviceType() noexcept { return currentType.load (std::memory_order_relaxed); }

    /** [any thread] wait-free. Only the plug-in processor's construction calls it. */
    static void setCurrentDeviceType (int type) noexcept { currentType.store (type, std::memory_order_relaxed); }

    /** [any thread] may allocate. The name of the type (-1: the current one); empty for any
        other value outside 0..4. */
    static juce::String getDeviceName (int type = -1);

    /** [any thread] Position 0,0 and the interface size of the current type; an empty rectangle
        for a type outside the table. */
    static juce::Rectangle<int> getDisplayResolution() noexcept;

    /** [any thread] True for the AUv3 types 2 and 4. */
    static bool isAUv3() noexcept;

private:
    static inline std::atomic<int> currentType { 0 };
};

} // namespace tovel
