orvanta_link_resources(${test})
