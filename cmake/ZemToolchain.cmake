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
