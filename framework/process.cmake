# The parts of the framework that deal with the process itself: the logger
# and its rule for failures that repeat, the per-user folders, the
# single-instance lock, the programs it starts and their limits, and the
# reading of JSON that comes from outside. Included from
# framework/CMakeLists.txt; paths are relative to this file.
add_library(tobri_fw_process STATIC
  ${CMAKE_CURRENT_LIST_DIR}/children.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guarded.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_repeats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp)
target_compile_options(tobri_fw_process PRIVATE ${TOBRI_WARNINGS})
target_link_libraries(tobri_fw_process PUBLIC
  tobri_base tobri_fw_files tobri_json nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt Boost::headers Threads::Threads)

tobri_test(tobri_fw_log_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp ${CMAKE_CURRENT_LIST_DIR}/log_repeats_test.cpp
  LIBS tobri_fw_process
  LABELS framework)
tobri_test(tobri_fw_paths_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
  LIBS tobri_fw_process
  LABELS framework)
tobri_test(tobri_fw_single_instance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/single_instance_test.cpp
  LIBS tobri_fw_process
  LABELS framework)
if(TOBRI_SANITIZE)
  # framework/testing/descriptors.h: this build checks each virtual call's type.
  target_compile_definitions(tobri_fw_single_instance_test PRIVATE TOBRI_CHECKS_VIRTUAL_CALLS)
endif()
tobri_test(tobri_fw_guarded_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/guarded_test.cpp
  LIBS tobri_fw_process
  LABELS framework)
tobri_test(tobri_fw_json_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_input_test.cpp
  LIBS tobri_fw_process
  LABELS framework)
tobri_test(tobri_fw_children_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/children_test.cpp
  LIBS tobri_fw_process
  LABELS framework)
