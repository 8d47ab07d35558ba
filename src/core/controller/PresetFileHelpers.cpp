/*
 * Reads and rewrites single attributes on the root element of preset files, and filters lists of
 * such files. Readers parse the file anew on every call, so nothing is cached here. A rewrite
 * parses the whole file, changes one attribute and passes the document through writeXmlReplacing
 * to writeDataReplacing, which fills a temporary file and swaps it in. Both list functions rely on
 * isHiddenPresetFile to decide what to drop.
 */
#include "core/controller/PresetFileHelpers.h"

#include "core/controller/EngineServices.h"
#include "core/controller/MainController.h"
#include "tools/FileTools.h"
#include "tools/SafeXml.h"

namespace tovel
{

namespace
{
std::unique_ptr<juce::XmlElement> parsePreset (const juce::File& f)
{
    auto parsed = SafeXml::parse (f);
    return std::move (parsed.xml);
}

bool rewriteRootAttribute (const juce::File& presetFile, const juce::Identifier& attribute, const juce::String& value)
{
    auto xml = parsePreset (presetFile);

    // Leaves before anything is written, so a file that cannot be parsed is never replaced.
    if (xml == nullptr)
        return false;

    xml->setAttribute (attribute, value);
    return PresetFileHelpers::writeXmlReplacing (*xml, presetFile).wasOk();
}
} // namespace

juce::StringArray PresetFileHelpers::getTagsFromPresetFile (const juce::File& presetFile)
{
    juce::StringArray tags;

    if (auto xml = parsePreset (presetFile))
    {
        // "Pad;;Warm" gives the two tags Pad and Warm.
        tags.addTokens (xml->getStringAttribute ("Tags"), ";", {});
        tags.removeEmptyStrings();
    }

    return tags;
}

juce::String PresetFileHelpers::getNoteFromXml (const juce::File& presetFile)
{
    if (auto xml = parsePreset (presetFile))
        return xml->getStringAttribute ("Notes");

    return {};
}

bool PresetFileHelpers::writeNoteToPresetFile (const juce::File& presetFile, const juce::String& note)
{
    return rewriteRootAttribute (presetFile, "Notes", note);
}

bool PresetFileHelpers::writeTagsToPresetFile (const juce::File& presetFile, const juce::StringArray& tags)
{
    return rewriteRootAttribute (presetFile, "Tags", tags.joinIntoString (";"));
}

bool PresetFileHelpers::isHiddenPresetFile (const juce::File& f)
{
    if (f.isDirectory())
        return false;

    // The extension test is case-sensitive, so "Lead.PRESET" counts as hidden.
    return f.isHidden() || f.getFileName().startsWithChar ('.') || f.getFileExtension() != ".preset";
}

void PresetFileHelpers::stripHiddenAndUnavailablePresets (MainController& mc, juce::Array<juce::File>& list)
{
    auto* expansions = mc.getExpansionService();
    // Without a service, or with expansions off, no preset is opened and only the hidden-file test
    // applies.
    const bool checkExpansions = expansions != nullptr && expansions->areExpansionsEnabled();

    // Runs from the end, so removing an entry does not shift those still to be visited.
    for (int i = list.size(); --i >= 0;)
    {
        const auto& f = list.getReference (i);
        bool remove = isHiddenPresetFile (f);

        if (! remove && checkExpansions && ! f.isDirectory())
        {
            // A preset that does not parse states no requirements and stays in the list.
            if (auto xml = parsePreset (f))
            {
                juce::StringArray required;
                required.addTokens (xml->getStringAttribute ("RequiredExpansions"), ";", {});
                required.removeEmptyStrings();

                // One missing expansion is enough: with "A;B" required and only A loaded, remove
                // turns true at B and stays true.
                for (const auto& name : required)
                    remove = remove || ! expansions->isExpansionLoaded (name);
            }
        }

        if (remove)
            list.remove (i);
    }
}

juce::Array<juce::File> PresetFileHelpers::findPresetFiles (const juce::File& folder, bool recursive)
{
    juce::Array<juce::File> list;
    // A link back into the folder would be walked without end (linked banks elsewhere are fine).
    folder.findChildFiles (list, juce::File::findFiles, recursive, "*.preset", juce::File::FollowSymlinks::noCycles);

    // The wildcard still lets through hidden files and dot names such as ".x.preset".
    list.removeIf ([] (const juce::File& f) { return isHiddenPresetFile (f); });
    std::sort (list.begin(), list.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return list;
}

juce::Result PresetFileHelpers::writeXmlReplacing (const juce::XmlElement& xml, const juce::File& target)
{
    // The document is built in memory first, so its exact byte count is known for the later size
    // check.
    juce::MemoryOutputStream text;
    juce::XmlElement::TextFormat format;
    format.newLineChars = "\r\n";
    xml.writeTo (text, format);

    return writeDataReplacing (text.getData(), text.getDataSize(), target);
}

juce::Result PresetFileHelpers::writeDataReplacing (const void* data, size_t numBytes, const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory())
        return juce::Result::fail ("Can't create the folder " + target.getParentDirectory().getFullPathName());

    // A hidden temporary file never shows up in a preset list, even when a crash leaves it.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        // The block closes the stream before the size check and the swap; on Windows an open
        // handle can block the replacement.
        juce::FileOutputStream out (temp.getFile());

        // This and the later early returns leave the cleanup to temp, whose destructor deletes the
        // temporary file.
        if (! out.openedOk())
            return juce::Result::fail ("Can't write " + temp.getFile().getFullPathName());

        out.write (data, numBytes);
        out.flush();

        // Read after the flush, because a buffered write may fail only when its bytes go out.
        if (out.getStatus().failed())
            return juce::Result::fail ("Can't write " + target.getFullPathName() + ": " + out.getStatus().getErrorMessage());
    }

    // The stream misses short writes (a full disk, a size limit): the size tells.
    if (temp.getFile().getSize() != (juce::int64) numBytes)
        return juce::Result::fail ("Can't write " + target.getFullPathName() + ": the disk took only part of it");

    if (! replaceFileAtomically (temp.getFile(), target))
        return juce::Result::fail ("Can't replace " + target.getFullPathName());

    return juce::Result::ok();
}

} // namespace tovel
