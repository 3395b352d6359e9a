# The core tests run real qntldev processes on loopback as the devices the
# gateway talks to.
qcvgtwy_tests_run_qntldev(core)
