# The fetch tests talk to a loopback HTTPS server of ours.
orvanta_test_https_server(${test} NET_TEST_SERVER_DIR)
