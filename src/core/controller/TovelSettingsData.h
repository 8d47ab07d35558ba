#pragma once

#include "tools/IdentifierTables.h"
#include "tools/SafeChangeBroadcaster.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class MainController;

namespace TovelSettings
{

/** The general settings model: a "SettingRoot" tree with one child per settings group (typed
    with the group's file id) and, inside it, one child per key (typed with the key id) carrying
    the property "value". Every key has a built-in default, so a query never fails.

    Groups and keys, in order (FileIds and KeyIds of the identifier tables): ProjectSettings,
    UserSettings, CompilerSettings, ScriptingSettings, OtherSettings and DocSettings list keys;
    AudioSettings, MidiSettings and GeneralSettings list none. The plug-in loads OtherSettings,
    AudioSettings and MidiSettings; only the device groups and GeneralSettings have files.

    Threads: built and loaded on the message thread; queries read the tree from any thread while
    nothing changes it (script compilation reads "CompileTimeout" on the scripting thread).
*/
class Data : public SafeChangeBroadcaster
{
public:
    /** The root "SettingRoot" with one empty child per group of getAllFileIds(), in that order.
        mc may be null (then the defaults that read the engine are empty). Allocates. */
    explicit Data (MainController* mc);
    ~Data() override;

    /** The groups the plug-in loads: "OtherSettings", "AudioSettings", "MidiSettings". */
    static juce::Array<juce::Identifier> getAllFileIds();

    /** The keys of a group in table order (empty for groups without listed keys). */
    static juce::Array<juce::Identifier> getKeysForFileId (const juce::Identifier& fileId);

    /** "DeviceSettings.xml" for the audio and MIDI groups, "GeneralSettings.xml" for
        GeneralSettings, both in the per-user folder; no file (juce::File()) for the others. */
    static juce::File getFileForId (const juce::Identifier& fileId);

    /** [message thread] For each loaded group: its file's tree when the file parses into a tree
        of the group's type; otherwise (no file, a damaged file, a device manager's "DEVICESETUP"
        state) an empty tree of the group's type. It replaces the root's child of that type,
        keeping whatever extra children it has, and every missing key is added with its default,
        in table order. Reads files; allocates. */
    void loadSettingsFiles();

    /** The "value" of the key in the first group that has it ("Yes" reads true, "No" false), or
        the key's default when no group has it. [any thread, see above] may allocate */
    juce::var getSetting (const juce::Identifier& key) const;

    /** The built-in default of a key; an empty var for keys without one. [message thread: the
        device keys ask the device manager; "GlobalScriptPath" creates its folder] */
    juce::var getDefaultSetting (const juce::Identifier& key) const;

    /** The default of a documentation address key (DocAddressIds); empty for other keys.
        [any thread] allocates */
    static juce::String getDefaultDocumentationAddress (const juce::Identifier& key);

    /** The "SettingRoot" tree. */
    juce::ValueTree getRoot() const { return data; }

    MainController* getMainController() const noexcept { return mc; }

private:
    MainController* mc;
    juce::ValueTree data { "SettingRoot" };

    JUCE_DECLARE_NON_COPYABLE (Data)
};

} // namespace TovelSettings
} // namespace tovel
