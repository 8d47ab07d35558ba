#include "support/TestRunner.h"

// The real-time rig's main(): the toolkit's message loop runs all the time on a thread of its
// own, as in a plug-in host, and the tests drive the engine from other threads.
int main (int argc, char** argv)
{
    return velmora::test::runAllTests (argc, argv, velmora::test::MessageThread::ownThread);
}
