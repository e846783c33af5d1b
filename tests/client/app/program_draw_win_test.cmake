# The test starts the client program itself; the quit event it sets is the service's, so
# it never runs beside a test that installs the service, and the program saves its
# placement in the registry that the window's test reads.
add_dependencies(${test} orvanta)
target_compile_definitions(${test} PRIVATE ORVANTA_PROGRAM="Z:$<TARGET_FILE:orvanta>")
set_tests_properties(${test} PROPERTIES RESOURCE_LOCK "orvanta_installed_service;orvanta_client_registry")
# The stand-in service that holds a quit's disconnect is registered under the service's
# name, as the installed service is.
add_dependencies(${test} stand_in_service)
target_compile_definitions(${test} PRIVATE ORVANTA_STAND_IN_SERVICE="Z:$<TARGET_FILE:stand_in_service>")
