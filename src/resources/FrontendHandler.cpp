#include "FrontendHandler.h"
#include "MonolithFiles.h"

#include "PoolCollection.h"
#include "core/controller/MainController.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/SampleManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>

namespace tovel
{

FrontendHandler::FrontendHandler (MainController* mc) : FileHandlerBase (mc)
{
}

FrontendHandler::~FrontendHandler() = default;

juce::File FrontendHandler::getAppDataDirectory()
{
    return ProductInfo::getAppDataDirectory();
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
    return ProductInfo::getUserPresetDirectory();
}

juce::File FrontendHandler::getSampleLinkFile()
{
    return getLinkFile (getAppDataDirectory());
}

namespace
{
// Counts the folders set in this process, so a handler's kept sample folder follows a new one.
std::atomic<int> sampleFolderChanges { 0 };
} // namespace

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

bool FrontendHandler::setSampleFolder (const juce::File& folder)
{
    // A path that is a file (or can't be created) would replace a working link with a dead one.
    if (! folder.isDirectory() && (folder.createDirectory().failed() || ! folder.isDirectory()))
        return false;

    // Written beside the link and checked before it replaces it: a full disk must not leave a
    // truncated path that points nowhere.
    const auto text = folder.getFullPathName().toStdString();
    const bool written = PresetFileHelpers::writeDataReplacing (text.data(), text.size(), getSampleLinkFile()).wasOk();
    ++sampleFolderChanges;
    return written;
}

juce::File FrontendHandler::getFolderOfType (FolderType type) const
{
    switch (type)
    {
        case AudioFiles: return getAudioFilesDirectory();
        case UserPresets: return getAppDataDirectory().getChildFile ("User Presets");
        case Samples:
        {
            const juce::ScopedLock sl (sampleFolderLock);
            const int generation = sampleFolderChanges.load();

            if (generation != sampleFolderGeneration)
            {
                sampleFolder = getSampleFolderFromLinkFile();
                sampleFolderGeneration = generation;
            }

            return sampleFolder;
        }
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
    return verifySampleFiles().isEmpty();
}

juce::String FrontendHandler::verifySampleFiles()
{
    const auto folder = getSampleFolderFromLinkFile();
    std::set<juce::String> installed;

    if (folder.isDirectory())
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            installed.insert (f.getFullPathName());

    auto* mc = getMainController();
    auto* pool = getPoolCollection() != nullptr ? getPoolCollection()->getSampleMapPool() : nullptr;

    if (pool == nullptr)
    {
        samplesAvailable.store (true);
        return {};
    }

    pool->loadAllFilesFromDataProvider();

    // The first sample that is not where the map expects it (a file path or reference text).
    auto checkReference = [&] (const juce::String& fileName, bool warnAboutAbsolutePaths) -> juce::String {
        const PoolHelpers::Reference r (mc, fileName, Samples);

        if (r.getMode() == PoolHelpers::Reference::AbsoluteFile)
        {
            if (warnAboutAbsolutePaths)
                showMessageWindow ("Absolute File path detected",
                                   "The sample " + r.getReferenceText() + " is a absolute path which will not be resolved when using the library on another system",
                                   3);

            return r.getReferenceText();
        }

        if (installed.count (r.getResolvedFile().getFullPathName()) == 0)
            return r.getResolvedFile().getFullPathName();

        return {};
    };

    auto checkMap = [&] (const juce::ValueTree& map) -> juce::String {
        if (map.getNumChildren() == 0)
            return {};

        if (! folder.isDirectory())
            return "Sample Root folder does not exist";

        // Exactly the files loading the map opens.
        if ((int) map.getProperty ("SaveMode", 0) == 2)
        {
            for (const auto& name : MonolithFiles::getFileNames (map))
            {
                const auto f = folder.getChildFile (name);

                if (! f.existsAsFile())
                    return f.getFullPathName();
            }

            return {};
        }

        const auto micPositions = map.getProperty ("MicPositions").toString();
        const int numPositions = micPositions.length() - micPositions.removeCharacters (";").length();

        for (const auto& sample : map)
        {
            if (! sample.hasType ("sample"))
                continue;

            // A map that names no positions keeps each sample's file on the sample itself, as
            // one that names a single position does.
            if (numPositions == 1 || (numPositions == 0 && sample.getNumChildren() == 0))
            {
                const auto text = checkReference (sample.getProperty ("FileName").toString(), false);

                if (text.isNotEmpty())
                    return text;

                continue;
            }

            for (const auto& position : sample)
            {
                const auto text = checkReference (position.getProperty ("FileName").toString(), true);

                if (text.isNotEmpty())
                    return text;
            }
        }

        return {};
    };

    // Every map must have its samples: an instrument with one map installed still cannot play
    // the others, so the first missing file is what the user is told about.
    juce::String result;

    for (int i = 0; i < pool->getNumEntries() && result.isEmpty(); ++i)
    {
        const auto handle = pool->getWeakReferenceToEntry (pool->getReferenceAt (i));

        if (auto* tree = handle.getData(); tree != nullptr && tree->isValid())
            result = checkMap (*tree);
    }

    samplesAvailable.store (result.isEmpty());

    if (result.isNotEmpty())
        mc->postOverlayMessage (OverlayMessageBroadcaster::SamplesNotFound, "The sample " + result + " was not found.");

    return result;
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
