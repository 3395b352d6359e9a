# qntl_testsupport: the test support of the repository root (testsupport/:
# BuildPath.h, TempFolder.h), included by its path from the root
# ("testsupport/TempFolder.h"). Every test program, test-support library,
# fuzz target and benchmark that uses it links this target; the include
# folder is the source tree's, which the compiler cache rewrites, so compile
# lines stay the same in every checkout.
if(NOT TARGET qntl_testsupport)
  add_library(qntl_testsupport INTERFACE)
  target_include_directories(qntl_testsupport INTERFACE ${CMAKE_SOURCE_DIR})
endif()

# qntl_kept_out_of_units(<out-var> <file> <directory>) says whether a source
# compiles alone rather than in a unit: it asks to (SKIP_UNITY_BUILD_INCLUSION),
# has flags of its own, or is made by the build.
function(qntl_kept_out_of_units out f dir)
  set(_kept_out OFF)
  foreach(p SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED)
    get_source_file_property(_v ${f} DIRECTORY ${dir} ${p})
    if(_v)
      set(_kept_out ON)
    endif()
  endforeach()
  set(${out} ${_kept_out} PARENT_SCOPE)
endfunction()

# qntl_unit_followers(<out-var> <target> <batch>) lists the C++ sources of a
# unity target that follow another in their unit. The first file of each
# unit and the files that compile alone have nothing before them in the
# build itself: only the others can lean on a neighbour's includes. Units
# take the files in the target's order, a batch at a time, passing over
# those kept out (SKIP_UNITY_BUILD_INCLUSION, or flags of their own).
function(qntl_unit_followers out name batch)
  get_target_property(_src ${name} SOURCES)
  get_target_property(_dir ${name} SOURCE_DIR)
  list(FILTER _src EXCLUDE REGEX "^\\$<")
  set(_followers)
  set(_index 0)
  foreach(f ${_src})
    if(NOT f MATCHES "\\.cpp$")
      continue()
    endif()
    qntl_kept_out_of_units(_kept_out ${f} ${_dir})
    if(_kept_out)
      continue()
    endif()
    math(EXPR _place "${_index} % ${batch}")
    if(NOT _place EQUAL 0)
      if(NOT IS_ABSOLUTE ${f})
        set(f ${_dir}/${f})
      endif()
      list(APPEND _followers ${f})
    endif()
    math(EXPR _index "${_index} + 1")
  endforeach()
  set(${out} ${_followers} PARENT_SCOPE)
endfunction()

# qntl_syntax_check(<target> <file>...) compiles the files alone for syntax
# only, with the target's flags (<target>_alone, gathered under the target
# qntl_test_includes): a file that does not include what it uses fails there.
function(qntl_syntax_check name)
  add_library(${name}_alone OBJECT EXCLUDE_FROM_ALL ${ARGN})
  set_target_properties(${name}_alone PROPERTIES UNITY_BUILD OFF CXX_COMPILER_LAUNCHER "")
  target_include_directories(${name}_alone PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${name}_alone PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_compile_options(${name}_alone PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS> -fsyntax-only)
  # Headers generated for the target are there once it is built.
  add_dependencies(${name}_alone ${name})
  add_dependencies(qntl_test_includes ${name}_alone)
endfunction()

# qntl_test_program(<target>) gives a test program the build settings every
# test program shares.
#
# Its files compile sixteen to a unit (unity build; 32 under ThreadSanitizer):
# at -O0 under the sanitizers most of a test file's compile is code for the
# inline functions and templates it shares with its neighbours (GoogleTest,
# the standard library, Boost), emitted once per unit. The helpers of a
# program's test files have names of their own across the program, so any
# of them can share a unit: a new helper under a name the program already
# uses fails to compile as a redefinition, or quietly overloads it, so give
# it its own.
#
# Merged files could lean on each other's includes, so each file that
# follows another in its unit is also compiled alone for syntax only
# (qntl_syntax_check, which the test command builds): a file that does not
# include what it uses fails there.
if(NOT TARGET qntl_test_includes)
  add_custom_target(qntl_test_includes)
endif()
set(QNTL_TEST_UNITY_BATCH 16)
if(QNTL_TSAN)
  # No developer edits in the ThreadSanitizer build, and the sanitizer build
  # checks the includes: it takes units twice as large, which compile in less
  # time in all.
  set(QNTL_TEST_UNITY_BATCH 32)
endif()
set(QNTL_EMPTY_SOURCE ${CMAKE_BINARY_DIR}/qntl_empty.cpp)
file(CONFIGURE OUTPUT ${QNTL_EMPTY_SOURCE} CONTENT "")
# Parsing GoogleTest is about half of a lone file's syntax check, so it is
# parsed once for every test program, as one precompiled header
# (qntl_check_pch). Its image is only taken by a compile with the flags and
# macros it was made with, so it is made with what all test code shares: no
# program's own macros are read by GoogleTest, and the lone files compile
# without position-independent code. Taken in first, it can hide only a
# missing include of GoogleTest itself, which every test file has.
#
# The tests of the protocol library and of what is built on it (the trees
# in QNTL_ASIO_TREES) spend about a third of their check in Boost.Asio,
# Beast and JsonCpp, so theirs is made with those too (qntl_check_pch_asio,
# with the macros those trees compile with). It can hide a missing include of
# one of those libraries as well; a missing include of the project's own
# headers, which is what the check is for, it cannot.
set(QNTL_ASIO_TREES protocol gateway gatewaysvc vdevice prototest)
if(QNTL_TESTS AND NOT TARGET qntl_check_pch)
  foreach(_pch qntl_check_pch qntl_check_pch_asio)
    add_library(${_pch} OBJECT EXCLUDE_FROM_ALL ${QNTL_EMPTY_SOURCE})
    set_target_properties(${_pch} PROPERTIES CXX_COMPILER_LAUNCHER "" QNTL_TEST_CODE ON POSITION_INDEPENDENT_CODE OFF
                                             UNITY_BUILD OFF)
    target_compile_options(${_pch} PRIVATE ${QNTL_WARNINGS})
    target_link_libraries(${_pch} PRIVATE GTest::gtest)
  endforeach()
  target_precompile_headers(qntl_check_pch PRIVATE <gtest/gtest.h>)
  # qntl_obj carries the protocol library's macros and include folders.
  target_link_libraries(qntl_check_pch_asio PRIVATE qntl_obj)
  target_precompile_headers(qntl_check_pch_asio PRIVATE <gtest/gtest.h> <boost/asio.hpp> <boost/asio/ssl.hpp>
                                                        <boost/beast.hpp> <json/json.h>)
endif()
function(qntl_test_program name)
  # QNTL_TEST_CODE: test code, which the fuzz build's coverage leaves out.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QNTL_TEST_UNITY_BATCH} QNTL_TEST_CODE ON)
  qntl_unit_followers(_check ${name} ${QNTL_TEST_UNITY_BATCH})
  if(NOT _check)
    set(_check ${QNTL_EMPTY_SOURCE})
  endif()
  qntl_syntax_check(${name} ${_check})
  qntl_check_takes_pch(${name})
endfunction()

# qntl_check_takes_pch(<target>) gives the syntax check of a target's files
# (<target>_alone) the precompiled header of its tree, made as the check's
# flags must match it: without position-independent code, and outside the
# fuzz build's coverage. Code held to C++17 parses without one.
function(qntl_check_takes_pch name)
  set_target_properties(${name}_alone PROPERTIES QNTL_TEST_CODE ON POSITION_INDEPENDENT_CODE OFF)
  get_target_property(_std ${name} CXX_STANDARD)
  if(_std STREQUAL "17")
    return()
  endif()
  get_target_property(_dir ${name} SOURCE_DIR)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_dir})
  string(REGEX MATCH "^[^/]+" _tree "${_rel}")
  if(_tree IN_LIST QNTL_ASIO_TREES)
    target_precompile_headers(${name}_alone REUSE_FROM qntl_check_pch_asio)
  else()
    target_precompile_headers(${name}_alone REUSE_FROM qntl_check_pch)
  endif()
endfunction()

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
  qntl_test_program(${name})
  target_compile_options(${name} PRIVATE ${QNTL_WARNINGS})
  # Test support is included by its path from the repository root.
  target_link_libraries(${name} PRIVATE qntl_testsupport ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  qntl_path_definitions(${name} QNTL_TEST_DATA_DIR ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/testdata
                                 QNTL_BINARY_DIR ${CMAKE_BINARY_DIR})
  qntl_discover_tests(${name})
endfunction()

# qntl_discover_tests(<program> [TIMEOUT <seconds>])
# Registers the cases of a GoogleTest program with CTest, each with a time
# limit (300 s unless told). A value-parameterised case keeps its index or
# its given name: a value printed as its bytes would put addresses into
# the case's name.
function(qntl_discover_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT ${ARG_TIMEOUT})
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

# qntl_layer_list(<out-var> <section>) reads the layers of one section of
# layers.txt, lowest first: the first word of each line of the section
# that is neither blank nor a comment. scripts/check-layers.sh reads the same
# list; a change to it configures anew.
function(qntl_layer_list out section)
  set(_list ${CMAKE_SOURCE_DIR}/layers.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_list})
  file(STRINGS ${_list} _lines)
  set(_inside FALSE)
  set(_layers)
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "#.*" "" _line "${_line}")
    string(STRIP "${_line}" _line)
    if(_line MATCHES "^\\[([^]]*)\\]$")
      string(COMPARE EQUAL "${CMAKE_MATCH_1}" "${section}" _inside)
    elseif(_inside AND _line)
      string(REGEX REPLACE "[ \t].*" "" _line "${_line}")
      list(APPEND _layers ${_line})
    endif()
  endforeach()
  if(NOT _layers)
    message(FATAL_ERROR "layers.txt declares no layers of ${section}")
  endif()
  set(${out} ${_layers} PARENT_SCOPE)
endfunction()

# qntl_relocatable_units(<directory>) writes the units of every unity target
# defined in the directory and below it as files of our own, which include
# their sources by paths relative to the unit. CMake's own units include them
# by absolute path, so a checkout in another folder compiled different text
# and never hit the compiler cache; with relative paths, a clone anywhere
# whose build folder sits at the same place in it compiles the same bytes.
# Units take the files in the target's order, a batch at a time (C and C++
# apart), passing over those kept out, as qntl_unit_followers assumes.
function(qntl_relocatable_units dir)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${_subdirs})
    qntl_relocatable_units(${sub})
  endforeach()
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${_targets})
    get_target_property(_unity ${t} UNITY_BUILD)
    get_target_property(_pch ${t} PRECOMPILE_HEADERS)
    get_target_property(_pch_from ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT _unity OR _pch OR _pch_from)
      continue()
    endif()
    get_target_property(_batch ${t} UNITY_BUILD_BATCH_SIZE)
    if(NOT _batch)
      set(_batch 8)
    endif()
    # Under the sanitizers library code compiles in units as well; as with
    # the tests, each of its files that follows another in a unit is also
    # compiled alone for syntax (test programs have their check already).
    get_target_property(_test_code ${t} QNTL_TEST_CODE)
    if(QNTL_SANITIZE AND TARGET qntl_check_pch AND NOT _test_code)
      qntl_unit_followers(_check ${t} ${_batch})
      if(_check)
        qntl_syntax_check(${t} ${_check})
        qntl_check_takes_pch(${t})
        # The library's own flags carry the fuzz build's coverage, which
        # the precompiled header is made without.
        if(QNTL_FUZZ)
          target_compile_options(${t}_alone PRIVATE -fno-sanitize=fuzzer-no-link)
        endif()
      endif()
    endif()
    get_target_property(_src ${t} SOURCES)
    get_target_property(_tdir ${t} SOURCE_DIR)
    get_target_property(_bdir ${t} BINARY_DIR)
    set(_unit_dir ${_bdir}/qntl_units/${t})
    # Each source once: compiled as it is (generator expressions, headers,
    # files kept out), or taken into a unit of its language.
    set(_kept)
    set(_cxx)
    set(_c)
    foreach(f ${_src})
      if(NOT f MATCHES "^\\$<")
        if(NOT IS_ABSOLUTE ${f})
          set(f ${_tdir}/${f})
        endif()
        if(f MATCHES "\\.(cpp|cc|cxx|c)$")
          qntl_kept_out_of_units(_out ${f} ${_tdir})
          if(NOT _out)
            if(f MATCHES "\\.c$")
              list(APPEND _c ${f})
            else()
              list(APPEND _cxx ${f})
            endif()
            continue()
          endif()
        endif()
      endif()
      list(APPEND _kept ${f})
    endforeach()
    set(_units)
    foreach(lang cxx c)
      set(_index 0)
      set(_text "")
      foreach(f ${_${lang}})
        file(RELATIVE_PATH _rel ${_unit_dir} ${f})
        string(APPEND _text "#include \"${_rel}\"\n")
        math(EXPR _index "${_index} + 1")
        math(EXPR _place "${_index} % ${_batch}")
        if(_place EQUAL 0)
          qntl_write_unit(_unit ${_unit_dir} ${lang} ${_index} "${_text}")
          list(APPEND _units ${_unit})
          set(_text "")
        endif()
      endforeach()
      if(NOT _text STREQUAL "")
        qntl_write_unit(_unit ${_unit_dir} ${lang} ${_index} "${_text}")
        list(APPEND _units ${_unit})
      endif()
    endforeach()
    set_property(TARGET ${t} PROPERTY SOURCES ${_kept} ${_units})
    set_property(TARGET ${t} PROPERTY UNITY_BUILD OFF)
  endforeach()
endfunction()

# qntl_write_unit(<out-var> <folder> <lang> <index> <text>) writes one unit,
# leaving an unchanged one alone so that its object stays up to date.
function(qntl_write_unit out folder lang index text)
  set(_file ${folder}/unit_${index}.${lang})
  set(_old "")
  if(EXISTS ${_file})
    file(READ ${_file} _old)
  endif()
  if(NOT _old STREQUAL text)
    file(WRITE ${_file} "${text}")
  endif()
  set(${out} ${_file} PARENT_SCOPE)
endfunction()

# qntl_path_definitions(<target> <NAME> <path> [<NAME> <path>...]) defines
# each NAME for the target's code as the path, a file or folder of the source
# tree or of the build (a generator expression such as $<TARGET_FILE:...>
# counts as the build's). The compile sees only the path's place in its tree;
# testsupport/BuildPath.h finds the tree when the program runs, so the flags
# are the same in every checkout and the compiler cache serves them all.
function(qntl_path_definitions target)
  set(_args ${ARGN})
  set(_defs)
  while(_args)
    list(POP_FRONT _args _name _path)
    if(_path MATCHES "^\\$<")
      list(APPEND _defs "${_name}=QntlBuildPath::Binary(\"$<PATH:RELATIVE_PATH,${_path},${CMAKE_BINARY_DIR}>\")")
    else()
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${_path} NORMALIZE _in_build)
      if(_in_build)
        file(RELATIVE_PATH _rel ${CMAKE_BINARY_DIR} ${_path})
        list(APPEND _defs "${_name}=QntlBuildPath::Binary(\"${_rel}\")")
      else()
        file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_path})
        list(APPEND _defs "${_name}=QntlBuildPath::Source(\"${_rel}\")")
      endif()
    endif()
  endwhile()
  target_compile_definitions(${target} PRIVATE ${_defs})
  # testsupport/BuildPath.h finds the trees.
  target_link_libraries(${target} PRIVATE qntl_testsupport)
endfunction()

# qntl_quiet_log_files(<target>...) links into each test program that runs
# the protocol library in-process the environment that keeps its log from
# writing files where the tests run (protocol/messages/testsupport/
# QuietLogFiles.cpp).
function(qntl_quiet_log_files)
  foreach(name ${ARGN})
    if(TARGET ${name})
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/protocol/messages/testsupport/QuietLogFiles.cpp)
    endif()
  endforeach()
endfunction()
