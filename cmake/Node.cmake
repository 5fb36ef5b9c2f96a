# The Node that the web build, the browser tests and the SQLite fetch run on:
# the one scripts/setup.sh chose and linked into .tools/bin, else the node on
# PATH. The web build's tools need Node 20 or later.
if(EXISTS "${CMAKE_SOURCE_DIR}/.tools/bin/node" AND EXISTS "${CMAKE_SOURCE_DIR}/.tools/bin/npm")
  # Plain variables: they win over any node a cache from an earlier configure names.
  set(TOBRI_NODE "${CMAKE_SOURCE_DIR}/.tools/bin/node")
  set(TOBRI_NPM "${CMAKE_SOURCE_DIR}/.tools/bin/npm")
else()
  find_program(TOBRI_NODE node REQUIRED)
  find_program(TOBRI_NPM npm REQUIRED)
endif()
execute_process(
  COMMAND "${TOBRI_NODE}" -p "process.versions.node"
  OUTPUT_VARIABLE TOBRI_NODE_VERSION
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _node_rc)
if(NOT _node_rc EQUAL 0 OR TOBRI_NODE_VERSION VERSION_LESS 20)
  message(FATAL_ERROR
    "${TOBRI_NODE} is Node '${TOBRI_NODE_VERSION}'; the web build needs Node 20 or later. "
    "Run scripts/setup.sh, which installs one and links it into .tools/bin.")
endif()
get_filename_component(TOBRI_NODE_DIR "${TOBRI_NODE}" DIRECTORY)
message(STATUS "Node ${TOBRI_NODE_VERSION}: ${TOBRI_NODE}")
