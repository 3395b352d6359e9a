# qntl_add_tests(<name> <folder> [LIBS ...])
# Builds every *_test.cpp of <folder> into one GoogleTest program and
# registers its cases with CTest.
function(qntl_add_tests name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT QNTL_TESTS)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_compile_options(${name} PRIVATE ${QNTL_WARNINGS})
  # Test support is included by its path from the repository root.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE QNTL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${folder}/testdata"
                                             QNTL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# qntl_sources(<out-var> <folder>...) collects the library sources of the
# folders, leaving out tests and test-only helpers.
function(qntl_sources out)
  set(_all)
  foreach(folder ${ARGN})
    file(GLOB _src CONFIGURE_DEPENDS ${folder}/*.cpp)
    list(FILTER _src EXCLUDE REGEX "_test\\.cpp$")
    list(FILTER _src EXCLUDE REGEX "/testsupport/")
    list(APPEND _all ${_src})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# qntl_add_layer(<folder> [<lower folder>])
# Builds the library sources of protocol/<folder> once, as qntl_<folder>_obj,
# and makes the static library qntl_<folder> of them that links the layer
# below it. The folder's tests link qntl_<folder>.
function(qntl_add_layer folder)
  set(lower ${ARGN})
  qntl_sources(_src ${folder})
  add_library(qntl_${folder}_obj OBJECT ${_src})
  target_compile_definitions(qntl_${folder}_obj PRIVATE QNTL_BUILDING)
  target_compile_options(qntl_${folder}_obj PRIVATE ${QNTL_WARNINGS})
  target_link_libraries(qntl_${folder}_obj PUBLIC qntl_obj)
  add_library(qntl_${folder} STATIC $<TARGET_OBJECTS:qntl_${folder}_obj>)
  target_link_libraries(qntl_${folder} PUBLIC qntl_obj)
  if(lower)
    target_link_libraries(qntl_${folder} PUBLIC qntl_${lower})
  endif()
endfunction()
