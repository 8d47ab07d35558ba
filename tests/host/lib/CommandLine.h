#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora::vsthost
{

/** Exit codes of velmora-vsthost. */
enum ExitCode
{
    exitSuccess = 0,
    exitFailure = 1, // the command ran and failed, or chunks differ
    exitBadArguments = 2,
    exitNoChunks = 3 // chunk-roundtrip on a plug-in without chunks
};

/** Runs one command line (without the program name), writing results to out and messages to
    err; returns the exit code. */
int runCommandLine (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace velmora::vsthost
