/*
 * Fills the values at construction, before anything can read them.
 */
#include "core/tables/MidiTable.h"

namespace tovel
{

MidiTable::MidiTable()
{
    fillLookUpTable();
}

MidiTable::~MidiTable() = default;

} // namespace tovel
