# The portable sources of the shared foundation, the importer and the subscription layer
# as one static library, for the side projects (bench/, fuzz/) that build them outside
# the main build with their own compiler flags. The fetch layer comes along because the foundation's library holds
# it, so libcurl and mbedTLS from .deps/native are linked.
get_filename_component(ORVANTA_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(ORVANTA_DEPS ${ORVANTA_ROOT}/.deps/native)
if(NOT EXISTS ${ORVANTA_DEPS}/lib/libcurl.a)
  message(FATAL_ERROR "mbedTLS and libcurl are not built in ${ORVANTA_DEPS}: run scripts/build-deps")
endif()
find_package(Threads REQUIRED)

function(orvanta_add_portable_core name)
  file(GLOB core_sources CONFIGURE_DEPENDS ${ORVANTA_ROOT}/common/*.cpp ${ORVANTA_ROOT}/profiles/*.cpp
       ${ORVANTA_ROOT}/subscriptions/*.cpp)
  list(FILTER core_sources EXCLUDE REGEX "_win\\.cpp$")
  add_library(${name} STATIC ${core_sources})
  target_include_directories(${name} PUBLIC ${ORVANTA_ROOT})
  target_include_directories(${name} SYSTEM PUBLIC ${ORVANTA_DEPS}/include)
  target_compile_definitions(${name} PUBLIC CURL_STATICLIB)
  target_link_libraries(${name} PUBLIC
    ${ORVANTA_DEPS}/lib/libcurl.a ${ORVANTA_DEPS}/lib/libmbedtls.a
    ${ORVANTA_DEPS}/lib/libmbedx509.a ${ORVANTA_DEPS}/lib/libmbedcrypto.a Threads::Threads)
  foreach(extra everest p256m)
    if(EXISTS ${ORVANTA_DEPS}/lib/lib${extra}.a)
      target_link_libraries(${name} PUBLIC ${ORVANTA_DEPS}/lib/lib${extra}.a)
    endif()
  endforeach()
endfunction()
