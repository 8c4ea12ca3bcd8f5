# Compiler and linker rules shared by every target of the project.

find_program(ZEM_CCACHE ccache)
if(ZEM_CCACHE)
  # The test programs' precompiled header is cacheable only when the cache
  # overlooks the header's macros and time stamps.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${ZEM_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# Static engine data must have addresses below 4 GiB: every executable is
# linked as a classic (non position-independent) executable.
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
add_compile_options(-fno-pie)
add_link_options(-no-pie)

# The checked builds link with lld, single-threaded, where it is installed
# (scripts/install-deps.sh installs it), else with mold, else with the
# compiler's default linker. Measured on the test programs and tools of the
# checked build, two links at a time: the default linker 157 processor-seconds
# (100 s wall), mold 82 (31 s), lld 55 (38 s), lld on one thread 42 (33 s).
# On two cores the build keeps both busy, so processor time is what counts.
option(ZEM_FAST_LINK "Link with lld, else mold, where installed" OFF)
if(ZEM_FAST_LINK)
  find_program(ZEM_LLD ld.lld)
  find_program(ZEM_MOLD mold)
  if(ZEM_LLD)
    add_link_options(-fuse-ld=lld -Wl,--threads=1)
  elseif(ZEM_MOLD)
    add_link_options(-fuse-ld=mold)
  else()
    message(STATUS "Neither lld nor mold found: linking with the default linker")
  endif()
endif()

# The test programs' own files, the tools and the fuzz targets compile without
# optimization in the checked builds (zem_test_code): at -O1 the sanitized
# test files took two and a half times as long to compile, for test code that
# spends its time in the engine's libraries, which keep the preset's level.
# Test code also leaves out three of the undefined-behaviour checks, which
# cost it a third of its compile time at -O0: null (AddressSanitizer reports
# a null access itself), alignment and vptr. The libraries keep every check.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND ZEM_BUILD_TESTS)
  set(ZEM_TEST_CODE_OPTIONS -O0)
  if(ZEM_SANITIZE)
    list(APPEND ZEM_TEST_CODE_OPTIONS -fno-sanitize=null,alignment,vptr)
  endif()
endif()

# In the checked builds, the programs that no test runs (tools used by hand,
# the fuzz targets outside `make fuzz`) are checked as the libraries are
# (scripts/link-check.sh: every symbol they use is defined by what they link)
# instead of linked.
option(ZEM_CHECK_UNUSED_PROGRAMS "Check the programs no test runs instead of linking them" OFF)

# Bit-exact float arithmetic: no contraction into fused multiply-adds and no
# fast-math reordering.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(ZEM_SANITIZE AND ZEM_TSAN)
  message(FATAL_ERROR "ZEM_SANITIZE and ZEM_TSAN exclude each other")
endif()
if(ZEM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(ZEM_SANITIZE)
  # No fake stacks for use-after-return checks: the addresses of locals of
  # the low-stack engine threads must stay on those stacks (they may enter
  # 32-bit slots).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer --param=asan-use-after-return=0)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warning flags for the project's own targets (not for imported code).
set(ZEM_WARNING_FLAGS -Wall -Wextra -Wshadow -Wold-style-cast -Wnon-virtual-dtor -Wcast-qual)
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  list(APPEND ZEM_WARNING_FLAGS -Werror)
  # CI keeps line tables only (-g1, after the preset's -g, wins): the
  # sanitizers' reports still name file and line, and the build spends about
  # a fifth less processor time than with full debug information.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-g1)
  endif()
endif()
