#pragma once

#include "CommandLine.h"

#include <sstream>
#include <string>
#include <vector>

namespace velmora::vsthost::test
{

/** What a command line run in-process printed and returned. */
struct CommandResult
{
    int exitCode;
    std::string out, err;
};

inline CommandResult run (const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int code = runCommandLine (args, out, err);
    return { code, out.str(), err.str() };
}

} // namespace velmora::vsthost::test
