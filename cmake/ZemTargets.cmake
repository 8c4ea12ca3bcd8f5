# Helpers that declare the project's libraries, programs, tests and benchmarks.
# Sources are collected per folder so that adding a file needs no edit here.

# The project's root (scripts/ lies there), also when a small project of the
# tests includes this file.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH ZEM_ROOT_DIR)

function(zem_apply_rules target)
  target_compile_options(${target} PRIVATE ${ZEM_WARNING_FLAGS})
endfunction()

# zem_test_code(<targets...>)
# Compiles the targets with the test code's options (ZEM_TEST_CODE_OPTIONS).
function(zem_test_code)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${ZEM_TEST_CODE_OPTIONS})
  endforeach()
endfunction()

# zem_check_unused(<targets...>)
# With ZEM_CHECK_UNUSED_PROGRAMS, each program is checked, not linked: its
# "link" runs scripts/link-check.sh, which fails on a symbol that neither the
# program nor what it links defines, and writes a short text file in place
# of the program.
function(zem_check_unused)
  if(ZEM_CHECK_UNUSED_PROGRAMS)
    foreach(target IN LISTS ARGN)
      set_target_properties(${target} PROPERTIES
        CXX_LINKER_LAUNCHER ${ZEM_ROOT_DIR}/scripts/link-check.sh
        C_LINKER_LAUNCHER ${ZEM_ROOT_DIR}/scripts/link-check.sh)
    endforeach()
  endif()
endfunction()

# zem_unity(<target> <batch size>)
# With ZEM_UNITY (the checked builds), the library or test program compiles
# its sources in batches: one compiler run per batch parses the shared headers
# and compiles the templates they share once. Names local to a file
# (anonymous namespaces, statics) must then differ between the files of a
# target; a file that cannot share a batch is marked with zem_unity_alone.
function(zem_unity target batch)
  if(ZEM_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# zem_unity_alone(<files...>)
# Compiles the files of the current folder on their own in a unity build.
function(zem_unity_alone)
  foreach(f IN LISTS ARGN)
    set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# zem_library(<name> [DEPENDS <libs...>] [NEIGHBOURS <libs...>] [SUBDIRS <dirs...>]
#             [EXCLUDE <regexes...>])
# A static library made of every .cpp/.c file of the current source folder
# (and its sub-folders listed in SUBDIRS); a folder of headers only makes an
# interface library.
# DEPENDS and NEIGHBOURS are both linked with the library; a program may link
# another library in place of a neighbour (REPLACE of zem_program and
# zem_test_suite). Subsystems that are stand-ins today are neighbours of their
# callers, so that a test can link a recording library instead.
function(zem_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;NEIGHBOURS;SUBDIRS;EXCLUDE" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub IN LISTS ARG_SUBDIRS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZEM_LIBRARIES ${name})
  # The library's link dependencies, for the graph zem_write_library_graph writes.
  set_property(GLOBAL PROPERTY ZEM_LINKS_${name} ${ARG_DEPENDS} ${ARG_NEIGHBOURS})
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} ${scope} ${ARG_DEPENDS})
  # A neighbour is linked like a dependency, unless the program being linked
  # names a replacement for it (property ZEM_REPLACE_<neighbour>).
  foreach(n IN LISTS ARG_NEIGHBOURS)
    set(replacement "$<TARGET_PROPERTY:ZEM_REPLACE_${n}>")
    target_link_libraries(${name} ${scope} "$<IF:$<BOOL:${replacement}>,${replacement},${n}>")
  endforeach()
  if(sources)
    zem_apply_rules(${name})
    zem_unity(${name} ${ZEM_UNITY_BATCH})
  endif()
endfunction()

# zem_replace_neighbours(<target> <lib> <replacement> ...)
# Links the program target with each replacement wherever a library names the
# lib as a neighbour.
function(zem_replace_neighbours target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs old new)
    set_property(TARGET ${target} PROPERTY ZEM_REPLACE_${old} ${new})
  endwhile()
endfunction()

# zem_program(<name> SOURCES <files...> [DEPENDS <libs...>] [REPLACE <lib> <replacement> ...])
function(zem_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;REPLACE" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  zem_replace_neighbours(${name} ${ARG_REPLACE})
  zem_apply_rules(${name})
endfunction()

# zem_test_suite(<area> [DEPENDS <libs...>] [REPLACE <lib> <replacement> ...] [LABEL <label>]
#                [THREADED <gtest patterns...>] [LOW_STACK])
# One GoogleTest program per test folder, made of every *_test.cpp in it, with
# each test registered in CTest on its own, labelled with the area (or LABEL).
# LOW_STACK runs the tests on a thread whose stack lies below 4 GiB (suites
# whose code puts addresses of locals into 32-bit slots).
# Tests matching a THREADED pattern (gtest filter syntax, e.g. "Locks.*") are
# labelled <area>-threads instead (ctest -L takes a regular expression, so
# `-L threads` finds them and `-L <area>` still does): `make tsan` runs them
# under ThreadSanitizer. Tests matching a SERIAL pattern measure the machine's
# time or processor use: they run as one CTest test, <program>.serial, that
# CTest runs while no other test runs.
function(zem_test_suite area)
  cmake_parse_arguments(ARG "LOW_STACK" "LABEL" "DEPENDS;REPLACE;THREADED;SERIAL" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL ${area})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target ${area}_tests)
  add_executable(${target} ${sources})
  if(ARG_LOW_STACK)
    target_link_libraries(${target} PRIVATE zem_test_main_low_stack ${ARG_DEPENDS})
  else()
    target_link_libraries(${target} PRIVATE zem_test_main ${ARG_DEPENDS})
  endif()
  zem_replace_neighbours(${target} ${ARG_REPLACE})
  zem_apply_rules(${target})
  zem_test_code(${target})
  # The test framework is parsed once for every program: the header
  # precompiled for the test entry (tests/CMakeLists.txt) serves them all.
  target_precompile_headers(${target} REUSE_FROM zem_test_main)
  # In batches as the libraries are: the templates the tests share (the test
  # framework's, the standard library's) are instantiated and compiled once
  # per batch instead of once per file.
  # (A fixture in an anonymous namespace is then defined in a file the batch
  # includes, which GCC's subobject-linkage warning takes for a header.)
  zem_unity(${target} ${ZEM_TEST_UNITY_BATCH})
  if(ZEM_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set(environment)
  if(ZEM_SANITIZE)
    # Locals stay on the real stack (their addresses may enter 32-bit slots).
    list(APPEND environment "ASAN_OPTIONS=detect_stack_use_after_return=0")
  endif()
  list(JOIN ARG_THREADED ":" threaded)
  list(JOIN ARG_SERIAL ":" serial)
  set(apart ${ARG_THREADED} ${ARG_SERIAL})
  if(apart)
    list(JOIN apart ":" apart)
    set(others "-${apart}")
  else()
    set(others "*")
  endif()
  if(ZEM_TEST_EACH)
    # Every test its own CTest test (and its own process).
    set(properties TIMEOUT 300 ENVIRONMENT "${environment}")
    gtest_discover_tests(${target} TEST_FILTER "${others}"
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties} LABELS ${ARG_LABEL})
    if(threaded)
      gtest_discover_tests(${target} TEST_FILTER "${threaded}"
        DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties} LABELS ${ARG_LABEL}-threads)
    endif()
    if(serial)
      gtest_discover_tests(${target} TEST_FILTER "${serial}"
        DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties} LABELS ${ARG_LABEL} RUN_SERIAL TRUE)
    endif()
  else()
    # A few processes per program, each running a share of its tests: a
    # process start (sanitizer set-up, the engine arena, the registration of
    # every test) costs more than most tests. The count of tests written in
    # the sources sets the number of shards.
    set(count 0)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
      list(LENGTH lines n)
      math(EXPR count "${count} + ${n}")
    endforeach()
    math(EXPR shards "(${count} + ${ZEM_TESTS_PER_SHARD} - 1) / ${ZEM_TESTS_PER_SHARD}")
    if(shards LESS 1)
      set(shards 1)
    endif()
    zem_test_shards(${target} ${target} "${others}" ${shards} ${ARG_LABEL} "${environment}")
    if(threaded)
      zem_test_shards(${target} ${target}.threads "${threaded}" 1 ${ARG_LABEL}-threads "${environment}")
    endif()
    if(serial)
      zem_test_shards(${target} ${target}.serial "${serial}" 1 ${ARG_LABEL} "${environment}")
      set_tests_properties(${target}.serial/1of1 PROPERTIES RUN_SERIAL TRUE)
    endif()
  endif()
endfunction()

# zem_test_shards(<program> <name> <gtest filter> <shards> <label> <environment>)
# Registers the program's tests that match the filter as <shards> CTest tests
# named <name>/<i>of<shards>, each running every shards-th test (GoogleTest's
# own sharding). A failing shard prints its output, where GoogleTest names
# each failed test ("[  FAILED  ] Suite.Test").
function(zem_test_shards program name filter shards label environment)
  foreach(i RANGE 1 ${shards})
    math(EXPR index "${i} - 1")
    add_test(NAME ${name}/${i}of${shards} COMMAND ${program} --gtest_filter=${filter} --gtest_brief=1)
    set(env ${environment} GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${index})
    set_tests_properties(${name}/${i}of${shards} PROPERTIES LABELS ${label} TIMEOUT 900 ENVIRONMENT "${env}")
  endforeach()
endfunction()

# zem_benchmark(<name> SOURCES <files...> [DEPENDS <libs...>])
function(zem_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE zem_bench_common ${ARG_DEPENDS})
  zem_apply_rules(${name})
endfunction()

# zem_link_checks()
# One check per project library: the library's objects with what it declares
# (dependencies and neighbours) and nothing else, which fails the build when
# the library uses a symbol without declaring where it comes from. The check
# is a link that scripts/link-check.sh carries out in place of the linker: it
# compares the symbols the objects need with those the command's libraries
# define (nm), and writes no program.
function(zem_link_checks)
  get_property(libraries GLOBAL PROPERTY ZEM_LIBRARIES)
  foreach(lib IN LISTS libraries)
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()  # a folder of headers only links nothing
    endif()
    # Every object of the library, then the library itself for what it links.
    add_executable(link_check_${lib} $<TARGET_OBJECTS:${lib}>)
    target_link_libraries(link_check_${lib} PRIVATE ${lib})
    set_target_properties(link_check_${lib} PROPERTIES
      LINKER_LANGUAGE CXX
      CXX_LINKER_LAUNCHER ${ZEM_ROOT_DIR}/scripts/link-check.sh
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link_checks)
  endforeach()
endfunction()

# zem_write_library_graph(<file>)
# Writes one line per project library: its name, then the project libraries it
# names as DEPENDS or NEIGHBOURS. A project interface library made without
# zem_library (such as `base`) gets a line of the libraries it links; outside
# libraries (ZLIB::ZLIB, ...) are left out. scripts/check-library-loops.sh
# reads the file and fails on any loop.
function(zem_write_library_graph file)
  get_property(libraries GLOBAL PROPERTY ZEM_LIBRARIES)
  set(text "")
  set(pending "")
  foreach(lib IN LISTS libraries)
    get_property(links GLOBAL PROPERTY ZEM_LINKS_${lib})
    set(line "${lib}")
    foreach(dep IN LISTS links)
      if(dep IN_LIST libraries)
        string(APPEND line " ${dep}")
      elseif(TARGET ${dep})
        get_target_property(imported ${dep} IMPORTED)
        if(NOT imported)
          string(APPEND line " ${dep}")
          list(APPEND pending ${dep})
        endif()
      endif()
    endforeach()
    string(APPEND text "${line}\n")
  endforeach()
  list(REMOVE_DUPLICATES pending)
  foreach(group IN LISTS pending)
    get_target_property(members ${group} INTERFACE_LINK_LIBRARIES)
    set(line "${group}")
    foreach(dep IN LISTS members)
      if(dep IN_LIST libraries)
        string(APPEND line " ${dep}")
      endif()
    endforeach()
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
