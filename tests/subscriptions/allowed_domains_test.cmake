# The download of the list talks to a loopback HTTPS server of ours.
orvanta_test_https_server(${test} DOMAINS_TEST_SERVER_DIR)
