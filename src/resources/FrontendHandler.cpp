#include "FrontendHandler.h"

namespace tovel
{

juce::File FrontendHandler::getAppDataDirectory()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Quarnwell")
                      .getChildFile ("Velmora");

    if (!folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File FrontendHandler::getUserPresetDirectory()
{
    return getAppDataDirectory().getChildFile ("User Presets");
}

} // namespace tovel
