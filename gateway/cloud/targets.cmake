# The cloud tests run a private RabbitMQ node with the broker script.
if(TARGET qcvgtwy_cloud_tests)
  target_compile_definitions(qcvgtwy_cloud_tests PRIVATE
    QNTL_RMQ_BROKER_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/rmq-broker.sh")
endif()
