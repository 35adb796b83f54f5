# The applets' side of the Windows build: the resource library airtext.dll and the context-help
# library airhint.dll. airtext.dll's resource script is written by the host tool airtext_rc
# (VELOR_HOST_AIRTEXT_RC, built for the build machine by scripts/windows.sh) from the same tables
# the headless face reads, and compiled by windres.
set(VELOR_HOST_AIRTEXT_RC "" CACHE FILEPATH "airtext_rc built for the build machine")
if(NOT EXISTS "${VELOR_HOST_AIRTEXT_RC}")
  message(FATAL_ERROR "VELOR_HOST_AIRTEXT_RC must name airtext_rc built for the build machine "
                      "(scripts/windows.sh builds it)")
endif()

# The resource script names its icons and data files relative to itself.
set(airtext_rc_dir ${CMAKE_BINARY_DIR}/airtext_rc)
file(GLOB airtext_tables CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/airtext/*.cpp
                                           ${CMAKE_SOURCE_DIR}/platform/airtext/*.h)
add_custom_command(
  OUTPUT ${airtext_rc_dir}/airtext.rc
  COMMAND ${VELOR_HOST_AIRTEXT_RC} ${airtext_rc_dir}
  DEPENDS ${VELOR_HOST_AIRTEXT_RC} ${airtext_tables}
  COMMENT "Writing airtext's resource script from its tables"
  VERBATIM)
add_custom_command(
  OUTPUT ${airtext_rc_dir}/airtext_res.o
  COMMAND ${CMAKE_RC_COMPILER} -i airtext.rc -O coff -o airtext_res.o
  WORKING_DIRECTORY ${airtext_rc_dir}
  DEPENDS ${airtext_rc_dir}/airtext.rc
  COMMENT "Compiling airtext's resources"
  VERBATIM)

# Only system DLLs at run time.
set(applet_link_options -static-libgcc -static-libstdc++ -Wl,--subsystem,windows)

add_library(airtext SHARED ${CMAKE_SOURCE_DIR}/platform/airtext/airtext_dll.cpp
                           ${CMAKE_SOURCE_DIR}/platform/airtext/airtext.def
                           ${airtext_rc_dir}/airtext_res.o)
set_target_properties(airtext PROPERTIES PREFIX "" OUTPUT_NAME airtext)
velor_source_root(airtext)
target_link_options(airtext PRIVATE ${applet_link_options})

add_library(airhint SHARED ${CMAKE_SOURCE_DIR}/platform/airhint/airhint.cpp
                           ${CMAKE_SOURCE_DIR}/platform/airhint/airhint.def)
set_target_properties(airhint PROPERTIES PREFIX "" OUTPUT_NAME airhint)
velor_source_root(airhint)
target_link_options(airhint PRIVATE ${applet_link_options})

# The install exports, linked on their own under their decorated names until the panel
# links them into airpanel.cpl; called on Wine by tests/windows/install_wine.cpp.
add_library(install_exports SHARED ${CMAKE_SOURCE_DIR}/NetCfg/install_exports.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/windows/install_exports.def)
set_target_properties(install_exports PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                                                 ${CMAKE_BINARY_DIR}/tests
                                                 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
velor_source_root(install_exports)
target_link_options(install_exports PRIVATE ${applet_link_options})
