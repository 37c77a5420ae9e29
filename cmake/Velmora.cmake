# Build helpers shared by the subsystem folders.
#
# Every folder is one library built from the sources lying in it; its tests are
# one executable built from <folder>/tests/*.cpp. Sources are globbed so that a
# new unit needs no edit of a build file.

# velmora_library(<name> [UNITS <unit>...] [EXCEPT <unit>...] [DEPENDS <targets>...])
# Builds the library velmora_<name> from the .cpp/.h files of the calling folder:
# all of them, only the units UNITS names, or all but those EXCEPT names. A unit
# is a file pair <unit>.h/<unit>.cpp (or a header alone). One folder may so give
# two libraries, such as a core without QtGui and the rest of the folder above it.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "UNITS;EXCEPT;DEPENDS" ${ARGN})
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
endfunction()

# velmora_tests(<name> [CORE] [DEPENDS <targets>...])
# Builds <name>_tests from tests/*.cpp of the calling folder and registers every
# GoogleTest case with CTest. Tests run headless and find their fixtures through
# VELMORA_TEST_DATA (the folder's tests/data). CORE: the tests of a library
# without QtGui run under a QCoreApplication and link no QtGui either.
function(velmora_tests name)
  cmake_parse_arguments(ARG "CORE" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT sources)
    return()
  endif()
  set(target ${name}_tests)
  add_executable(${target} ${sources})
  if(ARG_CORE)
    set(main velmora_testmain_core)
  else()
    set(main velmora_testmain)
  endif()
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
