// The program that builds the shared precompiled header of the tests and of the benchmarks (see
// tests/CMakeLists.txt and bench/CMakeLists.txt).
int main() { return 0; }
