#include "sampler/SamplerSetup.h"
#include "support/TestMainController.h"
#include "tv_modules/ModuleSetup.h"
#include "ui/InterfaceSetup.h"

namespace velmora::test
{

void installTestServices (tovel::MainController& mc)
{
    // The widgets reach MIDI learn through the modules' automation handler.
    tovel::ModuleSetup::registerTypes();
    tovel::SamplerSetup::registerTypes();
    tovel::ModuleSetup::installServices (mc);
    tovel::InterfaceSetup::installServices (mc);
}

} // namespace velmora::test
