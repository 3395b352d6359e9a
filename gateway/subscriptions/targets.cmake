# The subscription manager's lifetime test runs a real qntldev process on
# loopback as the device it subscribes to.
qcvgtwy_tests_run_qntldev(subscriptions)
