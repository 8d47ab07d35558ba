#pragma once

#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/ScriptingApiContent.h"

namespace tovel
{

namespace ScriptingObjects
{

/** The script object "File": one path, fixed at construction; operations that name another
    file give a new object. It reads and writes text, JSON and Blowfish-encrypted JSON.

    Every write goes to a hidden temporary file beside the target (UTF-8, no byte-order mark,
    line feeds as CR LF), whose size is checked before it replaces the target in one step: a
    failed write keeps the old content.

    The encrypted form only obscures: Blowfish in ECB mode without any integrity check, so a
    changed file is noticed only when it no longer parses. Keys are never logged.

    Threads: [scripting thread], blocking file input and output; show() reveals on the message
    thread. No method raises a script error.
*/
class ScriptFile : public ConstScriptingObject
{
public:
    enum Format
    {
        FullPath = 0,
        NoExtension,
        Extension,
        Filename
    };

    /** Blowfish takes at most this many key bytes; the rest of a longer key is dropped. */
    static constexpr int maxKeyBytes = 72;

    ScriptFile (Processor* p, const juce::File& f);

    juce::Identifier getObjectName() const override { return "File"; }
    juce::String getValueText() const override { return file.getFullPathName(); }

    /** Reveals the file through the user interaction. */
    void onDoubleClick (const juce::MouseEvent& e, juce::Component* componentToNotify) override;

    const juce::File& getFile() const noexcept { return file; }

    /** The File object's file, or null for any other value. */
    static const juce::File* getFileOf (const juce::var& v);

    juce::var getParentDirectory() const;
    juce::var getChildFile (const juce::String& relativePath) const;

    /** The path in one of the formats; empty text for any other number. */
    juce::String toString (int format) const;

    bool isFile() const { return file.existsAsFile(); }
    bool isDirectory() const { return file.isDirectory(); }

    /** A folder with everything in it, or a file; false when nothing is there. */
    bool deleteFileOrDirectory() const;

    bool writeString (const juce::String& text) const;

    /** False and nothing written for a value without JSON text: one that holds itself, or an
        object or array that holds script objects or functions. */
    bool writeObject (const juce::var& value) const;

    /** False and nothing written for an empty key (the cipher needs at least one key byte) or
        a value without JSON text (as for writeObject). */
    bool writeEncryptedObject (const juce::var& value, const juce::String& key) const;

    /** The file as text; empty when it cannot be read. */
    juce::String loadAsString() const;

    /** The text parsed as JSON; void when it does not parse. */
    juce::var loadAsObject() const;

    /** Void for a wrong key, an empty key, or a file that is no encrypted object. */
    juce::var loadEncryptedObject (const juce::String& key) const;

    /** Posts the reveal to the message thread; a path where nothing exists is not shown. */
    void show() const;

    /** The encrypted object file's text of the value (empty for an empty key or a value without
        JSON text) and back (void when it fails). [any thread] */
    static juce::String encryptObject (const juce::var& value, const juce::String& key);
    static juce::var decryptObject (const juce::String& text, const juce::String& key);

    /** Writes the text as the File methods do: CR LF line ends, a hidden temporary file, the old
        content kept on failure. [any thread] */
    static bool replaceFileWithText (const juce::File& target, const juce::String& text);

private:
    const juce::File file;
};

} // namespace ScriptingObjects

/** The script object "FileSystem": the well-known folders, file search and the system's file
    dialogs. Its constants are the location types of getFolder and browse. [scripting thread]
    browse opens its dialog on the message thread and calls back on the scripting thread. */
class ScriptingApi::FileSystem : public ApiClass,
                                 public ScriptingObject
{
public:
    enum SpecialLocations
    {
        AudioFiles = 0,
        Expansions,
        Samples,
        UserPresets,
        AppData,
        UserHome,
        Documents,
        Desktop,
        Downloads,
        numSpecialLocations
    };

    explicit FileSystem (Processor* p);

    juce::Identifier getObjectName() const override { return "FileSystem"; }

    /** The folder of the location type, or an empty path for another number. Creates nothing
        but what the handlers create anyway (the application data folders). */
    juce::File getFile (int locationType) const;

    /** A File for the folder when it exists; void otherwise. */
    juce::var getFolder (const juce::var& locationType) const;

    /** Files and folders below the directory that match the wildcard; [] for anything but a File
        of an existing directory. Links back up the tree are not followed. */
    juce::var findFiles (const juce::var& directory, const juce::String& wildcard, bool recursive) const;

    /** Posts the dialog; returns at once. A confirmed choice calls the callback with a File on
        the scripting thread; Cancel calls nothing. */
    void browse (const juce::var& startFolder, bool forSaving, const juce::String& wildcard, const juce::var& callback) const;
};

} // namespace tovel
