orvanta_test_https_server(${test} IMPORT_TEST_SERVER_DIR)
