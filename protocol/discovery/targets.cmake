# The host program of the multi-process discovery tests.
add_executable(qntl_discovery_test_host ${CMAKE_CURRENT_SOURCE_DIR}/discovery/testsupport/DiscoveryTestHost.cpp)
target_link_libraries(qntl_discovery_test_host PRIVATE qntl_static)
target_compile_options(qntl_discovery_test_host PRIVATE ${QNTL_WARNINGS})
set_target_properties(qntl_discovery_test_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
if(TARGET qntl_discovery_tests)
  add_dependencies(qntl_discovery_tests qntl_discovery_test_host)
endif()
