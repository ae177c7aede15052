# norva_add_module(NAME SOURCES...): one in-process automation module, a
# shared object named NAME.so that links the runtime dynamically and its own
# copy of the hosting code, and exports only the four module entry points.
function(norva_add_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,norva-hosting>" norva-platform)
  target_link_options(${name} PRIVATE
    "-Wl,--version-script=${PROJECT_SOURCE_DIR}/hosting/module.map"
    "-Wl,-z,nodelete"
    ${NORVA_NO_UNDEFINED})
endfunction()
