/*
 * Derives the user preset path from the application-data folder, so asking for either path may
 * create that base folder on disk.
 */
#include "core/controller/ProductInfo.h"

namespace tovel
{

juce::File ProductInfo::getAppDataDirectory()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile (juce::String (companyName) + "/" + productName);

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File ProductInfo::getUserPresetDirectory()
{
    return getAppDataDirectory().getChildFile ("User Presets");
}

} // namespace tovel
