/*
 * Gives tests private folders under /tmp and removes them when the owning object goes. The home
 * guard saves both variables, points them at its new folder, and puts the old values back before
 * deleting that folder. Guards may nest if they end in reverse order, since each one restores what
 * it found.
 */
#include "TemporaryHome.h"

#include <cstdlib>

namespace velmora::test
{

namespace
{
juce::File makeUniqueFolder (const juce::String& prefix)
{
    auto base = juce::File ("/tmp");
    auto folder = base.getNonexistentChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);
    folder.createDirectory();
    return folder;
}

// A variable that is set but empty still returns true, which keeps it distinct from an unset one.
bool readVariable (const char* name, juce::String& value)
{
    if (const char* v = std::getenv (name))
    {
        value = v;
        return true;
    }

    return false;
}

// With had false the variable is removed, not left as an empty string.
void restoreVariable (const char* name, bool had, const juce::String& value)
{
    if (had)
        setenv (name, value.toRawUTF8(), 1);
    else
        unsetenv (name);
}
} // namespace

ScopedTemporaryHome::ScopedTemporaryHome()
{
    hadHome = readVariable ("HOME", previousHome);
    hadConfig = readVariable ("XDG_CONFIG_HOME", previousConfig);

    home = makeUniqueFolder ("velmora-home");
    getConfigFolder().createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", getConfigFolder().getFullPathName().toRawUTF8(), 1);
}

ScopedTemporaryHome::~ScopedTemporaryHome()
{
    restoreVariable ("HOME", hadHome, previousHome);
    restoreVariable ("XDG_CONFIG_HOME", hadConfig, previousConfig);
    home.deleteRecursively();
}

ScopedTemporaryFolder::ScopedTemporaryFolder (const juce::String& prefix) : folder (makeUniqueFolder (prefix)) {}

ScopedTemporaryFolder::~ScopedTemporaryFolder()
{
    folder.deleteRecursively();
}

} // namespace velmora::test
