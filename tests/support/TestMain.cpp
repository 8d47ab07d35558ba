#include "TestRunner.h"

// The main() of the test executables whose tests run on the message thread.
int main (int argc, char** argv)
{
    return velmora::test::runAllTests (argc, argv, velmora::test::MessageThread::thisThread);
}
