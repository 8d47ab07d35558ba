#include "support/TestMainController.h"

namespace velmora::test
{

void installTestServices (tovel::MainController&)
{
    // The documentation holder needs the controller only as its owner.
}

} // namespace velmora::test
