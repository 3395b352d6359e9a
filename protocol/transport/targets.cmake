# The engine test host: one engine per process, so two-process tests run
# peers as separate programs.
if(QNTL_TESTS)
  add_executable(qntl_test_host ${CMAKE_CURRENT_SOURCE_DIR}/transport/testsupport/TestHost.cpp)
  target_compile_options(qntl_test_host PRIVATE ${QNTL_WARNINGS})
  target_link_libraries(qntl_test_host PRIVATE qntl_static Threads::Threads)
  if(TARGET qntl_transport_tests)
    add_dependencies(qntl_transport_tests qntl_test_host)
  endif()
endif()
