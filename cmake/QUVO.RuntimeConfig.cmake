# The installed QUVO.Runtime package: the imported target QUVO::Runtime carries the include folder,
# the import library, the definitions the headers need and the Windows libraries the headers' inline
# code calls. The DLL and the DLLs it needs are in the package's bin/ folder: put them beside the
# host's executable.
include(${CMAKE_CURRENT_LIST_DIR}/QUVORuntimeTargets.cmake)
get_filename_component(QUVO.Runtime_BIN_DIR ${CMAKE_CURRENT_LIST_DIR}/../../../bin ABSOLUTE)
