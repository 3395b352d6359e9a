# Test host of the device proxy's multi-process tests: a device that
# answers "get", "set" and "exec" from a small table.
add_executable(qntl_device_host device/testsupport/DeviceHost.cpp)
target_link_libraries(qntl_device_host PRIVATE qntl_static)
if(TARGET qntl_device_tests)
  add_dependencies(qntl_device_tests qntl_device_host)
endif()
