/*
 * Supplies project documentation either from the cached data folder or from the files below the
 * database root, with shouldUseCachedData() deciding for both the item generators and the content
 * processor. A new project URL starts an updater that works on this holder.
 */
#include "markdown/ProjectDocDatabaseHolder.h"

#include "core/controller/GlobalSettingManager.h"
#include "core/controller/MainController.h"

#include "markdown/DocUpdater.h"
#include "markdown/MarkdownProviders.h"
#include "resources/FrontendHandler.h"

namespace tovel
{

ProjectDocDatabaseHolder::ProjectDocDatabaseHolder (MainController* mc) : ControlledObject (mc)
{
    forceCachedDataUse = true;
    db.createFooter = false;
}

ProjectDocDatabaseHolder::~ProjectDocDatabaseHolder()
{
    // An updater deletes itself when its task is over; one still running is stopped here,
    // while the holder it reads is whole.
    for (auto& u : silentUpdates)
        delete u.getComponent();
}

const TovelSettings::Data* ProjectDocDatabaseHolder::getSettingsData() const
{
    // The base class's settings win; otherwise the main controller is used if it is also a
    // GlobalSettingManager. The result can be null.
    if (auto* own = MarkdownDatabaseHolder::getSettingsData())
        return own;

    auto* settings = dynamic_cast<const GlobalSettingManager*> (getMainController());
    return settings != nullptr ? settings->getSettingsData() : nullptr;
}

juce::File ProjectDocDatabaseHolder::getCachedDocFolder() const
{
    return FrontendHandler::getAppDataDirectory().getChildFile ("Documentation");
}

void ProjectDocDatabaseHolder::registerItemGenerators()
{
    if (! shouldUseCachedData())
        addItemGenerator (new MarkdownDataBase::DirectoryItemGenerator (getDatabaseRootDirectory(), juce::Colour (0xffffffff)));
}

void ProjectDocDatabaseHolder::registerContentProcessor (MarkdownContentProcessor* p)
{
    // Registered without a parser: clone() takes the parser that its copy will belong to.
    p->addLinkResolver (new MarkdownParser::DefaultLinkResolver (nullptr));

    if (shouldUseCachedData())
    {
        p->addLinkResolver (new DatabaseCrawler::Resolver (getCachedDocFolder()));
        p->addImageProvider (new DatabaseCrawler::Provider (getCachedDocFolder(), nullptr));
    }
    else
    {
        p->addLinkResolver (new MarkdownParser::FileLinkResolver (getDatabaseRootDirectory()));
        p->addImageProvider (new MarkdownParser::FileBasedImageProvider (nullptr, getDatabaseRootDirectory()));
        p->addImageProvider (new MarkdownParser::URLImageProvider (getDatabaseRootDirectory().getChildFile ("images/web/"), nullptr));
    }
}

void ProjectDocDatabaseHolder::setProjectURL (const juce::URL& url)
{
    // Setting the same URL again starts no second update.
    if (url == projectURL)
        return;

    projectURL = url;
    // Drops the entries of updaters that have already deleted themselves; running ones stay listed
    // for the destructor to stop.
    silentUpdates.removeIf ([] (auto& u) { return u == nullptr; });
    silentUpdates.add (new DocUpdater (*this, true, false));
}

} // namespace tovel
