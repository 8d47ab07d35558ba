#include "scripting/engine/CodeLocation.h"

namespace tovel
{

CodeLocation::LineAndColumn CodeLocation::getLineAndColumn() const noexcept
{
    LineAndColumn result;

    for (auto p = program.getCharPointer(); p.getAddress() < location.getAddress() && ! p.isEmpty(); ++result.charIndex)
    {
        if (p.getAndAdvance() == '\n')
        {
            ++result.line;
            result.column = 1;
        }
        else
        {
            ++result.column;
        }
    }

    return result;
}

} // namespace tovel
