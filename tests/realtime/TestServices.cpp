#include "plugin/EngineSetup.h"
#include "support/TestMainController.h"

namespace velmora::test
{

// The rig stands on every layer, as the plug-in does.
void installTestServices (tovel::MainController& mc)
{
    tovel::EngineSetup::installAllServices (mc);
}

} // namespace velmora::test
