#pragma once

#include <juce_core/juce_core.h>

namespace velmora::test
{

/** Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for its lifetime, so nothing a
    test runs touches the real user folders; restores the previous values and deletes the folder
    afterwards. The test main() installs one for the whole process as well. */
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome();
    ~ScopedTemporaryHome();

    ScopedTemporaryHome (const ScopedTemporaryHome&) = delete;
    ScopedTemporaryHome& operator= (const ScopedTemporaryHome&) = delete;

    const juce::File& getHome() const noexcept { return home; }

    /** $XDG_CONFIG_HOME, where JUCE's userApplicationDataDirectory points. */
    juce::File getConfigFolder() const { return home.getChildFile (".config"); }

private:
    juce::File home;
    juce::String previousHome, previousConfig;
    bool hadHome = false, hadConfig = false;
};

/** A fresh empty folder under the system temp folder, deleted when the object goes. */
class ScopedTemporaryFolder
{
public:
    explicit ScopedTemporaryFolder (const juce::String& prefix = "velmora-test");
    ~ScopedTemporaryFolder();

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getChildFile (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

} // namespace velmora::test
