#pragma once

namespace velmora::test
{

/** Where the toolkit's message thread runs during a test executable's run. */
enum class MessageThread
{
    /** The thread that runs the tests is the message thread; tests pump its loop themselves. */
    thisThread,

    /** A thread of its own runs the message loop all the time, as in a plug-in host. */
    ownThread
};

/** What every test executable's main() does: a private HOME for the whole run (nothing touches
    the real user folders), the test framework, the test lists of the sanitizer stages, JUCE's
    GUI initialiser on the message thread, then every test. Returns the process result. */
int runAllTests (int argc, char** argv, MessageThread messageThread);

} // namespace velmora::test
