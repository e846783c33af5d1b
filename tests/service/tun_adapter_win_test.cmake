add_dependencies(${test} stand_in_wintun_full stand_in_wintun_incomplete)
