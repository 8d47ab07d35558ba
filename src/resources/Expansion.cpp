/*
 * Turns a folder into a content pack: initialise creates and resolves the resource folders, fills
 * the pools, reads the info file into Data and writes it back. Data is null until initialise has
 * built it and again after a failed start, so getProperty and saveExpansionInfoFile check for that
 * first. The constructor only prepares the source-code pool and the audio formats; initialise must
 * run before any property has a value.
 */
#include "Expansion.h"

#include "ExpansionHandler.h"
#include "FrontendHandler.h"
#include "PoolCollection.h"
#include "codec/TovelLosslessAudioFormat.h"
#include "core/controller/MainController.h"
#include "core/diagnostics/InputReport.h"
#include "tools/FileTools.h"
#include "tools/SafeXml.h"

namespace tovel
{

namespace
{
// juce::File::replaceWithText moves a cut file over the target when a write fails (a full
// disk): the info file is replaced only by one written whole.
bool writeExpansionInfoWhole (const juce::File& target, const juce::String& text)
{
    // The temporary file lies beside the target, so the final move stays on one volume. Its
    // destructor deletes whatever is left after a failed write.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const auto bytes = text.toUTF8();
    // sizeInBytes counts the terminating null, which must not reach the file: for the text "abc"
    // it returns 4, and 3 bytes are written.
    const auto numBytes = bytes.sizeInBytes() - 1;

    {
        // The stream lives in its own block so that the file is closed before the move; Windows
        // can refuse to move a file that is still open.
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk() || ! out.write (bytes.getAddress(), numBytes))
            return false;

        out.flush();

        // A short flush of the buffer is not recorded in the stream's status.
        if (out.getStatus().failed() || temp.getFile().getSize() != (juce::int64) numBytes)
            return false;
    }

    return replaceFileAtomically (temp.getFile(), target);
}
} // namespace

Expansion::Data::Data (const juce::File& rootFolder, juce::ValueTree infoTree) : tree (std::move (infoTree))
{
    // Only a missing property gets its default, so a value that is present but empty stays empty.
    // The defaults go into the tree itself, and a later save therefore writes them out.
    const auto setDefault = [this] (const juce::Identifier& id, const juce::String& value) {
        if (! tree.hasProperty (id))
            tree.setProperty (id, value, nullptr);

        return tree.getProperty (id).toString();
    };

    name = setDefault ("Name", rootFolder.getFileNameWithoutExtension());
    version = setDefault ("Version", "1.0.0");
    projectName = setDefault ("ProjectName", FrontendHandler::getProductName());
    tags = setDefault ("Tags", {});
}

Expansion::Expansion (MainController* mc, const juce::File& rootFolder) : FileHandlerBase (mc),
                                                                          root (rootFolder)
{
    // Text files of additional source code are pooled only while expansions are enabled.
    if (mc->getExpansionHandler().isEnabled())
        getPoolCollection()->createAdditionalSourceCodePool();

    // The lossless format claims every stream, so it goes after the basic formats.
    formatManager.registerBasicFormats();
    formatManager.registerFormat (new mulc::TovelLosslessAudioFormat(), false);
}

Expansion::~Expansion()
{
    // The save needs data, so it comes before the reset.
    saveExpansionInfoFile();
    data.reset();
    masterReference.clear();
}

juce::File Expansion::getExpansionInfoFile (const juce::File& folder, int kind)
{
    static const char* const names[] = { "expansion_info.xml", "info.txi", "info.txp" };
    // A kind outside 0 to 2 is clamped: 7 gives "info.txp" and -1 gives "expansion_info.xml".
    return folder.getChildFile (names[juce::jlimit (0, 2, kind)]);
}

bool Expansion::isExpansionFolder (const juce::File& folder)
{
    for (int kind = 0; kind < 3; ++kind)
        if (getExpansionInfoFile (folder, kind).existsAsFile())
            return true;

    return false;
}

juce::File Expansion::getFolderOfType (FolderType type) const
{
    for (const auto& entry : getSubDirectories())
        if (entry.type == type)
            return entry.folder;

    return {};
}

juce::Array<FileHandlerBase::FolderType> Expansion::getFolderTypesToResolve() const
{
    return { AdditionalSourceCode, Images, AudioFiles, SampleMaps, MidiFiles, Samples, UserPresets };
}

juce::Result Expansion::initialise()
{
    for (auto type : { Samples, AdditionalSourceCode, AudioFiles, Images, SampleMaps, MidiFiles, UserPresets })
    {
        const auto folder = root.getChildFile (getFolderName (type));

        if (! folder.isDirectory())
            folder.createDirectory();
    }

    // getFolderOfType answers from the table this call fills, so it has to run before anything
    // asks for a resource folder.
    resolveFolders();

    if (auto* pool = getPoolCollection()->getSampleMapPool())
        pool->loadAllFilesFromDirectory();

    if (auto* pool = getPoolCollection()->getMidiFilePool())
        pool->loadAllFilesFromDirectory();

    juce::ValueTree tree ("ExpansionInfo");

    const auto infoFile = getExpansionInfoFile (root, 0);

    if (infoFile.existsAsFile())
    {
        if (auto parsed = SafeXml::parse (infoFile))
            tree = juce::ValueTree::fromXml (*parsed.xml);
        else
            InputReport::report (getMainController(), "The expansion info " + infoFile.getFullPathName() + " can't be read: " + parsed.error, false);
    }

    data = std::make_unique<Data> (root, tree);

    // A folder without an info file becomes an expansion only once its info file is written.
    if (! saveExpansionInfoFile() && ! isExpansionFolder (root))
    {
        // A save also returns false when "info.txi" or "info.txp" is there, which is no failure;
        // isExpansionFolder tells the two cases apart. Here the folder has no info file at all,
        // and dropping data keeps the destructor from writing one later.
        data.reset();
        return juce::Result::fail ("The expansion info " + infoFile.getFullPathName() + " can't be written");
    }

    return juce::Result::ok();
}

PoolHelpers::Reference Expansion::createReferenceForFile (const juce::String& relativePath, FolderType type)
{
    return PoolHelpers::Reference (getMainController(), getFolderOfType (type).getChildFile (relativePath).getFullPathName(), type);
}

juce::String Expansion::getProperty (const juce::Identifier& id) const
{
    return data != nullptr ? data->tree.getProperty (id).toString() : juce::String();
}

bool Expansion::saveExpansionInfoFile()
{
    if (data == nullptr || getExpansionInfoFile (root, 1).existsAsFile() || getExpansionInfoFile (root, 2).existsAsFile() || ! root.isDirectory())
        return false;

    if (auto xml = data->tree.createXml())
        return writeExpansionInfoWhole (getExpansionInfoFile (root, 0), xml->toString());

    return false;
}

} // namespace tovel
