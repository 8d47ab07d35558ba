#pragma once

#include <stdexcept>
#include <string>

namespace velmora::vsthost
{

/** A failure to report to the user as it is: a missing plug-in, a corrupt MIDI file, an
    unwritable output. The command line turns it into a message and exit code 1. */
class HostError : public std::runtime_error
{
public:
    explicit HostError (const std::string& message) : std::runtime_error (message) {}
};

} // namespace velmora::vsthost
