# Shared build helpers: one static library per folder, one test program per test file.

# ondaro_library(<target> [LIBS <lib>...] [DIRS <subfolder>...])
# Builds every .cpp/.h in the calling folder (and the listed subfolders) into a static library.
function(ondaro_library target)
  cmake_parse_arguments(ARG "" "" "LIBS;DIRS;EXCLUDE" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(d ${ARG_DIRS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# ondaro_program(<target> <library>): the thin main.cpp of a program folder.
function(ondaro_program target lib)
  add_executable(${target} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  target_link_libraries(${target} PRIVATE ${lib})
endfunction()

# ondaro_tests(LIBS <lib>... [LABELS <label>...])
# Every tst_*.cpp in the calling folder becomes one Qt Test program and one CTest case.
# Each case runs with its own HOME, XDG folders and TMPDIR (see tests/support).
function(ondaro_tests)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/helper_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/helper_*.h)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${helpers})
    target_link_libraries(${name} PRIVATE ondaro_testsupport Qt5::Test ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ONDARO_BIN_DIR=${ONDARO_BIN_DIR};ONDARO_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;ONDARO_BUILD_DIR=${CMAKE_BINARY_DIR}")
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()
