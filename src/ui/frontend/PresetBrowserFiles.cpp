/*
 * Stores what the browser knows about presets and moves whole sets of them between folders, files
 * and the clipboard. Favourites live in a JSON object that is loaded from the root folder, changed
 * in memory under a key made from each preset's path, and written only by an explicit save. A
 * collection is a value tree with one child per preset, each carrying its path relative to the
 * root; export builds it and import turns it back into files. The same tree can travel as a
 * compressed file or as marked text, and reading either form gives an invalid tree when the input
 * is refused.
 */
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/UserInteraction.h"
#include "tools/FileTools.h"
#include "tools/SafeJson.h"
#include "tools/SafeXml.h"
#include "tools/ValueTreeBase64.h"
#include "ui/frontend/PresetBrowser.h"

namespace tovel
{

namespace
{
// These names are part of the stored data: changing one makes existing databases or collections
// unreadable to the matching code.
const juce::Identifier favoriteId ("Favorite");
const juce::Identifier filePathId ("FilePath");
const juce::String collectionStart ("[START_PRESETS]"), collectionEnd ("[END_PRESETS]");

juce::Array<juce::File> collectPresetFiles (const juce::File& folder)
{
    juce::Array<juce::File> list;
    // A link back into the folder would be walked without end (linked banks elsewhere are fine).
    folder.findChildFiles (list, juce::File::findFiles, true, "*.preset", juce::File::FollowSymlinks::noCycles);
    list.removeIf ([] (const juce::File& f) { return PresetFileHelpers::isHiddenPresetFile (f); });
    return list;
}
} // namespace

juce::Identifier PresetBrowser::getDatabaseKeyForFile (const juce::File& f)
{
    if (f.getFileExtension() != ".preset")
        return {};

    // The key covers the last three path levels. For /P/Bank/Cat/My Pad.preset the base is /P, the
    // relative path "Bank/Cat/My Pad.preset", and the key "Bank_Cat_MyPad". Stored favourites are
    // found only by this exact mapping, so changing a step loses them.
    const auto base = f.getParentDirectory().getParentDirectory().getParentDirectory();
    auto r = f.getRelativePathFrom (base).replaceCharacter ('\\', '/');
    r = r.upToFirstOccurrenceOf (".preset", false, false);
    // Replaces character by character, so both strings must keep the same length.
    r = r.replaceCharacters ("/\\'", "___");
    r = r.removeCharacters (" \t!+&");

    // An empty identifier is refused by the toolkit.
    if (r.isEmpty())
        return {};

    return juce::Identifier (r);
}

bool PresetBrowser::isFavorite (const juce::var& database, const juce::File& f)
{
    // A file that is gone from the disk is never a favourite, even if its entry is still in the
    // database.
    if (! f.existsAsFile() || f.getFileExtension() != ".preset" || ! database.isObject())
        return false;

    const auto key = getDatabaseKeyForFile (f);

    if (key.isNull())
        return false;

    // A missing entry reads as false, and looking it up does not create one.
    const auto entry = database.getProperty (key, {});
    return entry.isObject() && (bool) entry.getProperty (favoriteId, false);
}

void PresetBrowser::setFavorite (const juce::var& database, const juce::File& f, bool shouldBeFavorite)
{
    // The var refers to a shared object, so this changes it for all holders despite the const
    // reference. Nothing reaches the disk until savePresetDatabase runs.
    auto* db = database.getDynamicObject();
    const auto key = getDatabaseKeyForFile (f);

    if (db == nullptr || key.isNull())
        return;

    if (auto* entry = db->getProperty (key).getDynamicObject())
    {
        // Changing the existing entry keeps any other properties it has.
        entry->setProperty (favoriteId, shouldBeFavorite);
        return;
    }

    auto* entry = new juce::DynamicObject();
    entry->setProperty (favoriteId, shouldBeFavorite);
    db->setProperty (key, juce::var (entry));
}

juce::var PresetBrowser::loadPresetDatabase (const juce::File& root)
{
    const auto dbFile = root.getChildFile ("db.json");

    if (dbFile.existsAsFile())
    {
        auto parsed = SafeJson::parse (dbFile.loadFileAsString());

        if (parsed.isObject() && parsed.getDynamicObject() != nullptr)
            return parsed;
    }

    // A missing file, or one whose content is not a JSON object, yields a new empty object, so
    // setFavorite has something to write into.
    return juce::var (new juce::DynamicObject());
}

juce::Result PresetBrowser::savePresetDatabase (const juce::File& root, const juce::var& database)
{
    const auto text = juce::JSON::toString (database, false, 15);
    // The size is in UTF-8 bytes, not characters, because names with accents take more bytes than
    // characters; the terminating zero is not counted.
    return PresetFileHelpers::writeDataReplacing (text.toRawUTF8(), text.getNumBytesAsUTF8(), root.getChildFile ("db.json"));
}

juce::StringArray PresetBrowser::getTagsFromPresetFile (const juce::File& presetFile)
{
    // A missing file looks the same to the caller as a preset without tags.
    if (! presetFile.existsAsFile())
        return {};

    return PresetFileHelpers::getTagsFromPresetFile (presetFile);
}

juce::String PresetBrowser::getNoteFromPresetFile (const juce::File& presetFile)
{
    if (! presetFile.existsAsFile())
        return {};

    return PresetFileHelpers::getNoteFromXml (presetFile);
}

bool PresetBrowser::writeTagsToPresetFile (const juce::File& presetFile, const juce::StringArray& tags)
{
    // The existence check comes first, so a missing preset returns false and the write is not
    // attempted.
    return presetFile.existsAsFile() && PresetFileHelpers::writeTagsToPresetFile (presetFile, tags);
}

bool PresetBrowser::writeNoteToPresetFile (const juce::File& presetFile, const juce::String& note)
{
    return presetFile.existsAsFile() && PresetFileHelpers::writeNoteToPresetFile (presetFile, note);
}

void PresetBrowser::removeUnavailableFiles (MainController* mc, juce::Array<juce::File>& list)
{
    // Filters the list in place. Without a controller only the hidden files can be recognised and
    // removed.
    if (mc != nullptr)
        PresetFileHelpers::stripHiddenAndUnavailablePresets (*mc, list);
    else
        list.removeIf ([] (const juce::File& f) { return PresetFileHelpers::isHiddenPresetFile (f); });
}

//==============================================================================
juce::ValueTree PresetBrowser::exportPresetCollection (const juce::File& root, const juce::File& category)
{
    // Anything that is not an existing folder, such as an empty file, means the whole root is
    // exported.
    const bool inCategory = category.isDirectory();
    const auto question = inCategory ? "Export all presets from the Category " + category.getRelativePathFrom (root) + "?"
                                     : juce::String ("Export All Presets?");

    if (! showOkCancelWindow ("Export Presets", question, UserInteraction::Question))
        return {};

    juce::ValueTree collection ("PresetCollection");

    for (const auto& f : collectPresetFiles (inCategory ? category : root))
    {
        auto parsed = SafeXml::parse (f);

        // One preset that cannot be parsed ends the export with an invalid tree, so a collection
        // is never returned with presets missing because of a parse error.
        if (parsed.xml == nullptr)
        {
            UserInteraction::getCurrent().showMessageWindow ("Error", "The preset " + f.getFullPathName() + " could not be found",
                                                             UserInteraction::Info);
            return {};
        }

        // The path is relative to the root even when a single category is exported:
        // /P/Bank/Cat/A.preset becomes "Bank/Cat/A.preset". Forward slashes let it be read on
        // every platform.
        parsed.xml->setAttribute (filePathId, f.getRelativePathFrom (root).replaceCharacter ('\\', '/'));
        collection.appendChild (juce::ValueTree::fromXml (*parsed.xml), nullptr);
    }

    return collection;
}

void PresetBrowser::importPresetCollection (const juce::File& root, const juce::File& category, const juce::ValueTree& collection)
{
    const bool inCategory = category.isDirectory();
    const auto question = inCategory
                              ? "Import all presets from the collection into " + category.getRelativePathFrom (root) + "?"
                              : juce::String ("Import All Presets from the collection?");

    // Cancelling here stops the import, whereas cancelling the next question continues it and
    // keeps existing files.
    if (! showOkCancelWindow ("Import Presets", question, UserInteraction::Question) || ! collection.isValid())
        return;

    const bool replace = showOkCancelWindow ("Replace existing presets",
                                             "Do you want to replace existing presets? Press Cancel to keep the old ones.",
                                             UserInteraction::Question);
    // Each child ends up in exactly one of the two counts, whether it is refused, kept back, fails
    // to write or succeeds.
    int imported = 0, skipped = 0;

    for (const auto& child : collection)
    {
        const auto path = child.getProperty (filePathId).toString();
        auto xml = child.createXml();

        // The path comes from a shared file or the clipboard: it must not climb out of the
        // folder it is written into, and only preset files are written.
        juce::File target;
        bool allowed = false;

        if (inCategory)
        {
            // Only the last part of the path is used, so presets from several folders land side by
            // side. If two share a name, the second meets the file just written: it replaces it or
            // is skipped, depending on the answer above.
            const auto name = juce::File::createLegalFileName (path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false));
            target = category.getChildFile (name);
            allowed = name.isNotEmpty() && target.getParentDirectory() == category;
        }
        else
        {
            // The result is checked after the path is resolved: "../A.preset" ends up beside the
            // root, is not a child of it and is skipped.
            target = root.getChildFile (path.replaceCharacter ('\\', '/'));
            allowed = path.isNotEmpty() && ! juce::File::isAbsolutePath (path) && target.isAChildOf (root);
        }

        allowed = allowed && xml != nullptr && target.getFileExtension() == ".preset" && ! target.getFileName().startsWithChar ('.');

        if (! allowed || (! replace && target.existsAsFile()))
        {
            ++skipped;
            continue;
        }

        // The path attribute belongs to the collection only and is removed before the preset is
        // written.
        xml->removeAttribute (filePathId);

        if (PresetFileHelpers::writeXmlReplacing (*xml, target).wasOk())
            ++imported;
        else
            ++skipped;
    }

    auto message = juce::String (imported) + " presets were imported from the collection";

    if (skipped > 0)
        message << "\n"
                << skipped << " presets were not updated.";

    UserInteraction::getCurrent().showMessageWindow ("Successful", message, UserInteraction::Info);
}

juce::Result PresetBrowser::writePresetCollectionFile (const juce::ValueTree& collection, const juce::File& target)
{
    juce::MemoryOutputStream compressed;

    {
        // The inner block ends the compressor's life before the buffer is read. Its destructor
        // writes the remaining compressed data, and without that the file would be cut short.
        juce::GZIPCompressorOutputStream zipper (compressed, 9);
        collection.writeToStream (zipper);
    }

    return PresetFileHelpers::writeDataReplacing (compressed.getData(), compressed.getDataSize(), target);
}

juce::ValueTree PresetBrowser::readPresetCollectionFile (const juce::File& file, size_t maxSize)
{
    const auto stream = openRegularFile (file);

    if (stream == nullptr)
        return {};

    // The decompressor does not own the stream, which is declared earlier and therefore outlives
    // it.
    juce::GZIPDecompressorInputStream unzipper (stream.get(), false);
    juce::MemoryOutputStream data; // grows geometrically: appending to a block copies it each time
    char buffer[16384];

    while (! unzipper.isExhausted())
    {
        const auto n = unzipper.read (buffer, (int) sizeof (buffer));

        // Stops on damaged or truncated data, which might never report the end; what was unpacked
        // so far goes to the tree reader.
        if (n <= 0)
            break;

        // A small file can unpack to gigabytes: past any real collection it is refused.
        if (data.getDataSize() + (size_t) n > maxSize)
            return {};

        // Reached only if the block still fits, so the buffer never exceeds the limit. With a
        // limit of 20000, a first block of 16384 is kept and a second full one would make 32768,
        // so the file is refused.
        data.write (buffer, (size_t) n);
    }

    return ValueTreeBase64::readBinaryTree (data.getData(), data.getDataSize());
}

juce::String PresetBrowser::createClipboardText (const juce::ValueTree& collection)
{
    // The flag given to encode has to match the one readClipboardText gives to decode.
    return collectionStart + ValueTreeBase64::encode (collection, true) + collectionEnd;
}

juce::ValueTree PresetBrowser::readClipboardText (const juce::String& text)
{
    // Both markers must sit at the very ends: even a line break before the first one makes the
    // text unreadable here.
    if (! text.startsWith (collectionStart) || ! text.endsWith (collectionEnd))
        return {};

    // The markers are 15 and 13 characters long, so a text of 128 characters has its body from 15
    // up to 115, which is 100 characters.
    const auto body = text.substring (collectionStart.length(), text.length() - collectionEnd.length());
    return ValueTreeBase64::decode (body, true);
}

} // namespace tovel
