#pragma once

#include "FileHandlerBase.h"

namespace tovel
{

// Least form until expansions are built: the folders, the info tree with its name, and the
// initialisation that resolves the folders.
/** An add-on content pack: a folder below the plug-in's "Expansions" folder with its own
    resources, described by "expansion_info.xml". Its folders lie below its root folder (link
    files may redirect them). [message thread] */
class Expansion : public FileHandlerBase
{
public:
    Expansion (MainController* mc, const juce::File& rootFolder);
    ~Expansion() override;

    /** The folder of the type from the resolved-folder table, empty when none. */
    juce::File getFolderOfType (FolderType type) const override;

    juce::File getBaseFolder() const override { return root; }

    /** 10, 1, 0, 2, 3, 5, 4. */
    juce::Array<FolderType> getFolderTypesToResolve() const override;

    /** Creates the resource folders, resolves them and reads the info file ("Name" defaults to
        the folder's name). [message thread] may ask the user about missing link targets */
    juce::Result initialise();

    /** A property of the info tree as text; empty before initialise. */
    juce::String getProperty (const juce::Identifier& id) const;

    /** The expansion's "Name". */
    juce::String getName() const { return getProperty ("Name"); }

    /** "{EXP::" + name + "}". */
    juce::String getWildcard() const { return "{EXP::" + getName() + "}"; }

    const juce::File& getRootFolder() const noexcept { return root; }

private:
    const juce::File root;
    juce::ValueTree info;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Expansion)
    JUCE_DECLARE_NON_COPYABLE (Expansion)
};

} // namespace tovel
