# The script, upgrade, deployment and file download tests put files onto
# real qntldev processes on loopback.
qcvgtwy_tests_run_qntldev(deploy)

# The interpreter of upgrade and deployment scripts.
include(${CMAKE_CURRENT_LIST_DIR}/Duktape.cmake)
