# Version text: "0.1.68 (<12-hex revision>, <RFC 3339 build time>)".
execute_process(COMMAND git rev-parse --short=12 HEAD
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE KORVELLA_REVISION
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT KORVELLA_REVISION MATCHES "^[0-9a-f]+$")
  set(KORVELLA_REVISION "000000000000")
endif()
string(TIMESTAMP KORVELLA_BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
configure_file(${PROJECT_SOURCE_DIR}/src/base/build_info.hpp.in
  ${PROJECT_BINARY_DIR}/generated/base/build_info.hpp @ONLY)
