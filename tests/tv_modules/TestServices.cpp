/*
 * Registers the module types, then installs the resource services and the module services on the
 * given controller.
 */
#include "resources/ResourcesSetup.h"
#include "support/TestMainController.h"
#include "tv_modules/ModuleSetup.h"

namespace velmora::test
{

void installTestServices (tovel::MainController& mc)
{
    tovel::ModuleSetup::registerTypes();
    tovel::ResourcesSetup::installServices (mc);
    tovel::ModuleSetup::installServices (mc);
}

} // namespace velmora::test
