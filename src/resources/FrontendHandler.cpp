#include "FrontendHandler.h"

namespace tovel
{

FrontendHandler::FrontendHandler (MainController* mc) : FileHandlerBase (mc)
{
}

FrontendHandler::~FrontendHandler() = default;

juce::File FrontendHandler::getAppDataDirectory()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile (getCompanyName() + "/" + getProductName());

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File FrontendHandler::getAudioFilesDirectory()
{
    auto folder = getAppDataDirectory().getChildFile ("AudioFiles");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File FrontendHandler::getUserPresetDirectory()
{
    return getAppDataDirectory().getChildFile ("User Presets");
}

juce::File FrontendHandler::getSampleLinkFile()
{
    return getLinkFile (getAppDataDirectory());
}

juce::File FrontendHandler::getSampleFolderFromLinkFile()
{
    juce::String path;

    if (readLinkFile (getSampleLinkFile(), path).failed() || ! juce::File::isAbsolutePath (path))
        return {};

    const juce::File folder (path);

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

void FrontendHandler::setSampleFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        folder.createDirectory();

    getSampleLinkFile().replaceWithText (folder.getFullPathName(), false, false, nullptr);
}

juce::File FrontendHandler::getFolderOfType (FolderType type) const
{
    switch (type)
    {
        case AudioFiles: return getAudioFilesDirectory();
        case UserPresets: return getAppDataDirectory().getChildFile ("User Presets");
        case Samples: return getSampleFolderFromLinkFile();
        default: return {};
    }
}

juce::Array<FileHandlerBase::FolderType> FrontendHandler::getFolderTypesToResolve() const
{
    juce::Array<FolderType> types;

    for (int i = 0; i < numFolderTypes; ++i)
        types.add ((FolderType) i);

    return types;
}

} // namespace tovel
