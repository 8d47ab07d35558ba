#include "support/TestMainController.h"

namespace velmora::test
{

// Tests of the core stand on the core alone: no services of other layers.
void installTestServices (tovel::MainController&) {}

} // namespace velmora::test
