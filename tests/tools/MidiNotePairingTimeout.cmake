# Read by CTest after the tests are discovered (see tests/CMakeLists.txt): the hostile MIDI
# tests run about a second; passes that scan ahead from every note-on take minutes.
set_tests_properties(MidiNotePairing.AMillionNoteOnsPairInOnePass MidiSequence.AHostileFileOfAMillionNoteOnsLoadsStoresAndRestores PROPERTIES TIMEOUT 60)
