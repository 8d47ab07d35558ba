# Read by CTest after the tools tests are discovered (see tests/CMakeLists.txt).
set_tests_properties(MidiNotePairing.AMillionNoteOnsPairInOnePass PROPERTIES TIMEOUT 60)
