/*
 * Gives scripts handles to files and well-known folders, and turns script values into files and
 * back. A folder lookup, a search or a file dialog wraps each path in a new ScriptFile, which then
 * reads, writes or deletes. The writing methods share one road: the value becomes text, is
 * encrypted if asked, and goes to replaceFileWithText; the loading methods take the same steps
 * backwards. A failure comes back as false, an empty text or a void value. Dialogs and file
 * manager requests from a script are posted to the message thread with copies of their data, so
 * they don't depend on the script object still existing.
 */
#include "scripting/api/ScriptingApiFileSystem.h"

#include "core/controller/MainController.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/UserInteraction.h"
#include "resources/Expansion.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "scripting/api/WeakCallbackHolder.h"
#include "scripting/engine/ScriptBuiltIns.h"
#include "scripting/engine/ScriptValues.h"
#include "tools/FileTools.h"
#include "tools/SafeJson.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

namespace tovel
{

using ScriptingObjects::ScriptFile;

namespace
{
// The cast is unchecked: it holds because only the methods registered in ScriptFile's own
// constructor use it.
ScriptFile& sfSelf (ApiClass& o) { return static_cast<ScriptFile&> (o); }
ScriptingApi::FileSystem& sfsSelf (ApiClass& o) { return static_cast<ScriptingApi::FileSystem&> (o); }

/** The JSON text of a value, or empty when it has none (a value that holds itself, or nests
    deeper than the printer's recursion can take, or holds script objects or functions, which the
    printer writes as text no parser reads: the file would no longer load). */
juce::String sfJsonText (const juce::var& value, bool allOnOneLine)
{
    // Has to come before the printing, which would recurse without end on a value that contains
    // itself.
    if (refersToItselfOrNestsTooDeep (value))
        return {};

    // Up to 15 decimal places, so that doubles lose little on their way through the text.
    auto text = juce::JSON::toString (value, allOnOneLine, 15);
    juce::var parsed;

    // Reads the text back just to see that it parses; the result is dropped. A plain number or
    // string skips this test.
    if ((value.isObject() || value.isArray()) && SafeJson::parse (text, parsed).failed())
        return {};

    return text;
}

/** The key's UTF-8 bytes, at most what Blowfish reads. */
juce::MemoryBlock sfKeyBytes (const juce::String& key)
{
    // sizeInBytes counts the terminating zero, so 1 is taken off. The cut may fall inside a
    // multi-byte character, which does no harm because the bytes are never turned back into text.
    const auto utf8 = key.toUTF8();
    const auto numBytes = juce::jmin ((size_t) ScriptFile::maxKeyBytes, utf8.sizeInBytes() - 1);
    return juce::MemoryBlock (utf8.getAddress(), numBytes);
}

/** The toolkit's memory-block text ("count.chars"), refusing a count the characters cannot
    hold: the toolkit would make a block of any size the text claims. */
bool sfDecodeBlock (const juce::String& text, juce::MemoryBlock& block)
{
    const auto trimmed = text.trim();
    const int dot = trimmed.indexOfChar ('.');

    // Refuses a missing dot (-1), an empty count (0) and counts of more than ten digits, so the
    // multiplication by 8 below cannot overflow 64 bits.
    if (dot <= 0 || dot > 10 || ! trimmed.substring (0, dot).containsOnly ("0123456789"))
        return false;

    const auto count = trimmed.substring (0, dot).getLargeIntValue();
    const auto numChars = (juce::int64) (trimmed.length() - dot - 1);

    // Each character carries 6 bits. A count of 16 needs 128 bits: 22 characters (132 bits) pass,
    // 21 (126 bits) are refused.
    if (count <= 0 || count * 8 > numChars * 6)
        return false;

    return block.fromBase64Encoding (trimmed);
}
} // namespace

//==============================================================================
ScriptFile::ScriptFile (Processor* p, const juce::File& f) : ConstScriptingObject (p, 4), file (f)
{
    // These four are the formats that toString switches on. The 4 given to the base class matches
    // their number, so change both together.
    addConstant ("FullPath", (int) FullPath);
    addConstant ("NoExtension", (int) NoExtension);
    addConstant ("Extension", (int) Extension);
    addConstant ("Filename", (int) Filename);

    // Arguments arrive as script values and are converted here, so most methods get plain types.
    // The values to be written as objects are passed on unconverted, since their structure is what
    // gets stored.
    addMethod0 ("getParentDirectory", [] (ApiClass& o) { return sfSelf (o).getParentDirectory(); });
    addMethod1 ("getChildFile", [] (ApiClass& o, const juce::var& path) { return sfSelf (o).getChildFile (path.toString()); });
    addMethod1 ("toString", [] (ApiClass& o, const juce::var& format) { return juce::var (sfSelf (o).toString (ScriptValues::toInt (format))); });
    addMethod0 ("isFile", [] (ApiClass& o) { return juce::var (sfSelf (o).isFile()); });
    addMethod0 ("isDirectory", [] (ApiClass& o) { return juce::var (sfSelf (o).isDirectory()); });
    addMethod0 ("deleteFileOrDirectory", [] (ApiClass& o) { return juce::var (sfSelf (o).deleteFileOrDirectory()); });
    addMethod1 ("writeString", [] (ApiClass& o, const juce::var& text) { return juce::var (sfSelf (o).writeString (text.toString())); });
    addMethod1 ("writeObject", [] (ApiClass& o, const juce::var& value) { return juce::var (sfSelf (o).writeObject (value)); });
    addMethod2 ("writeEncryptedObject", [] (ApiClass& o, const juce::var& value, const juce::var& key) {
        return juce::var (sfSelf (o).writeEncryptedObject (value, key.toString()));
    });
    addMethod0 ("loadAsString", [] (ApiClass& o) { return juce::var (sfSelf (o).loadAsString()); });
    addMethod0 ("loadAsObject", [] (ApiClass& o) { return sfSelf (o).loadAsObject(); });
    addMethod1 ("loadEncryptedObject", [] (ApiClass& o, const juce::var& key) { return sfSelf (o).loadEncryptedObject (key.toString()); });
    addMethod0 ("show", [] (ApiClass& o) {
        sfSelf (o).show();
        return juce::var::undefined();
    });
}

// Null for anything but a ScriptFile. The pointer leads into the script object, so it is valid
// only while something still refers to that object: use it at once or copy the file.
const juce::File* ScriptFile::getFileOf (const juce::var& v)
{
    if (auto* f = dynamic_cast<ScriptFile*> (v.getObject()))
        return &f->file;

    return nullptr;
}

// Mouse callbacks already run on the message thread, so this calls the user interaction directly
// where show has to post.
void ScriptFile::onDoubleClick (const juce::MouseEvent&, juce::Component*)
{
    if (file.exists())
        UserInteraction::getCurrent().revealFile (file);
}

// At the root of a drive the toolkit returns the root itself, so a script climbing upwards must
// not wait for an empty result.
juce::var ScriptFile::getParentDirectory() const { return juce::var (new ScriptFile (getProcessor(), file.getParentDirectory())); }

// The child need not exist. An absolute path replaces this file's path, and ".." parts climb out
// of it.
juce::var ScriptFile::getChildFile (const juce::String& relativePath) const { return juce::var (new ScriptFile (getProcessor(), file.getChildFile (relativePath))); }

// For "/a/take.wav", NoExtension gives "take", Extension ".wav" with its dot, and Filename
// "take.wav". An unknown format gives an empty text.
juce::String ScriptFile::toString (int format) const
{
    switch (format)
    {
        case FullPath: return file.getFullPathName();
        case NoExtension: return file.getFileNameWithoutExtension();
        case Extension: return file.getFileExtension();
        case Filename: return file.getFileName();
        default: return {};
    }
}

bool ScriptFile::deleteFileOrDirectory() const
{
    // A folder goes with everything in it.
    if (file.isDirectory())
        return file.deleteRecursively();

    // The toolkit's deleteFile also answers true for a file that isn't there; this test makes a
    // missing path answer false.
    if (file.existsAsFile())
        return file.deleteFile();

    return false;
}

bool ScriptFile::replaceFileWithText (const juce::File& target, const juce::String& text)
{
    if (target.isDirectory())
        return false;

    // Every line break ends up as CR LF. Going through a bare LF first keeps existing pairs whole:
    // "a\r\nb\n" becomes "a\nb\n", then "a\r\nb\r\n". Without that step the first pair would turn
    // into "\r\r\n".
    const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return PresetFileHelpers::writeDataReplacing (crlf.toRawUTF8(), crlf.getNumBytesAsUTF8(), target).wasOk();
}

// An empty text is passed on as well; here it isn't a sign of failure as it is in writeObject.
bool ScriptFile::writeString (const juce::String& text) const { return replaceFileWithText (file, text); }

// A value without JSON text returns false before the file is touched. The line break conversion
// can't alter stored strings, because JSON writes the breaks inside them as escapes.
bool ScriptFile::writeObject (const juce::var& value) const
{
    const auto text = sfJsonText (value, false);
    return text.isNotEmpty() && replaceFileWithText (file, text);
}

// The value becomes one line of JSON, then cipher bytes, then "count.chars" text that
// decryptObject can read with the same key. Empty means failure.
juce::String ScriptFile::encryptObject (const juce::var& value, const juce::String& key)
{
    const auto keyBytes = sfKeyBytes (key);
    const auto json = sfJsonText (value, true);

    // The toolkit's cipher reads its key round and round: without a byte it reads past it.
    if (keyBytes.isEmpty() || json.isEmpty())
        return {};

    const auto utf8 = json.toUTF8();
    juce::MemoryBlock block (utf8.getAddress(), utf8.sizeInBytes()); // the text and its zero byte

    // Encrypts in place and pads the block to a multiple of 8: 9 bytes of text and zero grow to
    // 16. decryptObject relies on this when it refuses other sizes.
    juce::BlowFish (keyBytes.getData(), (int) keyBytes.getSize()).encrypt (block);
    return block.toBase64Encoding();
}

// Undoes encryptObject step by step. A bad key, damaged text and unreadable JSON are not told
// apart by an error.
juce::var ScriptFile::decryptObject (const juce::String& text, const juce::String& key)
{
    const auto keyBytes = sfKeyBytes (key);
    juce::MemoryBlock block;

    // The cipher's unpadding reads the last byte: an empty block has none.
    if (keyBytes.isEmpty() || ! sfDecodeBlock (text, block) || block.getSize() < 8 || block.getSize() % 8 != 0)
        return {};

    // Decrypts in place and returns the size without the padding; it is negative when the padding
    // doesn't fit, as can happen with a wrong key.
    const int numBytes = juce::BlowFish (keyBytes.getData(), (int) keyBytes.getSize()).decrypt (block.getData(), block.getSize());

    if (numBytes < 0)
        return {};

    const auto* bytes = static_cast<const char*> (block.getData());
    size_t length = 0;

    // Stops at the zero byte that encryptObject stored, or at numBytes if there is none, so
    // wrongly decrypted data can't lead the loop past the block. With 9 bytes left, length becomes
    // 8.
    while (length < (size_t) numBytes && bytes[length] != 0)
        ++length;

    return SafeJson::parse (juce::String::fromUTF8 (bytes, (int) length));
}

// The encoded text has no line breaks, so replaceFileWithText stores it unchanged.
bool ScriptFile::writeEncryptedObject (const juce::var& value, const juce::String& key) const
{
    const auto text = encryptObject (value, key);
    return text.isNotEmpty() && replaceFileWithText (file, text);
}

juce::String ScriptFile::loadAsString() const
{
    // Starts empty, so a load that puts nothing in it gives an empty string.
    juce::String text;
    loadRegularFileAsText (file, text);
    return text;
}

juce::var ScriptFile::loadAsObject() const { return SafeJson::parse (loadAsString()); }

juce::var ScriptFile::loadEncryptedObject (const juce::String& key) const { return decryptObject (loadAsString(), key); }

void ScriptFile::show() const
{
    // The path goes to the file manager as one argument; a path where nothing is gets none.
    juce::MessageManager::callAsync ([f = file] {
        // Tested when the message runs, since the file may vanish between the call and then.
        if (f.exists())
            UserInteraction::getCurrent().revealFile (f);
    });
}

//==============================================================================
ScriptingApi::FileSystem::FileSystem (Processor* p) : ApiClass ((int) numSpecialLocations), ScriptingObject (p)
{
    // The order scripts have always seen them in.
    addConstant ("Samples", (int) Samples);
    addConstant ("Expansions", (int) Expansions);
    addConstant ("AudioFiles", (int) AudioFiles);
    addConstant ("UserPresets", (int) UserPresets);
    addConstant ("AppData", (int) AppData);
    addConstant ("UserHome", (int) UserHome);
    addConstant ("Documents", (int) Documents);
    addConstant ("Desktop", (int) Desktop);
    addConstant ("Downloads", (int) Downloads);

    // The type is passed on unconverted because getFolder has to tell numbers from other values.
    addMethod1 ("getFolder", [] (ApiClass& o, const juce::var& type) { return sfsSelf (o).getFolder (type); });
    addMethod3 ("findFiles", [] (ApiClass& o, const juce::var& dir, const juce::var& wildcard, const juce::var& recursive) {
        return sfsSelf (o).findFiles (dir, wildcard.toString(), (bool) recursive);
    });
    addMethod4 ("browse", [] (ApiClass& o, const juce::var& start, const juce::var& forSaving, const juce::var& wildcard, const juce::var& callback) {
        sfsSelf (o).browse (start, (bool) forSaving, wildcard.toString(), callback);
        return juce::var::undefined();
    });
}

// Without a processor or main controller, the locations that don't need one still resolve; the
// others give an empty File, as does an unknown number.
juce::File ScriptingApi::FileSystem::getFile (int locationType) const
{
    auto* p = getProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    switch (locationType)
    {
        case AudioFiles: return FrontendHandler::getAudioFilesDirectory();
        case Expansions:
            // Confirms the kind of service first; getExpansionHandler is called only when it
            // really is an ExpansionHandler.
            if (mc != nullptr && dynamic_cast<ExpansionHandler*> (mc->getExpansionService()) != nullptr)
                return mc->getExpansionHandler().getExpansionFolder();
            return {};
        case Samples:
            if (mc != nullptr)
            {
                // The current expansion's sample folder takes precedence over the project's own.
                if (auto* expansions = dynamic_cast<ExpansionHandler*> (mc->getExpansionService()))
                    if (auto* e = expansions->getCurrentExpansion())
                        return e->getFolderOfType (FileHandlerBase::Samples);

                if (auto* frontend = mc->getFrontendHandler())
                    return frontend->getFolderOfType (FileHandlerBase::Samples);
            }
            return {};
        case UserPresets: return FrontendHandler::getUserPresetDirectory();
        case AppData: return FrontendHandler::getAppDataDirectory();
        case UserHome: return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        case Documents: return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        case Desktop: return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
        // The toolkit has no special location for downloads, so the path is built from the home
        // folder.
        case Downloads: return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
        default: return {};
    }
}

juce::var ScriptingApi::FileSystem::getFolder (const juce::var& locationType) const
{
    // Without this test, a text or an undefined value would be converted to a number and could
    // pick a folder by accident.
    if (! (locationType.isInt() || locationType.isInt64() || locationType.isDouble() || locationType.isBool()))
        return {};

    const auto f = getFile (ScriptValues::toInt (locationType));

    // Only a folder that exists gets a handle; nothing is created here.
    if (f == juce::File() || ! f.isDirectory())
        return {};

    return juce::var (new ScriptFile (getProcessor(), f));
}

juce::var ScriptingApi::FileSystem::findFiles (const juce::var& directory, const juce::String& wildcard, bool recursive) const
{
    juce::Array<juce::var> list;
    const auto* dir = ScriptFile::getFileOf (directory);

    // Answers an empty array and not void, so a script can loop over the result without a test.
    if (dir == nullptr || ! dir->isDirectory())
        return list;

    // Lists folders as well as files. Links are followed except where they lead back into a cycle,
    // so a recursive search ends.
    for (const auto& f : dir->findChildFiles (juce::File::findFilesAndDirectories, recursive, wildcard, juce::File::FollowSymlinks::noCycles))
        list.add (juce::var (new ScriptFile (getProcessor(), f)));

    return list;
}

void ScriptingApi::FileSystem::browse (const juce::var& startFolder, bool forSaving, const juce::String& wildcard, const juce::var& callback) const
{
    juce::File start;

    // An integer is a location number, a File object is used as it is, and any other value leaves
    // the start folder empty.
    if (startFolder.isInt() || startFolder.isInt64())
        start = getFile ((int) startFolder);
    else if (const auto* f = ScriptFile::getFileOf (startFolder))
        start = *f;

    WeakCallbackHolder holder (getProcessor(), callback, 1);
    // Needed before posting: browse returns before the dialog opens, and an inline function may
    // have no other owner by then.
    holder.holdStrongly();

    juce::MessageManager::callAsync ([holder, start, forSaving, wildcard]() mutable {
        const auto chosen = UserInteraction::getCurrent().chooseFile (forSaving ? "Save file" : "Open file", start, wildcard, forSaving);

        // Asked after the dialog closes, because the script behind the callback may have gone
        // while it was open. An empty choice makes no call.
        if (chosen == juce::File() || ! holder.isValid())
            return;

        // Takes the processor from the holder, since this object isn't captured and may no longer
        // exist.
        const juce::var arg (new ScriptFile (holder.getProcessor(), chosen));
        holder.call (&arg, 1);
    });
}

} // namespace tovel
