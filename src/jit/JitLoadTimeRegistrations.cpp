// What the JIT language registers before the host calls the plug-in: its self-test.
//
// Nothing refers to this file by name, so a linker taking members from the archive on demand
// would drop it; every binary that links the language asks for the symbol below (see
// src/CMakeLists.txt), which pulls it in.

#include "jit/TovelJITUnitTest.h"

extern "C"
{
    int velmora_jit_load_time_registrations = 0;
}

namespace
{
xova::jit::TovelJITUnitTest tovelJitUnitTest;
} // namespace
