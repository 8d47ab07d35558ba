#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

class MainController;

/** The preset browser's file helpers: the notes and tags stored on a preset file's root element
    and the filter of preset lists. Saving and stepping through presets use them too.

    Preset files are outside input: they are read with SafeXml, and an unreadable file has no
    notes or tags. Every rewrite goes through writeXmlReplacing, so a failed write keeps the old
    file. [message thread] unless noted; all read or write the file system. */
struct PresetFileHelpers
{
    /** The root element's "Tags" attribute split at ";" (empty entries dropped); nothing when
        the file does not parse. [any thread] */
    static juce::StringArray getTagsFromPresetFile (const juce::File& presetFile);

    /** The root element's "Notes" attribute; empty when the file does not parse. [any thread] */
    static juce::String getNoteFromXml (const juce::File& presetFile);

    /** Sets the root element's "Notes" attribute and rewrites the file; false (file untouched)
        when it does not parse or cannot be written. */
    static bool writeNoteToPresetFile (const juce::File& presetFile, const juce::String& note);

    /** Sets the root element's "Tags" attribute to the tags joined with ";" and rewrites the
        file; false (file untouched) when it does not parse or cannot be written. */
    static bool writeTagsToPresetFile (const juce::File& presetFile, const juce::StringArray& tags);

    /** True for a file the browser and the preset steps skip: hidden, a name starting with "."
        or an extension other than ".preset". Directories are never skipped. [any thread] */
    static bool isHiddenPresetFile (const juce::File& f);

    /** Removes the skipped files (isHiddenPresetFile) and, while expansions are enabled, the
        presets whose "RequiredExpansions" names an expansion that is not loaded. */
    static void stripHiddenAndUnavailablePresets (MainController& mc, juce::Array<juce::File>& list);

    /** Every preset file below the folder (recursive, directories too), skipped ones removed,
        sorted by full path; a link back to a folder already walked is not followed. [any thread] */
    static juce::Array<juce::File> findPresetFiles (const juce::File& folder, bool recursive);

    /** Writes the element as a UTF-8 XML document with header and CR LF line ends into a
        temporary file beside the target, then moves it over the target in one step. On any
        failure the old target stays as it was and the result says why. [any thread] */
    static juce::Result writeXmlReplacing (const juce::XmlElement& xml, const juce::File& target);

    /** Writes the bytes the same way: a temporary file beside the target, its size checked,
        then moved over the target in one step. [any thread] */
    static juce::Result writeDataReplacing (const void* data, size_t numBytes, const juce::File& target);
};

} // namespace tovel
