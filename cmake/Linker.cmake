# Links with lld when it is installed (the set-up installs it): the test
# programs carry full debug information, and lld links one in about a third of
# the processor time of the default linker.
option(TOBRI_LLD "Link with lld when it is installed" ON)
if(TOBRI_LLD)
  find_program(TOBRI_LLD_PROGRAM ld.lld)
  if(TOBRI_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
    message(STATUS "Linking with ${TOBRI_LLD_PROGRAM}")
  endif()
endif()
