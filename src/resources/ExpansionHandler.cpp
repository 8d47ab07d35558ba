#include "ExpansionHandler.h"

#include "FrontendHandler.h"

namespace tovel
{

void ExpansionHandler::setExpansionType (const juce::String& type)
{
    if (type == "FilesOnly")
    {
        createExpansion = [this] (const juce::File& folder) { return new Expansion (mc, folder); };
        enabled = true;
    }
    else if (type == "Disabled")
    {
        createExpansion = nullptr;
        enabled = false;
    }

    scanForNewExpansions();
}

bool ExpansionHandler::scanForNewExpansions()
{
    bool added = false;

    for (const auto& folder : getExpansionFolder().findChildFiles (juce::File::findDirectories, false, "*"))
    {
        bool loaded = false;

        for (auto* e : expansions)
            loaded = loaded || e->getRootFolder() == folder;

        const bool hasInfo = folder.getChildFile ("expansion_info.xml").existsAsFile() || folder.getChildFile ("info.txi").existsAsFile() || folder.getChildFile ("info.txp").existsAsFile();

        if (loaded || ! hasInfo || createExpansion == nullptr)
            continue;

        if (auto* e = createExpansion (folder))
        {
            e->initialise();
            expansions.add (e);
            added = true;
        }
    }

    return added;
}

juce::File ExpansionHandler::getExpansionFolder()
{
    const juce::ScopedLock sl (folderLock);

    if (! expansionFolder.isDirectory())
    {
        auto folder = FrontendHandler::getAppDataDirectory().getChildFile ("Expansions");

        if (! folder.isDirectory())
            folder.createDirectory();

        // This name on every platform.
        const auto link = folder.getChildFile ("LinkOSX");
        juce::String linked;

        if (FileHandlerBase::readLinkFile (link, linked).wasOk() && juce::File::isAbsolutePath (linked))
        {
            folder = juce::File (linked);

            if (! folder.isDirectory())
                folder.createDirectory();
        }

        expansionFolder = folder;
    }

    return expansionFolder;
}

ExpansionHandler::Expansion* ExpansionHandler::getExpansionForWildcardReference (const juce::String& referenceText) const
{
    if (! enabled || ! referenceText.startsWith ("{EXP::"))
        return nullptr;

    // The name runs to the last "}" (the greedy "^\{EXP::(.*)\}").
    const auto afterPrefix = referenceText.substring (6);

    if (! afterPrefix.containsChar ('}'))
        return nullptr;

    const auto name = afterPrefix.upToLastOccurrenceOf ("}", false, false);

    if (name.isEmpty())
        return nullptr;

    for (auto* e : expansions)
        if (e->getName() == name)
            return e;

    return nullptr;
}

ExpansionHandler::Expansion* ExpansionHandler::getExpansionFromName (const juce::String& name) const
{
    for (auto* e : expansions)
        if (e->getName() == name)
            return e;

    return nullptr;
}

void ExpansionHandler::setCurrentExpansion (Expansion* e, juce::NotificationType)
{
    if (currentExpansion.get() == e)
        return;

    currentExpansion = e;

    const juce::ScopedLock sl (listenerLock);

    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->expansionPackLoaded (e);
}

void ExpansionHandler::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void ExpansionHandler::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

} // namespace tovel
