#include "AlertWindowLookAndFeel.h"

#include "SharedFontSet.h"
#include "tools/DeviceTypeInfo.h"

namespace tovel
{

juce::Font AlertWindowLookAndFeel::getAlertWindowTitleFont()
{
    const bool isDesktop = DeviceTypeInfo::getCurrentDeviceType() <= 0;
    return SharedFontSet::copyBoldFont().withHeight (isDesktop ? 17.0f : 24.0f);
}

std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel()
{
    return std::make_unique<AlertWindowLookAndFeel>();
}

} // namespace tovel
