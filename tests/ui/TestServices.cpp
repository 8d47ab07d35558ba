#include "support/TestMainController.h"
#include "ui/InterfaceSetup.h"

namespace velmora::test
{

void installTestServices (tovel::MainController& mc)
{
    tovel::InterfaceSetup::installServices (mc);
}

} // namespace velmora::test
