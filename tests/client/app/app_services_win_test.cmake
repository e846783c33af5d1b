orvanta_test_installed_service(${test})
