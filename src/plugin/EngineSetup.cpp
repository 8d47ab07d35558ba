/*
 * Joins the engine's layers into one plug-in: module types are registered once for the whole
 * process, while services are installed anew for each controller passed in. The types go first, so
 * that the installers after them can count on their being there.
 */
#include "plugin/EngineSetup.h"

#include "core/controller/MainController.h"
#include "markdown/MarkdownPreviewPanel.h"
#include "markdown/MarkdownTextViewRenderer.h"
#include "markdown/NodeCommentRenderer.h"
#include "markdown/ProjectDocDatabaseHolder.h"
#include "resources/ResourcesSetup.h"
#include "sampler/SamplerSetup.h"
#include "scripting/ScriptingSetup.h"
#include "tv_modules/ModuleSetup.h"
#include "ui/InterfaceSetup.h"

namespace tovel
{

void EngineSetup::registerAllTypes()
{
    // The initialiser of a function-local static runs once even when several threads arrive
    // together: the others wait here until it is done.
    static const bool registered = [] {
        ModuleSetup::registerTypes();
        SamplerSetup::registerTypes();
        ScriptingSetup::registerTypes();
        return true;
    }();

    juce::ignoreUnused (registered);
}

void EngineSetup::installAllServices (MainController& mc)
{
    registerAllTypes();

    ScriptingSetup::installServices (mc);
    ResourcesSetup::installServices (mc);
    ModuleSetup::installServices (mc);
    InterfaceSetup::installServices (mc);
    mc.installService (std::make_unique<ProjectDocDatabaseHolder> (&mc));
    MarkdownTextViewRenderer::install(); // the panels below the documentation layer render through it
    MarkdownPreviewPanel::install();
    NodeCommentRenderer::install();
}

} // namespace tovel
