# tobri_test(NAME SOURCES... [LIBS ...] [LABELS ...])
# One GoogleTest executable whose cases CTest lists one by one.
function(tobri_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${TOBRI_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# tobri_gtk_test(NAME SOURCES... [LIBS ...] [DISPLAY_ARGS ...] [TIMEOUT s] [ENVIRONMENT ...])
# A GoogleTest program whose cases need a display. CTest lists its cases one
# by one, as NAME.Suite.Case, each with the label `gtk` and a time limit of its
# own (TIMEOUT, 300 s by default), and runs each on a private display of its
# own (Xvfb, through scripts/with-display.sh and its DISPLAY_ARGS) with a
# private session bus; ENVIRONMENT (VAR=value ...) is set for each case.
# The cases are listed without a display.
function(tobri_gtk_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;DISPLAY_ARGS;ENVIRONMENT" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TOBRI_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Every case's command (and the listing's) starts with these words.
  set(launcher "${CMAKE_SOURCE_DIR}/scripts/with-display.sh" ${T_DISPLAY_ARGS} --)
  if(T_ENVIRONMENT)
    list(APPEND launcher env ${T_ENVIRONMENT})
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS gtk TIMEOUT ${T_TIMEOUT})
endfunction()

# --- include roots --------------------------------------------------------------
# Includes are written from the repository root ("core/...", "framework/...",
# "desktop/..."), yet no target sees the whole repository. Each layer has an
# include root of its own in the build tree that holds only that layer (links
# to its sources under the same paths); a target sees its own layer's root
# and the roots its libraries expose. So core sees core alone, the framework
# sees core and the framework, and the headless and GTK backends, whose
# folders have roots of their own, see each other only by linking. The
# include check (scripts/check-includes.sh) holds the finer rules.
set(TOBRI_INCLUDE_DIR "${CMAKE_BINARY_DIR}/include")

function(_tobri_include_link from to)
  if(NOT IS_SYMLINK "${to}")
    get_filename_component(parent "${to}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${from}" "${to}" SYMBOLIC)
  endif()
endfunction()

# tobri_include_root(ROOT FOLDER [EXCEPT NAME...])
# Puts the source folder FOLDER (a path from the repository root) into the
# include root ROOT under the same path, without its entries named in EXCEPT
# (which have roots of their own).
function(tobri_include_root root folder)
  cmake_parse_arguments(R "" "" "EXCEPT" ${ARGN})
  set(dest "${TOBRI_INCLUDE_DIR}/${root}/${folder}")
  if(NOT R_EXCEPT)
    _tobri_include_link("${CMAKE_SOURCE_DIR}/${folder}" "${dest}")
    return()
  endif()
  file(GLOB entries CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}/${folder}" "${CMAKE_SOURCE_DIR}/${folder}/*")
  foreach(entry IN LISTS entries)
    if(NOT entry IN_LIST R_EXCEPT)
      _tobri_include_link("${CMAKE_SOURCE_DIR}/${folder}/${entry}" "${dest}/${entry}")
    endif()
  endforeach()
endfunction()

# tobri_include_roots(TARGET ROOT...)
# The target sees the roots; a library exposes them to what links it.
function(tobri_include_roots target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "UTILITY")
    return()
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  foreach(root IN LISTS ARGN)
    target_include_directories(${target} ${scope} "${TOBRI_INCLUDE_DIR}/${root}")
  endforeach()
endfunction()

# tobri_include_roots_below(FOLDER ROOT...)
# The same for every target made in the source folder FOLDER and below it.
function(tobri_include_roots_below folder)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    tobri_include_roots(${target} ${ARGN})
  endforeach()
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    tobri_include_roots_below("${subfolder}" ${ARGN})
  endforeach()
endfunction()

# The layers' roots, given to every target of the layers; run once all
# targets exist.
function(tobri_layer_include_roots)
  tobri_include_root(core core)
  tobri_include_root(framework framework EXCEPT headless gtk)
  tobri_include_root(framework-headless framework/headless)
  tobri_include_root(framework-gtk framework/gtk)
  tobri_include_root(desktop desktop)
  tobri_include_root(net net)

  tobri_include_roots_below("${CMAKE_SOURCE_DIR}/core" core)
  tobri_include_roots_below("${CMAKE_SOURCE_DIR}/net" core net)
  tobri_include_roots_below("${CMAKE_SOURCE_DIR}/framework" framework)
  tobri_include_roots(tobri_fw_headless framework-headless)
  if(TARGET tobri_fw_gtk)
    tobri_include_roots(tobri_fw_gtk_text framework-gtk)
    tobri_include_roots(tobri_fw_gtk framework-gtk)
  endif()
  tobri_include_roots_below("${CMAKE_SOURCE_DIR}/desktop" desktop)
endfunction()

# --- loadable modules -------------------------------------------------------------
# tobri_position_independent(TARGET)
# Compiles every static library of the project that TARGET links, directly or
# through others, as position-independent code, so that it can go into a
# loadable module. Run once all targets exist.
function(tobri_position_independent target)
  set(pending ${target})
  set(seen)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      set_target_properties(${current} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    set(links)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      if(NOT (type STREQUAL "INTERFACE_LIBRARY" AND property STREQUAL "LINK_LIBRARIES"))
        get_target_property(more ${current} ${property})
        if(more)
          list(APPEND links ${more})
        endif()
      endif()
    endforeach()
    foreach(link IN LISTS links)
      # A private dependency of a static library: $<LINK_ONLY:name>.
      if(link MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
        set(link "${CMAKE_MATCH_1}")
      endif()
      if(TARGET ${link})
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
          list(APPEND pending ${link})
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
