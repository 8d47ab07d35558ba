#pragma once

#include "FileHandlerBase.h"
#include "core/controller/EngineServices.h"
#include "core/controller/ProductInfo.h"

#include <atomic>

namespace tovel
{

/** The plug-in's own file handler: everything lives below the per-user application-data folder
    (the toolkit's user application-data folder, then "Quarnwell", then "Velmora"), and the
    sample folder is wherever that folder's link file points. It also keeps whether the installed
    samples were found complete.

    The sample folder is stored nowhere but in the link file, so every query reads the file
    again. The folder getters may be called from any thread; none of them reports an error.
*/
class FrontendHandler : public FileHandlerBase,
                        public EngineService
{
public:
    explicit FrontendHandler (MainController* mc);
    ~FrontendHandler() override;

    /** The product name, "Velmora". */
    static juce::String getProductName() { return ProductInfo::productName; }

    /** The maker's name, the folder between the user application-data folder and the
        product's. */
    static juce::String getCompanyName() { return ProductInfo::companyName; }

    /** [any thread] The per-user application-data folder; created when missing (a folder that
        cannot be created is still returned). Touches the file system. */
    static juce::File getAppDataDirectory();

    /** [any thread] "AudioFiles" inside the application-data folder, created when missing. */
    static juce::File getAudioFilesDirectory();

    /** [any thread] "User Presets" inside the application-data folder (not created here). */
    static juce::File getUserPresetDirectory();

    /** [any thread] The link file of the application-data folder, which names the sample
        folder. */
    static juce::File getSampleLinkFile();

    /** [any thread] The sample folder the link file names, created when it is not a directory;
        an empty path without a link file or when the link is unusable (see readLinkFile; a text
        that is no absolute path is unusable too, so nothing is ever created relative to the
        host's working folder). Reads the link file. */
    static juce::File getSampleFolderFromLinkFile();

    /** [any thread] Creates the folder when it is no directory, then writes its full path into
        the sample link file (8-bit text, no header bytes, no line end). False, with the old link
        kept, when the folder can't be made or the link could not be written. */
    static bool setSampleFolder (const juce::File& folder);

    /** 0 the audio-files folder, 4 "User Presets", 5 the sample folder, any other type an empty
        path. [any thread] The sample folder is read from the link file once and kept until a
        new folder is set (every sample of a map asks for it). */
    juce::File getFolderOfType (FolderType type) const override;

    /** The application-data folder. */
    juce::File getBaseFolder() const override { return getAppDataDirectory(); }

    /** All twelve types in ascending order. */
    juce::Array<FolderType> getFolderTypesToResolve() const override;

    /** True unless the sample check found something missing. [any thread] wait-free */
    bool areSamplesLoadedCorrectly() const noexcept { return samplesAvailable.load(); }

    /** Marks the samples as available without checking. [any thread] wait-free */
    void setAllSampleReferencesCorrect() noexcept { samplesAvailable.store (true); }

    /** [any thread] wait-free */
    void setSamplesAvailable (bool available) noexcept { samplesAvailable.store (available); }

    /** The sample check: every sample map of the sample-map pool against the sample folder. The
        first missing sample posts overlay message 10 and clears the samples-available flag.
        Returns whether everything was found. [message thread] reads the file system */
    bool checkAllSampleMaps();

    /** The sample check itself: loads every embedded sample map and checks its samples against
        the sample folder (monolith maps: one file per microphone position, "<id>.chN"; other
        maps: every sample's file). Every map must pass. Returns the first missing file (or
        "Sample Root folder does not exist"), empty when everything was found; sets the
        samples-available flag and, when something is missing, posts overlay message 10.
        [message thread] reads the file system; may show a message window. */
    juce::String verifySampleFiles();

    /** With the samples available: resumes audio processing and starts the preloads held back
        during the restore; otherwise suspends audio processing. [message thread] */
    void checkSampleAvailability();

private:
    std::atomic<bool> samplesAvailable { true };

    juce::CriticalSection sampleFolderLock;
    mutable juce::File sampleFolder;
    mutable int sampleFolderGeneration = -1;

    JUCE_DECLARE_NON_COPYABLE (FrontendHandler)
};

} // namespace tovel
