# The cloud tests run a private RabbitMQ node with the broker script.
if(TARGET qcvgtwy_cloud_tests)
  target_compile_definitions(qcvgtwy_cloud_tests PRIVATE
    QNTL_RMQ_BROKER_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/rmq-broker.sh")
endif()
# The file download tests put files onto real qntldev processes on loopback.
if(TARGET qcvgtwy_cloud_tests AND TARGET qntldev)
  target_compile_definitions(qcvgtwy_cloud_tests PRIVATE
    QNTLDEV_PROGRAM="$<TARGET_FILE:qntldev>"
    QNTLDEV_EXAMPLE_DIR="${CMAKE_SOURCE_DIR}/vdevice/example")
  add_dependencies(qcvgtwy_cloud_tests qntldev)
endif()

# The Azure transport speaks AMQP 1.0 through Qpid Proton's engine, driven by
# our own sockets on the gateway io_context.
pkg_check_modules(PROTON REQUIRED IMPORTED_TARGET libqpid-proton)
target_link_libraries(qcvgtwy_base INTERFACE PkgConfig::PROTON)
