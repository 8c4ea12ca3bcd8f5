# Sourced by the fuzz scripts: moves to the repository's top and configures
# the clang fuzzing build in build/fuzz (sanitizers on, engine libraries
# carrying the fuzzer's coverage probes, no tests).
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DZEM_SANITIZE=ON -DZEM_FUZZ=ON -DZEM_BUILD_TESTS=OFF >/dev/null
