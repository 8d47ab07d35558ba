#pragma once

#include "core/controller/EngineServices.h"
#include "core/processors/ControlledObject.h"
#include "markdown/MarkdownDatabase.h"

namespace tovel
{

/** The documentation of the shipped product: always read from the caches in the user's
    application-data folder ("Documentation"), without page footers. A new project address
    starts a silent update from that server. The controller reaches it as its documentation
    service, installed by the plug-in layer with the other services. [message thread] */
class ProjectDocDatabaseHolder : public MarkdownDatabaseHolder,
                                 public ControlledObject,
                                 public DocumentationService
{
public:
    explicit ProjectDocDatabaseHolder (MainController* mc);

    /** Ends the silent updates still running: they use the holder until they are over. */
    ~ProjectDocDatabaseHolder() override;

    MarkdownDatabaseHolder& getDocumentationHolder() override { return *this; }

    juce::File getCachedDocFolder() const override;
    juce::File getDatabaseRootDirectory() const override { return getCachedDocFolder(); }
    bool shouldUseCachedData() const override { return true; }
    juce::Component* getRootComponent() override { return nullptr; }
    juce::URL getBaseURL() const override { return projectURL; }

    /** Settings set on the holder, else the plug-in's settings model. */
    const TovelSettings::Data* getSettingsData() const override;

    void registerItemGenerators() override;
    void registerContentProcessor (MarkdownContentProcessor* p) override;

    /** A different address is stored and starts an update without dialog (editing not
        allowed); the same address does nothing. */
    void setProjectURL (const juce::URL& url);

private:
    juce::URL projectURL;
    juce::Array<juce::Component::SafePointer<juce::Component>> silentUpdates;
};

} // namespace tovel
