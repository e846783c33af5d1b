add_dependencies(${test} stand_in_xray)
