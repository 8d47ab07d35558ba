#pragma once

#include "jit/FunctionClass.h"

namespace xova::jit
{

/** The "Math" class every global scope holds: the constants PI, E, SQRT2 and FORTYTWO and the
    mathematical functions for double, float and int. The natives of min, max, range and abs
    compute what their inlined instructions do (min and max pick the second operand unless the
    first is strictly smaller or bigger, abs clears the sign bit), so a result does not depend on
    whether a call was inlined, called or folded. abs, max, min, range, sign, map and fmod carry
    inliners that the code generator runs in place of a call: the float and double forms in SSE
    (fmod on the x87 unit), the int min and max by a compare and a conditional move. [any thread]
    for the natives; the class is built on the compiling thread. */
class MathFunctions : public FunctionClass
{
public:
    MathFunctions();
};

} // namespace xova::jit
