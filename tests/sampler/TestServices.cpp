#include "resources/ResourcesSetup.h"
#include "sampler/SamplerSetup.h"
#include "support/TestMainController.h"
#include "tv_modules/ModuleSetup.h"

namespace velmora::test
{

// The sampler with the resources it loads from, and the modules layer's envelopes for the voices.
void installTestServices (tovel::MainController& mc)
{
    tovel::SamplerSetup::registerTypes();
    tovel::ModuleSetup::registerTypes();
    tovel::ResourcesSetup::installServices (mc);
}

} // namespace velmora::test
