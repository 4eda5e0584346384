# The layer wall rests on include paths: an area sees its own folder and those of the areas it
# stands on. A quoted include that names a folder ("Controls/X.h", "../UI/X.h") is looked up
# beside the including file first and so would pass the wall unseen; the library's sources name
# headers by file name only.
#
# quvo_check_includes(DIR) stops with every such include of DIR's sources and headers, by file and
# line. Run as a script (cmake -DQUVO_CHECK_DIR=... -P CheckIncludes.cmake) it checks that folder.
function(quvo_check_includes DIR)
  file(GLOB_RECURSE files ${DIR}/*.h ${DIR}/*.cpp ${DIR}/*.inc)
  set(found "")
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*[/\\\\][^\"]*\"")
    if(NOT lines)
      continue()
    endif()
    # file(STRINGS) gives no line numbers: find them again in the whole text.
    file(STRINGS ${f} all)
    set(n 0)
    foreach(line IN LISTS all)
      math(EXPR n "${n} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*[/\\\\][^\"]*\"")
        string(STRIP "${line}" line)
        string(APPEND found "\n  ${f}:${n}: ${line}")
      endif()
    endforeach()
  endforeach()
  if(found)
    message(FATAL_ERROR "Includes that name a folder pass the layer wall; name the header alone:${found}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND QUVO_CHECK_DIR)
  quvo_check_includes(${QUVO_CHECK_DIR})
endif()
