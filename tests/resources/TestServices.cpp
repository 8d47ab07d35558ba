/*
 * Installs the resource services on the given controller by forwarding to ResourcesSetup.
 */
#include "resources/ResourcesSetup.h"
#include "support/TestMainController.h"

namespace velmora::test
{

void installTestServices (tovel::MainController& mc)
{
    tovel::ResourcesSetup::installServices (mc);
}

} // namespace velmora::test
