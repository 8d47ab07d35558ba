#pragma once

namespace xova::jit
{

class Compiler;

/** The serial container "container::chain": a variadic type whose prepare, processSingle and
    reset call the function of that name on each child in order, and whose get<N> is the N-th
    child itself. */
struct ChainType
{
    /** Makes the template known to the compiler. Its prepare takes the "PrepareSpecs" type the
        compiler has (register that type first); the span of two floats of processSingle is
        registered when the compiler lacks it. A second call keeps the first template.
        [the compiling thread] */
    static void registerChain (Compiler& compiler);
};

} // namespace xova::jit
