#pragma once

#include "FileHandlerBase.h"
#include "PoolHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tovel
{

/** An add-on content pack: a folder below the plug-in's "Expansions" folder with its own
    resources, described by an info file ("expansion_info.xml", or "info.txi" / "info.txp" for
    packs installed from an archive). Its folders lie below its root folder (link files may
    redirect them). It writes "expansion_info.xml" when initialised and when destroyed, unless
    one of the other info files is there. [message thread] unless noted. */
class Expansion : public FileHandlerBase
{
public:
    /** The info tree ("ExpansionInfo") and its four properties, the defaults written in. */
    class Data
    {
    public:
        Data (const juce::File& rootFolder, juce::ValueTree infoTree);

        juce::ValueTree tree;
        juce::String name, projectName, version, tags;
    };

    Expansion (MainController* mc, const juce::File& rootFolder);
    ~Expansion() override;

    /** The info file of the kind in the folder: 0 "expansion_info.xml", 1 "info.txi",
        2 "info.txp". [any thread] */
    static juce::File getExpansionInfoFile (const juce::File& folder, int kind);

    /** True when any of the three info files exists in the folder. [any thread] */
    static bool isExpansionFolder (const juce::File& folder);

    /** The folder of the type from the resolved-folder table, empty when none. */
    juce::File getFolderOfType (FolderType type) const override;

    juce::File getBaseFolder() const override { return root; }

    /** 10, 1, 0, 2, 3, 5, 4. */
    juce::Array<FolderType> getFolderTypesToResolve() const override;

    /** Creates the resource folders, resolves them, reloads the sample-map and MIDI pools from
        their folders, reads the info file ("Name" defaults to the folder's name) and writes it
        back with the defaults; fails when the folder has no info file and none can be written.
        [message thread] may ask the user about missing link targets */
    virtual juce::Result initialise();

    /** 0: the file-based kind. */
    virtual int getExpansionKind() const { return 0; }

    /** A pool reference to the file at the relative path inside the type's folder. */
    virtual PoolHelpers::Reference createReferenceForFile (const juce::String& relativePath, FolderType type);

    /** A property of the info tree as text; empty before initialise. */
    juce::String getProperty (const juce::Identifier& id) const;

    /** The info tree; an invalid tree before initialise. */
    juce::ValueTree getInfoTree() const { return data != nullptr ? data->tree : juce::ValueTree(); }

    /** The expansion's "Name". */
    juce::String getName() const { return getProperty ("Name"); }

    /** "{EXP::" + name + "}". */
    juce::String getWildcard() const { return "{EXP::" + getName() + "}"; }

    const juce::File& getRootFolder() const noexcept { return root; }

    /** Writes the info tree as "expansion_info.xml" unless "info.txi" or "info.txp" exists or
        the root is no folder; a failed write leaves the old file as it was. True when written. */
    bool saveExpansionInfoFile();

    /** Whether a user preset names this expansion in its "RequiredExpansions". */
    bool isInUse() const noexcept { return inUse != 0; }
    void setInUse (bool shouldBeInUse) noexcept { inUse = shouldBeInUse ? 1 : 0; }

    juce::AudioFormatManager& getAudioFormatManager() noexcept { return formatManager; }

private:
    const juce::File root;
    std::unique_ptr<Data> data;
    int32_t inUse = 0;
    juce::AudioFormatManager formatManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Expansion)
    JUCE_DECLARE_NON_COPYABLE (Expansion)
};

} // namespace tovel
