#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tovel
{

class MainController;

// Least form until the project file handler is built: the samples-available state and the
// per-user folders.
/** The plug-in's file handler: where its folders are and whether the installed samples are
    complete. */
class FrontendHandler
{
public:
    explicit FrontendHandler (MainController* mc) : mc (mc) {}
    virtual ~FrontendHandler() = default;

    /** True unless the sample check found something missing. */
    bool areSamplesLoadedCorrectly() const noexcept { return samplesAvailable.load(); }

    /** Marks the samples as available without checking. */
    void setAllSampleReferencesCorrect() noexcept { samplesAvailable.store (true); }

    void setSamplesAvailable (bool available) noexcept { samplesAvailable.store (available); }

    MainController* getMainController() const noexcept { return mc; }

    /** [any thread] The per-user application-data folder: the toolkit's user application-data
        folder, then "Quarnwell", then "Velmora"; created when missing (a folder that cannot be
        created is still returned). Touches the file system. */
    static juce::File getAppDataDirectory();

    /** [any thread] "User Presets" inside the application-data folder (not created here). */
    static juce::File getUserPresetDirectory();

private:
    MainController* mc;
    std::atomic<bool> samplesAvailable { true };

    JUCE_DECLARE_NON_COPYABLE (FrontendHandler)
};

} // namespace tovel
