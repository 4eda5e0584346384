# The default skins: SkinGen (linked to the objects of the class library, the base and the
# graphics areas, so it writes with the library's own stream and picture-set writers) runs under
# Wine once per change of its tables or sources, and resources/DefaultSkins.rc compiles its two
# streams and the drag cursors into the library.
set(QUVO_SKINGEN_DIR ${CMAKE_SOURCE_DIR}/tools/skingen)
set(QUVO_SKINS_DIR ${CMAKE_BINARY_DIR}/skins)
set(QUVO_SKINGEN_SOURCES ${QUVO_SKINGEN_DIR}/SkinGen.cpp ${QUVO_SKINGEN_DIR}/SkinRaster.cpp
  ${QUVO_SKINGEN_DIR}/SkinTextures.cpp ${QUVO_SKINGEN_DIR}/SkinCursors.cpp
  ${QUVO_SKINGEN_DIR}/SkinPictures.cpp)
add_executable(QUVO.SkinGen ${QUVO_SKINGEN_SOURCES})
# The library's objects are linked in, so their declarations must match (exported here).
target_compile_definitions(QUVO.SkinGen PRIVATE QUVO_BUILDING_RUNTIME)
# Object libraries hand on their own objects only: name every layer up to the graphics. The
# generator sees what the graphics layer sees.
set(QUVO_SKINGEN_AREAS "")
foreach(layer ${QUVO_LAYER_TARGETS})
  if(layer MATCHES "^(Platform|Base\\.)" OR layer STREQUAL "Graphics")
    list(APPEND QUVO_SKINGEN_AREAS QUVO.Layer.${layer})
  endif()
endforeach()
target_include_directories(QUVO.SkinGen PRIVATE ${QUVO_SOURCE_DIRS} ${QUVO_LAYER_DIR}/Graphics)
target_link_libraries(QUVO.SkinGen PRIVATE ${QUVO_SKINGEN_AREAS}
  user32 gdi32 msimg32 comctl32 gdiplus uxtheme dwmapi shcore shell32 ole32 oleaut32 comdlg32 advapi32 crypt32 wininet ws2_32
  shlwapi uuid z)
target_link_options(QUVO.SkinGen PRIVATE -municode)
add_dependencies(QUVO.SkinGen runtime_dlls)
set(QUVO_SKIN_FILES ${QUVO_SKINS_DIR}/DefaultSkin.bin ${QUVO_SKINS_DIR}/DefaultSkinDark.bin
  ${QUVO_SKINS_DIR}/DefaultSkins.sha256 ${QUVO_SKINS_DIR}/DefaultSkins.contact.bmp
  ${QUVO_SKINS_DIR}/DragLink.cur ${QUVO_SKINS_DIR}/DragRemove.cur
  ${QUVO_SKINS_DIR}/PLUGINSVIEW_PACKAGE.bin ${QUVO_SKINS_DIR}/PLUGINSVIEW_CATEGORIES.bin
  ${QUVO_SKINS_DIR}/PLUGINSVIEW_SETTINGS.bin
  ${QUVO_SKINS_DIR}/BRANDBOX_IMAGE_LIGHT.bin ${QUVO_SKINS_DIR}/BRANDBOX_IMAGE_DARK.bin
  ${QUVO_SKINS_DIR}/BRANDBOX_SEARCH.bin)
# Only the tables and the sources re-run it, not every new link of the generator.
add_custom_command(OUTPUT ${QUVO_SKIN_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUVO_SKINS_DIR}
  COMMAND bash ${QUVO_SKINGEN_DIR}/run-skingen.sh $<TARGET_FILE:QUVO.SkinGen> ${QUVO_SKINS_DIR}
  DEPENDS ${QUVO_SKINGEN_DIR}/SkinTable.inc ${QUVO_SKINGEN_SOURCES} ${QUVO_SKINGEN_DIR}/SkinRaster.h
    ${QUVO_SKINGEN_DIR}/SkinTextures.h ${QUVO_SKINGEN_DIR}/SkinCursors.h ${QUVO_SKINGEN_DIR}/SkinPictures.h
    ${QUVO_SKINGEN_DIR}/run-skingen.sh
  COMMENT "Writing the default skins"
  VERBATIM)
add_custom_target(QUVO.DefaultSkins DEPENDS ${QUVO_SKIN_FILES})
add_dependencies(QUVO.DefaultSkins QUVO.SkinGen)
add_dependencies(QUVO.Runtime QUVO.DefaultSkins)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/DefaultSkins.rc PROPERTIES
  OBJECT_DEPENDS "${QUVO_SKIN_FILES}"
  INCLUDE_DIRECTORIES ${QUVO_SKINS_DIR})
