# `ninja install` puts the program and the GTK module down stripped, with
# their debug information in separate files where gdb looks for them, as
# Debian's packages do: <prefix>/lib/debug/.build-id/NN/REST.debug, named by
# the file's build id, and a .gnu_debuglink in the stripped file naming it.
# gdb finds them with `set debug-file-directory <prefix>/lib/debug` (and by
# itself under /usr); traces keep their files and lines.
#
# tobri_install_split_debug(TARGET DESTINATION)
# After install(TARGETS TARGET ... DESTINATION), in the same folder. A file
# the install left in place (up to date) was split before and stays as it is.
function(tobri_install_split_debug target destination)
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_READELF)
    message(STATUS "objcopy or readelf not found: ${target} is installed with its debug information")
    return()
  endif()
  install(CODE "
    set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
    execute_process(COMMAND \"${CMAKE_READELF}\" -S -W -n \"\${file}\" OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
    string(FIND \"\${headers}\" \".debug_info\" debug_info)
    if(NOT debug_info EQUAL -1)
      if(NOT headers MATCHES \"Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)\")
        message(FATAL_ERROR \"\${file} has no build id\")
      endif()
      set(debug_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug/.build-id/\${CMAKE_MATCH_1}\")
      set(debug_file \"\${debug_dir}/\${CMAKE_MATCH_2}.debug\")
      file(MAKE_DIRECTORY \"\${debug_dir}\")
      message(STATUS \"Splitting debug information: \${debug_file}\")
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug --compress-debug-sections=zlib \"\${file}\" \"\${debug_file}\"
        COMMAND_ERROR_IS_FATAL ANY)
      file(CHMOD \"\${debug_file}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug --strip-unneeded \"--add-gnu-debuglink=\${debug_file}\" \"\${file}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  ")
endfunction()
