# Test hosts: programs that each run one whole engine, so that multi-process
# tests run their peers as separate programs. They live with the engine
# because each builds one; the tests that start them may sit in lower
# folders, which need only the built program, not its code.
if(QNTL_TESTS)
  # (name, source, test program that starts it, output folder)
  function(qntl_add_test_host name source tests)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/engine/testsupport/${source})
    target_compile_options(${name} PRIVATE ${QNTL_WARNINGS})
    target_link_libraries(${name} PRIVATE qntl_engine Threads::Threads)
    if(TARGET ${tests})
      add_dependencies(${tests} ${name})
    endif()
  endfunction()

  # One engine per process for the engine's own two-process tests.
  qntl_add_test_host(qntl_test_host TestHost.cpp qntl_engine_tests)
  # A device that answers "get", "set" and "exec" from a small table, for
  # the device proxy's multi-process tests.
  qntl_add_test_host(qntl_device_host DeviceHost.cpp qntl_engine_tests)
  # An engine with the file-transfer service, so transfers run between two
  # real processes.
  qntl_add_test_host(qntl_filetransfer_host FileTransferHost.cpp qntl_services_tests)
  # The host of the multi-process discovery tests.
  qntl_add_test_host(qntl_discovery_test_host DiscoveryTestHost.cpp qntl_discovery_tests)
  set_target_properties(qntl_discovery_test_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
