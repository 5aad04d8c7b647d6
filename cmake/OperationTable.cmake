# The host's permission table, generated at build time from the table of
# operations (src/bridge/operations.json) by tools/operations.mjs, which also
# writes the view's typed client, app/lib/host/operations.ts.
get_filename_component(PARLEVO_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
find_program(NODE_EXECUTABLE node REQUIRED)

# Sets OPERATION_TABLE_HEADER to bridge/operation_table.hpp under `include_dir`:
# list it among the sources of the target that compiles src/bridge/permissions.cpp.
function(parlevo_operation_table include_dir)
  set(header ${include_dir}/bridge/operation_table.hpp)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${NODE_EXECUTABLE} ${PARLEVO_ROOT}/tools/operations.mjs --header ${header}
    DEPENDS ${PARLEVO_ROOT}/src/bridge/operations.json ${PARLEVO_ROOT}/tools/operations.mjs
    COMMENT "Generating the host's table of operations")
  set(OPERATION_TABLE_HEADER ${header} PARENT_SCOPE)
endfunction()
