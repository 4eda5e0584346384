# The layout of src/ (and of tests/, which mirrors it), in two tables.
#
# - A file's folder follows from its module's name, by QUVO_FOLDER_TABLE (the first row that
#   matches wins); the configure step stops at a file in another folder.
# - Its layer is named by the marker its header includes right after #pragma once
#   (#include "Layer.Base.Core.h"); a source takes the layer of the header of its own name, or
#   includes its marker itself when it has none (the markers are committed in cmake/layers, one
#   line each, checked against the rows below). A layer's sources see the markers of their own
#   layer and of the layers below it (the quvo_layer rows below), and no others, so a header of a higher
#   layer, included from anywhere below, stops the compile at its marker
#   ("Layer.Graphics.h: No such file or directory") whatever folder it is found in.

# Module names to folders: a regular expression over the module name, and the folder.
set(QUVO_FOLDER_TABLE
  "^System(\\.|$)"                                              Platform
  "^Vcl\\."                                                     Platform/Vcl
  "^VYR\\.UI\\.Controls\\.TreeList(\\.|$)"                      VYR/UI/Controls/TreeList
  "^VYR\\.UI\\.Controls\\."                                     VYR/UI/Controls
  "^VYR\\.UI\\.Dialogs(\\.|$)"                                  VYR/UI/Dialogs
  "^VYR\\.(UI\\.|MUI$)"                                          VYR/UI
  "^VYR\\.(Graphics|Geometry)(\\.|$)|^VYR\\.Utils\\.DPIAware$"      VYR/Graphics
  "^VYR\\.Expressions(\\.|$)"                                   VYR/Expressions
  "^VYR\\.(SQLite3|Parsers\\.Ripper|Utils\\.Shell\\.FileTypeRegistrar)$" VYR/Data
  "^VYR\\.Web(\\.|$)"                                           VYR/Web
  "^VYR\\."                                                     VYR/Base
  "^JOV\\."                                                     JOV
  "^WUZ\\."                                                     WUZ
  "^QUVO\\.UI\\."                                                QUVO/UI
  "^QUVO\\.Runtime$"                                             .)

# quvo_folder_of(OUT NAME): the folder (below src/) of the module NAME.
function(quvo_folder_of OUT NAME)
  set(table ${QUVO_FOLDER_TABLE})
  while(table)
    list(POP_FRONT table pattern folder)
    if(NAME MATCHES "${pattern}")
      set(${OUT} ${folder} PARENT_SCOPE)
      return()
    endif()
  endwhile()
  set(${OUT} "" PARENT_SCOPE)
endfunction()

# The layers, lowest first; each names the layers it stands on directly.
set(QUVO_LAYERS "")
macro(quvo_layer NAME)
  set(QUVO_LAYER_BELOW_${NAME} ${ARGN})
  list(APPEND QUVO_LAYERS ${NAME})
endmacro()
# The class library: its runtime half (System.*), then its user-interface half (Vcl.*).
quvo_layer(Platform)
quvo_layer(Platform.UI Platform)
# The foundation: object bases, locks and basic text routines on the runtime half alone; streams;
# hashes and collections; text; files; settings files and XML; threads and messages; and the
# operating-system services on top, which see the class library's user-interface half.
quvo_layer(Base.Core Platform)
quvo_layer(Base.Streams Base.Core)
quvo_layer(Base.Collections Base.Streams)
quvo_layer(Base.Text Base.Collections)
quvo_layer(Base.Files Base.Text)
quvo_layer(Base.FileFormats Base.Files)
quvo_layer(Base.Threads Base.Files)
quvo_layer(Base.Services Base.FileFormats Base.Threads Platform.UI)
quvo_layer(Graphics Base.Services)
quvo_layer(Expressions Base.Text)
quvo_layer(Data Expressions Base.Services)
quvo_layer(Web Base.Services)
# The user interface: the framework (styles, skins, application, hints); control bases, basic
# controls, forms and menus; the tree list; composite controls; those built on the tree list;
# dialogs.
quvo_layer(UI.Framework Graphics)
quvo_layer(UI.Controls UI.Framework)
quvo_layer(UI.TreeList UI.Controls)
quvo_layer(UI.Composite UI.Controls)
quvo_layer(UI.Composite.Tree UI.TreeList UI.Composite)
quvo_layer(UI.Dialogs UI.Composite.Tree Web)
# The audio base library, the tag library and the player's views.
quvo_layer(Audio Graphics Expressions)
quvo_layer(Tags Audio)
quvo_layer(Player UI.Dialogs)

