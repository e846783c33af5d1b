# The update flow fetches its manifest and installer from a loopback HTTPS server of ours.
orvanta_test_https_server(${test} UPDATE_FLOW_SERVER_DIR)
