add_dependencies(${test} stand_in_xray stand_in_wintun_full)
