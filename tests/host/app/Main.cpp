/*
 * Passes the arguments after the program name to runCommandLine and returns its exit code.
 */
#include "CommandLine.h"

#include <iostream>

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    return velmora::vsthost::runCommandLine (args, std::cout, std::cerr);
}
