/*
 * Looks up the current device type's name and interface size in one constant table, with the type
 * number as row index and out-of-range types giving an empty result.
 */
#include "DeviceTypeInfo.h"

namespace tovel
{

namespace
{
struct DeviceType
{
    const char* name;
    int width, height;
};

constexpr DeviceType deviceTypes[DeviceTypeInfo::numDeviceTypes] = {
    { "Desktop", 1024, 768 },
    { "iPad", 1024, 768 },
    { "iPadAUv3", 1024, 335 },
    { "iPhone", 568, 320 },
    { "iPhoneAUv3", 568, 172 },
};
} // namespace

juce::String DeviceTypeInfo::getDeviceName (int type)
{
    if (type == -1)
        type = getCurrentDeviceType();

    if (! juce::isPositiveAndBelow (type, numDeviceTypes))
        return {};

    return deviceTypes[type].name;
}

juce::Rectangle<int> DeviceTypeInfo::getDisplayResolution() noexcept
{
    // Read once, so width and height come from the same row even if another thread changes the
    // type meanwhile.
    const auto type = getCurrentDeviceType();

    if (! juce::isPositiveAndBelow (type, numDeviceTypes))
        return {};

    return { 0, 0, deviceTypes[type].width, deviceTypes[type].height };
}

bool DeviceTypeInfo::isAUv3() noexcept
{
    const auto type = getCurrentDeviceType();
    return type == 2 || type == 4;
}

} // namespace tovel
