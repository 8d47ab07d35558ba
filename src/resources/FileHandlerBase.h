#pragma once

#include "core/processors/ControlledObject.h"

#include <memory>
#include <optional>
#include <vector>

namespace tovel
{

class PoolCollection;

/** Where the resources of each kind live: the base of the plug-in's handler (FrontendHandler)
    and of every expansion's (Expansion). It defines the resource folder types with their folder
    names and wildcards, keeps a table of resolved folders (a folder may be redirected by a link
    file), and owns the pool collection of the loaded resources.

    A link file is a text file named "LinkLinux" ("LinkWindows" in the Windows build) inside a
    folder; its whole content is the full path of the folder that replaces it, without a line end.

    Threads: the folder getters are plain file-system queries, [any thread]. resolveFolders and
    writeLinkFile may ask the user and so run on the [message thread].
*/
class FileHandlerBase : public ControlledObject
{
public:
    /** The resource folder types; the numbers are stored and compared, so they never change. */
    enum FolderType : int
    {
        AudioFiles = 0,
        Images,
        SampleMaps,
        MidiFiles,
        UserPresets,
        Samples,
        Scripts,
        Binaries,
        Presets,
        XmlPresetBackups,
        AdditionalSourceCode,
        Documentation,
        numFolderTypes
    };

    /** One row of the resolved-folder table. */
    struct FolderEntry
    {
        FolderType type;
        bool isReference;  // the folder's link file exists
        juce::File folder; // empty when no folder was found
    };

    /** Builds the pool collection (one pool per pooled type). [message thread] */
    explicit FileHandlerBase (MainController* mc);
    ~FileHandlerBase() override;

    /** The folder of a type. [any thread] */
    virtual juce::File getFolderOfType (FolderType type) const = 0;

    /** The folder below which the handler's folders lie. [any thread] */
    virtual juce::File getBaseFolder() const = 0;

    /** The types that resolveFolders examines, in order. */
    virtual juce::Array<FolderType> getFolderTypesToResolve() const = 0;

    /** The type's file wildcard ("*.*" for unknown types); patterns are separated by ";". */
    static juce::String getFileWildcard (FolderType type);

    /** The type's folder name with a trailing "/" (empty for unknown types). */
    static juce::String getFolderName (FolderType type);

    /** The folder's link file, "LinkLinux" ("LinkWindows" on Windows). */
    static juce::File getLinkFile (const juce::File& folder);

    /** The text of a link file without a trailing line end. Fails with a text when the link is
        not a readable file or cannot hold one path (empty, several lines, control characters,
        larger than a path can be); the target is then unchanged. [any thread] reads the file */
    static juce::Result readLinkFile (const juce::File& linkFile, juce::String& target);

    /** Writes folder's link file so that it names target (UTF-8 without byte-order mark, so any
        path survives). An existing link is deleted when the target is no folder, and replaced
        only after the user agrees ("Already there"). A write that fails keeps the old link (or
        none, as before) and is not reported. [message thread] may ask the user. */
    static void createLinkFile (const juce::File& folder, const juce::File& target);

    /** createLinkFile under the sample-folder check's name. */
    static void writeLinkFile (const juce::File& folder, const juce::File& target) { createLinkFile (folder, target); }

    /** Every file below the type's folder, searched recursively, whose name matches the type's
        wildcard. [non-audio thread] walks the file system */
    juce::Array<juce::File> getFilesOfType (FolderType type) const;

    /** Rebuilds the resolved-folder table from getFolderTypesToResolve: a link file with an
        existing absolute path redirects the folder; a link to a missing folder asks the user for
        a new one; "{GLOBAL_SAMPLE_FOLDER}" means the plug-in's sample folder; otherwise the real
        folder (or its symbolic link's target) is used, or an empty path. [message thread] */
    void resolveFolders();

    /** The resolved-folder table (filled by resolveFolders). */
    const std::vector<FolderEntry>& getSubDirectories() const noexcept { return subDirectories; }

    PoolCollection* getPoolCollection() const noexcept { return pool.get(); }

private:
    /** The folder a link's text names, or nothing when the text is no usable link. */
    std::optional<juce::File> resolveLinkedFolder (const juce::String& linkText) const;

    std::unique_ptr<PoolCollection> pool;
    std::vector<FolderEntry> subDirectories;

    JUCE_DECLARE_NON_COPYABLE (FileHandlerBase)
};

/** True for a text that names an absolute path: one that starts with "/" or "~", or a drive
    path ("C:\..."); false for wildcard references (starting with "{"), relative and empty
    texts. [any thread] */
bool isAbsolutePathReference (const juce::String& text);

/** [message thread] A modal message window with one "OK" button (UserInteraction), returning when
    it closes. */
void showMessageWindow (const juce::String& title, const juce::String& message, int iconKind);

} // namespace tovel
