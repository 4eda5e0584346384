# The C++ runtime is linked dynamically (shared by the library, the host and plug-ins);
# its DLLs are copied beside the binaries.
set(QUVO_RUNTIME_DLLS
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
  /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc_s_seh-1.dll
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll
  /usr/x86_64-w64-mingw32/lib/zlib1.dll)
set(QUVO_RUNTIME_STAMP ${CMAKE_BINARY_DIR}/bin/.runtime-dlls)
add_custom_command(OUTPUT ${QUVO_RUNTIME_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUVO_RUNTIME_DLLS} ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E touch ${QUVO_RUNTIME_STAMP}
  DEPENDS ${QUVO_RUNTIME_DLLS})
add_custom_target(runtime_dlls ALL DEPENDS ${QUVO_RUNTIME_STAMP})
