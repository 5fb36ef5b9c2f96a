# Unity builds: each target's sources are compiled eight at a time as one
# translation unit, so the large headers (nlohmann/json, Boost, GoogleTest) are
# parsed and their templates instantiated and optimised once per batch instead
# of once per file. On the targets measured that cut the processor time of their
# compile by about two fifths, which is what a machine with two cores waits for.
#
# Files of one target then share one scope: a target whose files define the
# same file-local name (in an anonymous namespace or static) does not compile
# that way, and stays a plain build by the list below. A target that stops
# compiling as a unity build after a change goes on the list; -DTOBRI_UNITY=OFF
# builds every target file by file.
option(TOBRI_UNITY "Compile the project's targets as unity builds" ON)
set(TOBRI_UNITY_EXCLUDED
  # Single sources: nothing to merge.
  tobri_sqlite tobri_embedded_pages
  # Files that share file-local names.
  tobri_alarms_test tobri_appearance tobri_appearance_test tobri_db tobri_json
  tobri_json_test tobri_market_test tobri_fw_gtk)

function(_tobri_targets_in dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tobri_targets_in("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target exists (the end of the top-level CMakeLists.txt).
function(tobri_unity_builds)
  if(NOT TOBRI_UNITY)
    return()
  endif()
  _tobri_targets_in("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       AND NOT target IN_LIST TOBRI_UNITY_EXCLUDED)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      # GCC takes the second and later files of a batch for headers, and warns
      # about a type that holds a member of a file-local type defined there.
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
endfunction()
