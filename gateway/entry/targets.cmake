# The entry's tests run real qntldev processes as the gateway's devices.
qcvgtwy_tests_run_qntldev(entry)
# The registration test runs a private RabbitMQ node with the broker script;
# the settings test reads the README's table of settings.
if(TARGET qcvgtwy_entry_tests)
  qntl_path_definitions(qcvgtwy_entry_tests QNTL_RMQ_BROKER_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/rmq-broker.sh
    QCVGTWYSVC_EXAMPLE_MODEL ${PROJECT_SOURCE_DIR}/gatewaysvc/example/Descriptor.json
    QNTL_README ${PROJECT_SOURCE_DIR}/README.md)
endif()
