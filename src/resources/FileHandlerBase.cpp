#include "FileHandlerBase.h"

#include "FrontendHandler.h"
#include "PoolCollection.h"
#include "core/controller/UserInteraction.h"
#include "tools/FileTools.h"

#include <cstring>

namespace tovel
{

namespace
{
/** No path is longer; a larger link file is not a link file. */
constexpr juce::int64 maximumLinkFileSize = 4096;

const juce::String audioWildcard ("*.wav;*.aif;*.aiff;*.mulc;*.flac;*.WAV;*.AIF;*.AIFF;*.MULC;*.FLAC");
const juce::String globalSampleFolderWildcard ("{GLOBAL_SAMPLE_FOLDER}");
} // namespace

FileHandlerBase::FileHandlerBase (MainController* mc) : ControlledObject (mc),
                                                        pool (std::make_unique<PoolCollection> (this))
{
}

FileHandlerBase::~FileHandlerBase()
{
    pool.reset();
    subDirectories.clear();
}

juce::String FileHandlerBase::getFileWildcard (FolderType type)
{
    switch (type)
    {
        case AudioFiles:
        case Samples: return audioWildcard;
        case Images: return "*.jpg;*.png;*.PNG;*.JPG";
        case SampleMaps: return "*.xml";
        case MidiFiles: return "*.mid;*.MID";
        case UserPresets: return "*.preset";
        case Scripts: return "*.js";
        case Presets: return "*.tip";
        case XmlPresetBackups: return "*.xml";
        case Binaries:
        case AdditionalSourceCode:
        case Documentation:
        default: return "*.*";
    }
}

juce::String FileHandlerBase::getFolderName (FolderType type)
{
    switch (type)
    {
        case AudioFiles: return "AudioFiles/";
        case Images: return "Images/";
        case SampleMaps: return "SampleMaps/";
        case MidiFiles: return "MidiFiles/";
        case UserPresets: return "UserPresets/";
        case Samples: return "Samples/";
        case Scripts: return "Scripts/";
        case Binaries: return "Binaries/";
        case Presets: return "Presets/";
        case XmlPresetBackups: return "XmlPresetBackups/";
        case AdditionalSourceCode: return "AdditionalSourceCode/";
        case Documentation: return "Documentation/";
        default: return {};
    }
}

juce::File FileHandlerBase::getLinkFile (const juce::File& folder)
{
#if JUCE_WINDOWS
    return folder.getChildFile ("LinkWindows");
#else
    return folder.getChildFile ("LinkLinux");
#endif
}

juce::Result FileHandlerBase::readLinkFile (const juce::File& linkFile, juce::String& target)
{
    const auto fail = [&linkFile] (const juce::String& why) { return juce::Result::fail ("The link file " + linkFile.getFullPathName() + " " + why); };

    if (! isRegularFile (linkFile))
        return fail ("doesn't exist");

    if (linkFile.getSize() > maximumLinkFileSize)
        return fail ("is too large to hold a path");

    const auto stream = openRegularFile (linkFile);

    if (stream == nullptr)
        return fail ("can't be read");

    auto& in = *stream;

    juce::MemoryBlock bytes;

    if (in.readIntoMemoryBlock (bytes) != (size_t) linkFile.getSize())
        return fail ("can't be read");

    const auto* data = static_cast<const char*> (bytes.getData());

    // An empty block has no storage at all.
    if (data != nullptr && std::memchr (data, 0, bytes.getSize()) != nullptr)
        return fail ("holds more than one path");

    // Terminated, so that the UTF-8 reader stops at the end even inside a broken sequence.
    bytes.append ("", 1);

    // Written without a line end; one that a text editor added is not part of the path.
    auto text = juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (bytes.getData()))).trimCharactersAtEnd ("\r\n");

    if (text.isEmpty())
        return fail ("is empty");

    for (auto c : text)
        if (c < 0x20 || c == 0x7f)
            return fail ("holds more than one path");

    target = text;
    return juce::Result::ok();
}

void FileHandlerBase::createLinkFile (const juce::File& folder, const juce::File& target)
{
    const auto link = getLinkFile (folder);

    if (link.existsAsFile())
    {
        if (! target.isDirectory())
        {
            link.deleteFile();
            return;
        }

        if (! showOkCancelWindow ("Already there", "Link redirect file exists. Do you want to replace it?", UserInteraction::Question))
            return;
    }

    const bool hadLink = link.existsAsFile();

    if (! target.isDirectory() || ! link.create().wasOk())
        return;

    // Written beside the link and moved over it only once every byte is on disk: the toolkit's
    // text replacement moves a short file over the link when the disk fills up.
    juce::TemporaryFile temp (link);
    const auto text = target.getFullPathName().toUTF8();
    const auto numBytes = text.sizeInBytes() - 1;
    bool written = false;

    {
        juce::FileOutputStream out (temp.getFile());

        if (out.openedOk())
        {
            written = out.write (text.getAddress(), numBytes);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // A write cut short by a full disk reports no error: the size tells.
    if (written && temp.getFile().getSize() == (juce::int64) numBytes && replaceFileAtomically (temp.getFile(), link))
        return;

    // The empty link made above redirects nothing but would count as an existing one.
    if (! hadLink)
        link.deleteFile();
}

juce::Array<juce::File> FileHandlerBase::getFilesOfType (FolderType type) const
{
    juce::Array<juce::File> files;
    const auto folder = getFolderOfType (type);

    if (folder.isDirectory())
        folder.findChildFiles (files, juce::File::findFiles, true, getFileWildcard (type));

    return files;
}

std::optional<juce::File> FileHandlerBase::resolveLinkedFolder (const juce::String& linkText) const
{
    if (isAbsolutePathReference (linkText))
    {
        const auto linked = juce::File::isAbsolutePath (linkText) ? juce::File (linkText) : juce::File();

        if (linked.exists())
            return linked;

        if (showOkCancelWindow ("Missing Sample Folder", "The sample relocation folder does not exist. Press OK to choose a new location or Cancel to ignore this.", UserInteraction::Warning))
        {
            const auto chosen = UserInteraction::getCurrent().chooseDirectory ("Redirect sample folder to the following location", {}, {});

            if (chosen != juce::File())
            {
                // The new location always redirects the samples, whatever type was resolved.
                writeLinkFile (getBaseFolder().getChildFile (getFolderName (Samples)), chosen);
                return chosen;
            }
        }

        return linked;
    }

    if (linkText.contains (globalSampleFolderWildcard))
        return FrontendHandler::getSampleFolderFromLinkFile();

    return std::nullopt;
}

void FileHandlerBase::resolveFolders()
{
    subDirectories.clear();

    for (auto type : getFolderTypesToResolve())
    {
        const auto folder = getBaseFolder().getChildFile (getFolderName (type));
        const auto link = getLinkFile (folder);

        std::optional<juce::File> result;
        juce::String linkText;

        // A link that cannot be read, or whose text is no path, is ignored like a relative one.
        if (readLinkFile (link, linkText).wasOk())
            result = resolveLinkedFolder (linkText);

        if (! result.has_value())
        {
            if (folder.isDirectory())
                result = folder;
            else if (folder.isSymbolicLink())
                result = folder.getLinkedTarget();
            else
                result = juce::File();
        }

        subDirectories.push_back ({ type, link.existsAsFile(), *result });
    }
}

//==============================================================================
bool isAbsolutePathReference (const juce::String& text)
{
    if (text.isEmpty() || text.startsWithChar ('{'))
        return false;

    return text.substring (1).startsWith (":\\") || text.startsWithChar ('/') || text.startsWithChar ('~');
}

void showMessageWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    UserInteraction::getCurrent().showMessageWindow (title, message, iconKind);
}

} // namespace tovel
