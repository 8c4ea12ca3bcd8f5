// The program of a link check: it links one library whole with what the
// library declares it depends on (cmake/ZemTargets.cmake, zem_link_checks).
int main() { return 0; }
