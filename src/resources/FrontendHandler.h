#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tovel
{

class MainController;

// Least form until the project file handler is built: the samples-available state.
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

private:
    MainController* mc;
    std::atomic<bool> samplesAvailable { true };

    JUCE_DECLARE_NON_COPYABLE (FrontendHandler)
};

} // namespace tovel
