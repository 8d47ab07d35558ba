// Preset collections from a shared ".tpa" file or the clipboard: the bytes are read as either,
// and a collection that reads is imported into a scratch preset folder (flattened into a category
// for odd first bytes); nothing may land outside that folder or be anything but a preset file.
#include "FuzzSupport.h"
#include "core/controller/UserInteraction.h"
#include "tools/Utf8Text.h"
#include "ui/frontend/PresetBrowser.h"

#include <cstdlib>

using namespace velmora;
using namespace tovel;

namespace
{
/** Says OK to every question. */
struct AlwaysOk : public UserInteraction
{
    void showMessageWindow (const juce::String&, const juce::String&, int) override {}
    // Agreeing lets an import that asks for confirmation go on. The other answers are empty or
    // zero, and none of them waits for a user.
    bool showOkCancelWindow (const juce::String&, const juce::String&, int) override { return true; }
    juce::String askForName (const juce::String&, const juce::String&) override { return {}; }
    juce::File chooseDirectory (const juce::String&, const juce::File&, const juce::String&) override { return {}; }
    juce::File chooseFile (const juce::String&, const juce::File&, const juce::String&, bool) override { return {}; }
    void copyTextToClipboard (const juce::String&) override {}
    juce::String getTextFromClipboard() override { return {}; }
    int showMenu (const juce::Array<MenuItem>&, juce::LookAndFeel*) override { return 0; }
    void openUrl (const juce::URL&) override {}
    void revealFile (const juce::File&) override {}
};

juce::ValueTree makeCollection()
{
    juce::ValueTree collection ("PresetCollection");
    // The paths differ in depth: two folders, three folders and one, spread over two banks.
    const char* paths[] = { "Bank/Cat/Lead.preset", "Bank/Cat/Sub/Pad.preset", "Other/Bass.preset" };

    for (const auto* path : paths)
    {
        juce::ValueTree preset ("Preset");
        preset.setProperty ("Version", "1.5.0", nullptr);
        preset.setProperty ("Tags", "Soft;Bright", nullptr);
        preset.setProperty ("FilePath", path, nullptr);
        preset.appendChild (juce::ValueTree ("Content"), nullptr);
        collection.appendChild (preset, nullptr);
    }

    return collection;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    const auto collection = makeCollection();
    const auto tpa = juce::File::createTempFile (".tpa");
    PresetBrowser::writePresetCollectionFile (collection, tpa);

    // The explicit length is needed because a zero byte would end the string at once. Byte 0
    // selects the file reader and no category.
    juce::MemoryBlock fileSeed ("\0", 1), loaded;
    tpa.loadFileAsData (loaded);
    tpa.deleteFile();
    fileSeed.append (loaded.getData(), loaded.getSize());

    const auto text = PresetBrowser::createClipboardText (collection);
    // Byte 2 selects the clipboard reader: 2 % 4 is not below 2, and being even it sets no
    // category.
    juce::MemoryBlock textSeed ("\2", 1);
    textSeed.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return { fileSeed, textSeed };
}

// Walks the whole sandbox, one level above root, so a preset path such as "../x.preset" that
// escaped root would be found here. Aborting makes the fuzzer report the input as a crash.
void checkOnlyPresetsInside (const juce::File& sandbox, const juce::File& root)
{
    for (const auto& entry : juce::RangedDirectoryIterator (sandbox, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& f = entry.getFile();

        // JUCE does not count a folder as its own child, so root needs its own test.
        if (f != root && ! f.isAChildOf (root))
            std::abort(); // written outside the preset folder

        // Folders may have any name; for files the comparison is case-sensitive, so "a.PRESET"
        // aborts too.
        if (! entry.isDirectory() && f.getFileExtension() != ".preset")
            std::abort(); // not a preset file
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    static AlwaysOk user;
    // Holds until the function returns, by any path; the static user outlives it.
    const UserInteraction::ScopedOverride answers (user);
    const auto sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("collection-sandbox");
    // An input that aborted or returned early leaves its files behind, and checkOnlyPresetsInside
    // would blame them on this one.
    sandbox.deleteRecursively();
    const auto root = sandbox.getChildFile ("Presets");
    const auto category = root.getChildFile ("Bank/Cat");
    category.createDirectory();

    juce::ValueTree collection;

    // The first byte modulo 4 gives both choices: 0 and 1 read a file, 2 and 3 read clipboard
    // text, and the odd ones import into the category. So 5 acts as 1.
    if (data[0] % 4 < 2)
    {
        const auto tpa = sandbox.getChildFile ("input.tpa");
        tpa.replaceWithData (data + 1, size - 1);
        collection = PresetBrowser::readPresetCollectionFile (tpa);
        // Has to go before the check: it lies in the sandbox but outside root, so it would cause
        // an abort itself.
        tpa.deleteFile();
    }
    else
    {
        juce::String text;

        if (! Utf8Text::toString (reinterpret_cast<const char*> (data + 1), size - 1, text))
            return 0;

        collection = PresetBrowser::readClipboardText (text);
    }

    // Bytes that do not read as a collection leave the tree invalid, and nothing is imported or
    // checked.
    if (collection.isValid())
    {
        PresetBrowser::importPresetCollection (root, data[0] % 2 == 1 ? category : juce::File(), collection);
        checkOnlyPresetsInside (sandbox, root);
    }

    sandbox.deleteRecursively();
    return 0;
}
