# Dependencies: nlohmann-json, rapidjson and GoogleTest from Debian's packages (their sources
# serve both targets), mbedTLS and libcurl from scripts/build-deps.

if(WIN32)
  set(ORVANTA_DEPS_PREFIX ${CMAKE_SOURCE_DIR}/.deps/mingw CACHE PATH "mbedTLS and libcurl for this target")
else()
  set(ORVANTA_DEPS_PREFIX ${CMAKE_SOURCE_DIR}/.deps/native CACHE PATH "mbedTLS and libcurl for this target")
endif()
if(NOT EXISTS ${ORVANTA_DEPS_PREFIX}/lib/libcurl.a)
  message(FATAL_ERROR "mbedTLS and libcurl are not built in ${ORVANTA_DEPS_PREFIX}: run scripts/build-deps")
endif()

# The header-only libraries live in /usr/include, which the cross build must not see
# whole; a folder holding only their headers serves both targets. nlohmann-json is the
# JSON value type everywhere; rapidjson's reader is the lexer behind parseJson.
set(ORVANTA_HEADER_ONLY_INCLUDE ${CMAKE_BINARY_DIR}/_header_only)
foreach(library nlohmann rapidjson)
  if(NOT EXISTS ${ORVANTA_HEADER_ONLY_INCLUDE}/${library})
    file(MAKE_DIRECTORY ${ORVANTA_HEADER_ONLY_INCLUDE})
    file(CREATE_LINK /usr/include/${library} ${ORVANTA_HEADER_ONLY_INCLUDE}/${library} SYMBOLIC)
  endif()
endforeach()
add_library(json_headers INTERFACE)
target_include_directories(json_headers SYSTEM INTERFACE ${ORVANTA_HEADER_ONLY_INCLUDE})

add_library(orvanta_curl INTERFACE)
target_include_directories(orvanta_curl SYSTEM INTERFACE ${ORVANTA_DEPS_PREFIX}/include)
target_compile_definitions(orvanta_curl INTERFACE CURL_STATICLIB)
target_link_libraries(orvanta_curl INTERFACE
  ${ORVANTA_DEPS_PREFIX}/lib/libcurl.a
  ${ORVANTA_DEPS_PREFIX}/lib/libmbedtls.a
  ${ORVANTA_DEPS_PREFIX}/lib/libmbedx509.a
  ${ORVANTA_DEPS_PREFIX}/lib/libmbedcrypto.a)
foreach(extra everest p256m)
  if(EXISTS ${ORVANTA_DEPS_PREFIX}/lib/lib${extra}.a)
    target_link_libraries(orvanta_curl INTERFACE ${ORVANTA_DEPS_PREFIX}/lib/lib${extra}.a)
  endif()
endforeach()
if(WIN32)
  target_link_libraries(orvanta_curl INTERFACE ws2_32 crypt32 bcrypt iphlpapi secur32)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(orvanta_curl INTERFACE Threads::Threads)
endif()

if(ORVANTA_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
