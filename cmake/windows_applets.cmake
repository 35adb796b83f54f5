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
# A .def name bound to a decorated symbol must find exactly that symbol: without the fix-up, a
# function of the wrong convention or argument size fails the link.
set(applet_link_options -static-libgcc -static-libstdc++ -Wl,--subsystem,windows
    -Wl,--disable-stdcall-fixup)

add_library(airtext SHARED ${CMAKE_SOURCE_DIR}/platform/airtext/airtext_dll.cpp
                           ${CMAKE_SOURCE_DIR}/platform/airtext/airtext.def
                           ${airtext_rc_dir}/airtext_res.o)
set_target_properties(airtext PROPERTIES PREFIX "" OUTPUT_NAME airtext)
target_link_options(airtext PRIVATE ${applet_link_options})

add_library(airhint SHARED ${CMAKE_SOURCE_DIR}/platform/airhint/airhint.cpp
                           ${CMAKE_SOURCE_DIR}/platform/airhint/airhint.def)
set_target_properties(airhint PROPERTIES PREFIX "" OUTPUT_NAME airhint)
target_link_options(airhint PRIVATE ${applet_link_options})

# The dialog framework's Windows face, over USER32, COMCTL32 and SHELL32.
file(GLOB mfc_win32_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/mfc/win32/*.cpp)
add_library(velor_mfc_win32 STATIC ${mfc_win32_sources})
target_link_libraries(velor_mfc_win32 PUBLIC comctl32 user32 shell32 advapi32)
# Code shared with the drivers takes its basic types from the SDK here.
target_compile_definitions(velor_mfc_win32 PUBLIC VELOR_USER_MODE)

# airgate.dll exports plain names bound to stdcall symbols; the applets call the stdcall
# symbols, so their import library maps each decorated name to its plain export.
set(airgate_imports_def ${CMAKE_BINARY_DIR}/airgate_imports.def)
file(STRINGS ${CMAKE_SOURCE_DIR}/MacIoctl/airgate.def airgate_exports REGEX "=")
set(airgate_imports "LIBRARY airgate.dll\nEXPORTS\n")
foreach(line IN LISTS airgate_exports)
  string(REGEX REPLACE "^.*= *" "" decorated "${line}")
  string(APPEND airgate_imports "  ${decorated}\n")
endforeach()
file(CONFIGURE OUTPUT ${airgate_imports_def} CONTENT "${airgate_imports}")
find_program(VELOR_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
set(airgate_imports_lib ${CMAKE_BINARY_DIR}/libairgate_imports.a)
add_custom_command(
  OUTPUT ${airgate_imports_lib}
  COMMAND ${VELOR_DLLTOOL} --kill-at -d ${airgate_imports_def} -l ${airgate_imports_lib}
  DEPENDS ${airgate_imports_def}
  COMMENT "Making the applets' import library of airgate.dll"
  VERBATIM)
add_custom_target(airgate_imports DEPENDS ${airgate_imports_lib} airgate)

# The key text scramble the panel shares with the drivers: the same sources, built for user mode.
add_library(velor_keytext STATIC ${CMAKE_SOURCE_DIR}/core/keytext/key_text.cpp
                                 ${CMAKE_SOURCE_DIR}/core/keytext/pass_phrase_keys.cpp
                                 ${CMAKE_SOURCE_DIR}/core/crypto/crc32.cpp
                                 ${CMAKE_SOURCE_DIR}/core/crypto/md5.cpp
                                 ${CMAKE_SOURCE_DIR}/core/crypto/rc4.cpp)
target_include_directories(velor_keytext SYSTEM BEFORE PRIVATE ${CMAKE_FIND_ROOT_PATH}/include/ddk)

# airpanel.cpl: the control panel applet (a DLL named .cpl).
file(GLOB airpanel_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/NetCfg/*.cpp)
add_library(airpanel SHARED ${airpanel_sources} ${CMAKE_SOURCE_DIR}/NetCfg/win32/airpanel_main.cpp
                            ${CMAKE_SOURCE_DIR}/NetCfg/win32/airpanel.def)
set_target_properties(airpanel PROPERTIES PREFIX "" OUTPUT_NAME airpanel SUFFIX .cpl)
add_dependencies(airpanel airgate_imports)
target_link_libraries(airpanel PRIVATE velor_mfc_win32 velor_keytext ${airgate_imports_lib})
target_link_options(airpanel PRIVATE ${applet_link_options})

# airtray.exe: the notification-area program, with what it shares with the panel.
add_library(velor_netcfg_win STATIC ${airpanel_sources})
target_link_libraries(velor_netcfg_win PUBLIC velor_mfc_win32 velor_keytext)
file(GLOB airtray_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/NetStat/*.cpp)
list(FILTER airtray_sources EXCLUDE REGEX "/program_resources.cpp$")
add_executable(airtray WIN32 ${airtray_sources} ${CMAKE_SOURCE_DIR}/NetStat/win32/airtray_main.cpp
                             ${CMAKE_SOURCE_DIR}/NetStat/win32/program_resources.cpp
                             ${CMAKE_SOURCE_DIR}/NetStat/win32/airtray.rc)
add_dependencies(airtray airgate_imports)
target_link_libraries(airtray PRIVATE velor_netcfg_win ${airgate_imports_lib})
target_link_options(airtray PRIVATE ${applet_link_options})

# The install exports, linked on their own under their decorated names until the panel
# links them into airpanel.cpl; called on Wine by tests/windows/install_wine.cpp.
add_library(install_exports SHARED ${CMAKE_SOURCE_DIR}/NetCfg/install_exports.cpp
                                   ${CMAKE_SOURCE_DIR}/tests/windows/install_exports.def)
set_target_properties(install_exports PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY
                                                 ${CMAKE_BINARY_DIR}/tests
                                                 RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_options(install_exports PRIVATE ${applet_link_options})
