# The core tests run real qntldev processes on loopback as the devices the
# gateway talks to.
if(TARGET qcvgtwy_core_tests AND TARGET qntldev)
  target_compile_definitions(qcvgtwy_core_tests PRIVATE
    QNTLDEV_PROGRAM="$<TARGET_FILE:qntldev>"
    QNTLDEV_EXAMPLE_DIR="${CMAKE_SOURCE_DIR}/vdevice/example")
  add_dependencies(qcvgtwy_core_tests qntldev)
endif()
