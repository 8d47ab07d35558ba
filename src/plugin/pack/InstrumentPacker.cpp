// Build-time tool: turns the instrument's source data (XML trees, user-preset folders) into the
// compressed blobs that the plug-in compiles in.
//
//   velmora_pack tree <preset|scripts> <input.xml> <output>
//   velmora_pack presets <folder> <output>
//   velmora_pack pool <output>
//   velmora_pack samplemaps <preset.xml> <sample-map folder> <output>
//
// "tree" compresses an XML file as a binary value tree with the preset or script dictionary;
// "presets" packs a folder of "*.preset" files (sub-folders kept) with the user-preset dictionary;
// "pool" writes a pool resource file without items; "samplemaps" writes the sample-map pool with
// every map the preset names.

#include "resources/DictionaryProviders.h"
#include "resources/SampleMapPoolWriter.h"
#include "resources/ZCompressor.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <iostream>

namespace
{
/** Creates folder and its parents. The build runs several packers at once into one new folder:
    a creation that fails because another packer made the folder a moment earlier is no failure. */
bool makeFolder (const juce::File& folder)
{
    for (int attempt = 0; attempt < 8; ++attempt)
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return true;

    return false;
}
int fail (const juce::String& message)
{
    std::cerr << "velmora_pack: " << message << std::endl;
    return 1;
}

juce::ValueTree readXmlTree (const juce::File& file, juce::String& error)
{
    auto xml = juce::parseXML (file);

    if (xml == nullptr)
    {
        error = file.getFullPathName() + " is no XML file";
        return {};
    }

    return juce::ValueTree::fromXml (*xml);
}

/** The factory preset tree: a folder becomes a node with "isDirectory" and "FileName", a preset
    file a node with "FileName" (without extension) holding the preset tree. Sorted by name, so
    the blob doesn't depend on the order the file system lists things in. */
juce::ValueTree packPresetFolder (const juce::File& folder, juce::String& error)
{
    juce::ValueTree node ("Directory");

    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    for (const auto& child : children)
    {
        if (child.isDirectory())
        {
            auto sub = packPresetFolder (child, error);

            if (! error.isEmpty())
                return {};

            sub.setProperty ("isDirectory", true, nullptr);
            sub.setProperty ("FileName", child.getFileName(), nullptr);
            node.appendChild (sub, nullptr);
        }
        else if (child.hasFileExtension (".preset"))
        {
            auto preset = readXmlTree (child, error);

            if (! error.isEmpty())
                return {};

            juce::ValueTree file ("PresetFile");
            file.setProperty ("FileName", child.getFileNameWithoutExtension(), nullptr);
            file.appendChild (preset, nullptr);
            node.appendChild (file, nullptr);
        }
    }

    return node;
}

template <class Provider>
int compressTree (const juce::ValueTree& tree, const juce::File& output)
{
    zstd::ZCompressor<Provider> compressor;
    juce::MemoryBlock frame;
    const auto r = compressor.compress (tree, frame);

    if (r.failed())
        return fail (r.getErrorMessage());

    if (! makeFolder (output.getParentDirectory()) || ! output.replaceWithData (frame.getData(), frame.getSize()))
        return fail ("can't write " + output.getFullPathName());

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto usage = "usage: velmora_pack tree <preset|scripts> <input.xml> <output> | presets <folder> <output> | pool <output> | samplemaps <preset.xml> <folder> <output>";

    if (args.isEmpty())
        return fail (usage);

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (args[0] == "tree" && args.size() == 4)
    {
        juce::String error;
        const auto tree = readXmlTree (cwd.getChildFile (args[2]), error);

        if (! error.isEmpty())
            return fail (error);

        const auto output = cwd.getChildFile (args[3]);

        if (args[1] == "preset")
            return compressTree<tovel::PresetDictionaryProvider> (tree, output);

        if (args[1] == "scripts")
            return compressTree<tovel::JavascriptDictionaryProvider> (tree, output);

        return fail ("unknown tree kind " + args[1]);
    }

    if (args[0] == "presets" && args.size() == 3)
    {
        const auto folder = cwd.getChildFile (args[1]);

        if (! folder.isDirectory())
            return fail (folder.getFullPathName() + " is no folder");

        juce::String error;
        const auto tree = packPresetFolder (folder, error);

        if (! error.isEmpty())
            return fail (error);

        return compressTree<tovel::UserPresetDictionaryProvider> (tree, cwd.getChildFile (args[2]));
    }

    if (args[0] == "pool" && args.size() == 2)
    {
        // A header size of 0: a pool without items.
        const char empty[8] = {};
        const auto output = cwd.getChildFile (args[1]);

        if (! makeFolder (output.getParentDirectory()) || ! output.replaceWithData (empty, sizeof (empty)))
            return fail ("can't write " + output.getFullPathName());

        return 0;
    }

    if (args[0] == "samplemaps" && args.size() == 4)
    {
        juce::String error;
        const auto preset = readXmlTree (cwd.getChildFile (args[1]), error);

        if (! error.isEmpty())
            return fail (error);

        const auto output = cwd.getChildFile (args[3]);
        juce::MemoryOutputStream pool;

        if (const auto r = tovel::SampleMapPoolWriter::write (preset, cwd.getChildFile (args[2]), pool); r.failed())
            return fail (r.getErrorMessage());

        if (! makeFolder (output.getParentDirectory()) || ! output.replaceWithData (pool.getData(), pool.getDataSize()))
            return fail ("can't write " + output.getFullPathName());

        return 0;
    }

    return fail (usage);
}
