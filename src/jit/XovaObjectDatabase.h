#pragma once

namespace xova
{

namespace jit
{
class Compiler;
}

/** The ready-made complex types the test runner and the playground give a compiler before it
    compiles: "sfloat", "sdouble", "PrepareSpecs", "TovelEvent" and "container::chain".
    [the compiling thread] */
struct XovaObjectDatabase
{
    /** Registers the types in that order; a type the compiler already has is kept. */
    static void registerObjects (jit::Compiler& compiler);
};

} // namespace xova
