/*
 * Sets up a main controller for tests: first the module, sampler and scripting types are
 * registered, then services are installed on it.
 */
#include "resources/ResourcesSetup.h"
#include "sampler/SamplerSetup.h"
#include "scripting/ScriptingSetup.h"
#include "support/TestMainController.h"
#include "tv_modules/ModuleSetup.h"

namespace velmora::test
{

void installTestServices (tovel::MainController& mc)
{
    // The registrations take no controller, so a call for a second controller repeats them.
    tovel::ModuleSetup::registerTypes();
    tovel::SamplerSetup::registerTypes();
    tovel::ScriptingSetup::registerTypes();
    tovel::ScriptingSetup::installServices (mc);
    tovel::ResourcesSetup::installServices (mc);
    tovel::ModuleSetup::installServices (mc);
}

} // namespace velmora::test
