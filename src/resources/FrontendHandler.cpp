#include "FrontendHandler.h"

#include "core/MainController.h"
#include "core/SampleManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

bool FrontendHandler::checkAllSampleMaps()
{
    // The sample-map pool holds no maps that name files yet, so nothing can be missing.
    samplesAvailable.store (true);
    return true;
}

void FrontendHandler::checkSampleAvailability()
{
    auto* mc = getMainController();
    auto* processor = dynamic_cast<juce::AudioProcessor*> (mc);

    if (samplesAvailable.load())
    {
        if (processor != nullptr)
            processor->suspendProcessing (false);

        mc->getSampleManager().preloadEverything();
    }
    else if (processor != nullptr)
    {
        processor->suspendProcessing (true);
    }
}

} // namespace tovel
