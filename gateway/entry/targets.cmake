# The entry's tests run real qntldev processes as the gateway's devices.
if(TARGET qcvgtwy_entry_tests AND TARGET qntldev)
  target_include_directories(qcvgtwy_entry_tests PRIVATE ${PROJECT_SOURCE_DIR}/vdevice)
  target_compile_definitions(qcvgtwy_entry_tests PRIVATE
    QNTLDEV_PROGRAM="$<TARGET_FILE:qntldev>"
    QNTLDEV_EXAMPLE_DIR="${PROJECT_SOURCE_DIR}/vdevice/example")
  add_dependencies(qcvgtwy_entry_tests qntldev)
endif()
# The registration test runs a private RabbitMQ node with the broker script.
if(TARGET qcvgtwy_entry_tests)
  target_compile_definitions(qcvgtwy_entry_tests PRIVATE
    QNTL_RMQ_BROKER_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/rmq-broker.sh"
    QCVGTWYSVC_EXAMPLE_MODEL="${PROJECT_SOURCE_DIR}/gatewaysvc/example/Descriptor.json")
endif()
