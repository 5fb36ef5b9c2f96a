# The compiler cache. With ccache installed and no launcher chosen, every
# compile goes through it with the checkout as its base folder: paths under the
# checkout are hashed relative to the build folder, so a checkout in another
# folder (CI's fresh clone) reuses what an earlier build on this machine
# compiled. The checkout's own path is also mapped out of the debug
# information, which ccache would otherwise have to hash.
option(TOBRI_CCACHE "Compile through ccache when it is installed" ON)
if(TOBRI_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(TOBRI_CCACHE_PROGRAM ccache)
  find_program(TOBRI_ENV_PROGRAM env)
  if(TOBRI_CCACHE_PROGRAM AND TOBRI_ENV_PROGRAM)
    set(_launcher "${TOBRI_ENV_PROGRAM}" "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" "${TOBRI_CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
    message(STATUS "Compiling through ${TOBRI_CCACHE_PROGRAM}")
  endif()
endif()
add_compile_options("-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.")
