# The file-transfer test host: one engine with the file-transfer service per
# process, so transfers run between two real processes.
if(QNTL_TESTS)
  add_executable(qntl_filetransfer_host ${CMAKE_CURRENT_SOURCE_DIR}/services/testsupport/FileTransferHost.cpp)
  target_compile_options(qntl_filetransfer_host PRIVATE ${QNTL_WARNINGS})
  target_link_libraries(qntl_filetransfer_host PRIVATE qntl_static Threads::Threads)
  if(TARGET qntl_services_tests)
    add_dependencies(qntl_services_tests qntl_filetransfer_host)
  endif()
endif()
