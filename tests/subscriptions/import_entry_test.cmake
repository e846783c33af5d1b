# The import road is tested against a loopback HTTPS server of ours acting as a provider.
orvanta_test_https_server(${test} IMPORT_TEST_SERVER_DIR)
