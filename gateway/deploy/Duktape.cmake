# The JavaScript interpreter of upgrade scripts: Duktape, built from the
# amalgamated source that duktape-dev installs. The packaged library leaves
# out the interrupt counter; it is switched on here so that a script that
# never returns can be stopped (see deploy/ScriptInterpreter.cpp).
set(_duk_source /usr/share/duktape)
set(_duk_build ${CMAKE_CURRENT_BINARY_DIR}/duktape)
file(READ ${_duk_source}/duk_config.h _duk_config)
string(REPLACE "#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER"
  _duk_config "${_duk_config}")
string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK"
  "#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) qcvgtwy_script_expired(udata)"
  _duk_config "${_duk_config}")
file(WRITE ${_duk_build}/duk_config.h
  "#ifdef __cplusplus\nextern \"C\"\n#endif\nint qcvgtwy_script_expired(void* udata);\n${_duk_config}")
configure_file(${_duk_source}/duktape.c ${_duk_build}/duktape.c COPYONLY)
configure_file(${_duk_source}/duktape.h ${_duk_build}/duktape.h COPYONLY)
add_library(qcvgtwy_duktape STATIC ${_duk_build}/duktape.c)
target_include_directories(qcvgtwy_duktape SYSTEM PUBLIC ${_duk_build})
# Third-party C: built without the sanitizers and warnings of our own code.
target_compile_options(qcvgtwy_duktape PRIVATE -fno-sanitize=all -w -O2)
set_target_properties(qcvgtwy_duktape PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(qcvgtwy_duktape PUBLIC m)
# Only the script interpreter compiles against it.
target_link_libraries(qcvgtwy_deploy_obj PRIVATE qcvgtwy_duktape)
target_link_libraries(qcvgtwy_deploy PUBLIC qcvgtwy_duktape)
target_link_libraries(qcvgtwy PRIVATE qcvgtwy_duktape)
