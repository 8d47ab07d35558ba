#include "resources/ResourcesSetup.h"
#include "sampler/SamplerSetup.h"
#include "scripting/ScriptingSetup.h"
#include "support/TestMainController.h"
#include "tv_modules/ModuleSetup.h"
#include "ui/InterfaceSetup.h"

namespace velmora::test
{

void installTestServices (tovel::MainController& mc)
{
    // The widgets reach MIDI learn through the modules' automation handler; the interface panel
    // finds its script through the scripting service.
    tovel::ModuleSetup::registerTypes();
    tovel::SamplerSetup::registerTypes();
    tovel::ScriptingSetup::registerTypes();
    tovel::ScriptingSetup::installServices (mc);
    tovel::ResourcesSetup::installServices (mc);
    tovel::ModuleSetup::installServices (mc);
    tovel::InterfaceSetup::installServices (mc);
}

} // namespace velmora::test
