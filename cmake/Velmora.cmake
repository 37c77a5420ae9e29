# Build helpers shared by the subsystem folders.
#
# Every folder is one library built from the sources lying in it; its tests are
# one executable built from <folder>/tests/*.cpp. Sources are globbed so that a
# new unit needs no edit of a build file.

# Precompiled headers. The Qt and GoogleTest headers that nearly every unit
# includes cost more to parse than most units' own code, so each kind of target
# parses them once, in a small host library whose precompiled header the targets
# of that kind reuse. Kinds: Core (Qt Core and the standard library), Widgets
# (and the common widgets), TestCore and TestWidgets (and GoogleTest).
set(VELMORA_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# Test programs and their fixtures are compiled with -Og in the default build:
# their time is spent in the libraries under test (built -O2) and the tools they
# run, while -O2 code generation of the test macros costs a quarter of their
# compile. Their precompiled headers are made the same way, as they must be.
set(VELMORA_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og>)
function(velmora_use_pch target kind)
  set(host velmora_pch_${kind})
  if(NOT TARGET ${host})
    add_library(${host} STATIC ${VELMORA_PCH_DIR}/Host.cpp)
    if(kind MATCHES "Core$")
      target_link_libraries(${host} PUBLIC Qt6::Core)
    else()
      target_link_libraries(${host} PUBLIC Qt6::Widgets)
    endif()
    if(kind MATCHES "^Test")
      target_link_libraries(${host} PUBLIC GTest::gtest GTest::gmock)
      target_compile_options(${host} PRIVATE ${VELMORA_TEST_COMPILE_OPTIONS})
    endif()
    target_precompile_headers(${host} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VELMORA_PCH_DIR}/${kind}.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# velmora_scope_package_flags(<target> <imported package target> <source>...)
# Links to <target> a package whose compile flags only <source>s need: the
# target gets the package's libraries, link options and include folders, and
# the flags (defines, options such as -fopenmp) apply to those sources alone,
# which are built without the precompiled header. The package target itself
# is left whole, so a target that links it directly gets all its flags.
function(velmora_scope_package_flags target package)
  string(MAKE_C_IDENTIFIER "velmora_linked_${package}" linked)
  if(NOT TARGET ${linked})
    # The package without its compile flags, made once where it is first used.
    add_library(${linked} INTERFACE IMPORTED)
    foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_DIRECTORIES INTERFACE_LINK_LIBRARIES
                     INTERFACE_LINK_OPTIONS)
      get_target_property(value ${package} ${property})
      if(value)
        set_property(TARGET ${linked} PROPERTY ${property} "${value}")
      endif()
    endforeach()
    get_target_property(options ${package} INTERFACE_COMPILE_OPTIONS)
    if("-fopenmp" IN_LIST options)
      # OpenMP's runtime is still needed at link time.
      set_property(TARGET ${linked} APPEND PROPERTY INTERFACE_LINK_OPTIONS -fopenmp)
    endif()
  endif()
  target_link_libraries(${target} PRIVATE ${linked})
  # Only the flags the package has: an unset property would read as
  # "<name>-NOTFOUND" and reach the compile line as a define.
  set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  foreach(kind OPTIONS DEFINITIONS)
    get_target_property(value ${package} INTERFACE_COMPILE_${kind})
    if(value)
      set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_${kind} ${value})
    endif()
  endforeach()
endfunction()

# velmora_library(<name> [CORE] [UNITS <unit>...] [EXCEPT <unit>...] [DEPENDS <targets>...])
# Builds the library velmora_<name> from the .cpp/.h files of the calling folder:
# all of them, only the units UNITS names, or all but those EXCEPT names. A unit
# is a file pair <unit>.h/<unit>.cpp (or a header alone). One folder may so give
# two libraries, such as a core without QtGui and the rest of the folder above it.
# CORE: the library links no QtGui (its units get the core precompiled header).
function(velmora_library name)
  cmake_parse_arguments(ARG "CORE" "" "UNITS;EXCEPT;DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(ARG_UNITS OR ARG_EXCEPT)
    set(kept)
    foreach(source ${sources})
      get_filename_component(unit ${source} NAME_WE)
      if(ARG_UNITS)
        list(FIND ARG_UNITS ${unit} found)
        if(found GREATER -1)
          list(APPEND kept ${source})
        endif()
      else()
        list(FIND ARG_EXCEPT ${unit} found)
        if(found EQUAL -1)
          list(APPEND kept ${source})
        endif()
      endif()
    endforeach()
    set(sources ${kept})
  endif()
  set(target velmora_${name})
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    # A folder whose first unit has not arrived yet.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(ARG_CORE)
    velmora_use_pch(${target} Core)
  else()
    velmora_use_pch(${target} Widgets)
  endif()
endfunction()

# velmora_tests(<name> [CORE] [DEPENDS <targets>...] [SUPPORT <unit>... [SUPPORT_DEPENDS <targets>...]])
# Builds <name>_tests from tests/*.cpp of the calling folder and registers every
# GoogleTest case with CTest. Tests run headless and find their fixtures through
# VELMORA_TEST_DATA (the folder's tests/data). CORE: the tests of a library
# without QtGui run under a QCoreApplication and link no QtGui either.
# SUPPORT: the units of tests/ that other folders' tests use too (fixtures,
# readers) go into the library <name>_testsupport, built once and linked by
# <name>_tests and by whichever test program needs them; SUPPORT_DEPENDS are
# the other support libraries they build on.
function(velmora_tests name)
  cmake_parse_arguments(ARG "CORE" "" "DEPENDS;SUPPORT;SUPPORT_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT sources)
    return()
  endif()
  if(ARG_CORE)
    set(main velmora_testmain_core)
    set(pch TestCore)
  else()
    set(main velmora_testmain)
    set(pch TestWidgets)
  endif()
  set(target ${name}_tests)
  if(ARG_SUPPORT)
    set(support)
    foreach(unit ${ARG_SUPPORT})
      list(APPEND support ${CMAKE_CURRENT_SOURCE_DIR}/tests/${unit}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/${unit}.h)
    endforeach()
    list(REMOVE_ITEM sources ${support})
    add_library(${name}_testsupport STATIC ${support})
    # The test helpers without a main: the program that links this chooses
    # its own (core or widgets).
    target_link_libraries(${name}_testsupport PUBLIC ${ARG_DEPENDS} ${ARG_SUPPORT_DEPENDS} velmora_testsupport
                                                     GTest::gtest GTest::gmock)
    target_compile_options(${name}_testsupport PRIVATE ${VELMORA_TEST_COMPILE_OPTIONS})
    velmora_use_pch(${name}_testsupport ${pch})
    list(APPEND ARG_DEPENDS ${name}_testsupport)
  endif()
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${VELMORA_TEST_COMPILE_OPTIONS})
  velmora_use_pch(${target} ${pch})
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} ${main} GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    VELMORA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

# velmora_benchmark(<name> <source> [DEPENDS <targets>...])
# A benchmark program printing its own figures; built, never run by the tests.
function(velmora_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPENDS})
  velmora_use_pch(bench_${name} Widgets)
  if(TARGET benchmark::benchmark)
    target_link_libraries(bench_${name} PRIVATE benchmark::benchmark)
  endif()
endfunction()

# The program folder: the main executable, the Encoder beside it, and the
# program's own data ("Presets/", "Data/") that ProgramPath finds there.
set(VELMORA_PROGRAM_DIR ${CMAKE_BINARY_DIR}/apps/velmora)

# velmora_beside_dvdtitles(<target>)
# A program that reads DVD titles starts the helper "DvdTitles" from its own
# folder (ProgramPath), as the main program and the Encoder find it in the
# program folder; a test or benchmark program built elsewhere gets a link to
# it beside itself.
function(velmora_beside_dvdtitles target)
  add_dependencies(${target} dvdtitles)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${VELMORA_PROGRAM_DIR}/DvdTitles $<TARGET_FILE_DIR:${target}>/DvdTitles)
endfunction()
