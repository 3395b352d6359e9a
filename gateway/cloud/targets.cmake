# The cloud tests run a private RabbitMQ node with the broker script.
if(TARGET qcvgtwy_cloud_tests)
  qntl_path_definitions(qcvgtwy_cloud_tests QNTL_RMQ_BROKER_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/rmq-broker.sh)
endif()

# The Azure transport speaks AMQP 1.0 through Qpid Proton's engine, driven by
# our own sockets on the gateway io_context.
pkg_check_modules(PROTON REQUIRED IMPORTED_TARGET libqpid-proton)
target_link_libraries(qcvgtwy_base INTERFACE PkgConfig::PROTON)
