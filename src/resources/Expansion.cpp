#include "Expansion.h"

#include "ExpansionHandler.h"
#include "PoolCollection.h"
#include "core/controller/MainController.h"
#include "core/diagnostics/InputReport.h"
#include "tools/SafeXml.h"

namespace tovel
{

Expansion::Expansion (MainController* mc, const juce::File& rootFolder) : FileHandlerBase (mc),
                                                                          root (rootFolder)
{
    // Text files of additional source code are pooled only while expansions are enabled.
    if (mc->getExpansionHandler().isEnabled())
        getPoolCollection()->createAdditionalSourceCodePool();
}

Expansion::~Expansion()
{
    masterReference.clear();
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

    resolveFolders();

    juce::ValueTree tree ("ExpansionInfo");

    const auto infoFile = root.getChildFile ("expansion_info.xml");

    if (infoFile.existsAsFile())
    {
        if (auto parsed = SafeXml::parse (infoFile))
            tree = juce::ValueTree::fromXml (*parsed.xml);
        else
            InputReport::report (getMainController(), "The expansion info " + infoFile.getFullPathName() + " can't be read: " + parsed.error, false);
    }

    if (! tree.hasProperty ("Name"))
        tree.setProperty ("Name", root.getFileNameWithoutExtension(), nullptr);

    info = tree;
    return juce::Result::ok();
}

juce::String Expansion::getProperty (const juce::Identifier& id) const
{
    return info.getProperty (id).toString();
}

} // namespace tovel
