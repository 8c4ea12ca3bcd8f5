# Helpers that declare the project's libraries, programs, tests and benchmarks.
# Sources are collected per folder so that adding a file needs no edit here.

function(zem_apply_rules target)
  target_compile_options(${target} PRIVATE ${ZEM_WARNING_FLAGS})
endfunction()

# zem_library(<name> [DEPENDS <libs...>] [SOURCES_GLOB <globs...>])
# A static library made of every .cpp/.c file of the current source folder
# (and its sub-folders listed in SUBDIRS).
function(zem_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SUBDIRS;EXCLUDE" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${sources})
  set_property(GLOBAL APPEND PROPERTY ZEM_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  zem_apply_rules(${name})
endfunction()

# zem_program(<name> SOURCES <files...> [DEPENDS <libs...>])
function(zem_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  zem_apply_rules(${name})
endfunction()

# zem_test_suite(<area> [DEPENDS <libs...>])
# One GoogleTest program per test folder, made of every *_test.cpp in it, with
# each test registered in CTest on its own.
function(zem_test_suite area)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target ${area}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE zem_test_main ${ARG_DEPENDS})
  zem_apply_rules(${target})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${area})
endfunction()

# zem_benchmark(<name> SOURCES <files...> [DEPENDS <libs...>])
function(zem_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zem_bench_common ${ARG_DEPENDS})
  zem_apply_rules(${name})
endfunction()
