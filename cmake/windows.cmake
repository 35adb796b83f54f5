# The Windows build: the binaries go to bin/ under the build folder, by the names they carry on
# Windows.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_subdirectory(MacIoctl)
include(cmake/windows_applets.cmake)
add_subdirectory(tests/windows)

# Kernel code: no exceptions, RTTI, unwind tables, thread-safe statics or stack probes, so that
# nothing needs a C or C++ runtime; the DDK headers come before the user-mode ones.
set(ddk_include ${CMAKE_FIND_ROOT_PATH}/include/ddk)
function(velor_kernel_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables -mno-stack-arg-probe -fno-builtin)
  target_include_directories(${target} SYSTEM BEFORE PRIVATE ${ddk_include})
endfunction()

# The built-in metafile: its generator runs on the build machine, built here with the build
# machine's compiler (the cross compiler builds only Windows programs).
find_program(VELOR_HOST_CXX NAMES g++ c++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
execute_process(COMMAND pkg-config --cflags --libs tomlplusplus OUTPUT_VARIABLE toml_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(toml_flags UNIX_COMMAND "${toml_flags}")
set(metafile_gen ${CMAKE_BINARY_DIR}/host/metafile_gen)
add_custom_command(
  OUTPUT ${metafile_gen}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${VELOR_HOST_CXX} -std=c++20 -O1 -I${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tools/metafile_gen.cpp
          -o ${metafile_gen} ${toml_flags}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/metafile_gen.cpp ${CMAKE_SOURCE_DIR}/tools/srec_record.h
  COMMENT "Building the metafile generator for the build machine"
  VERBATIM)
set(metafile_hex ${CMAKE_BINARY_DIR}/builtin_metafile.hex)
set(metafile_cpp ${CMAKE_BINARY_DIR}/builtin_metafile.cpp)
add_custom_command(
  OUTPUT ${metafile_hex} ${metafile_cpp}
  COMMAND ${metafile_gen} ${CMAKE_SOURCE_DIR}/tools/builtin_metafile.toml ${metafile_hex} ${metafile_cpp}
  DEPENDS ${metafile_gen} ${CMAKE_SOURCE_DIR}/tools/builtin_metafile.toml
  COMMENT "Generating the built-in firmware metafile"
  VERBATIM)

include(core/sources.cmake)
add_library(velor_keytext STATIC ${velor_keytext_sources})
velor_source_root(velor_keytext)
velor_kernel_target(velor_keytext)
add_library(velor_core STATIC ${velor_core_sources} ${metafile_cpp}
  ${CMAKE_SOURCE_DIR}/platform/bridge/vxd_windows.cpp)
velor_source_root(velor_core)
velor_kernel_target(velor_core)

file(GLOB_RECURSE airpci_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/PCIDriver/*.cpp)
add_library(velor_airpci STATIC ${airpci_sources})
velor_source_root(velor_airpci)
velor_kernel_target(velor_airpci)
file(GLOB_RECURSE airusb_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/USBDriver/*.cpp)
add_library(velor_airusb STATIC ${airusb_sources})
velor_source_root(velor_airusb)
velor_kernel_target(velor_airusb)

# A kernel driver image: native subsystem, entry DriverEntry, no C or C++ runtime, imports from
# the kernel modules only. The driver's DriverEntry lives in its namespace; the image's entry is a
# C-named stdcall function that calls it.
function(velor_driver_image name driver_lib header namespace)
  set(entry ${CMAKE_BINARY_DIR}/${name}_entry.cpp)
  file(WRITE ${entry}.in "// Generated: the image entry of ${name}.sys.
#include \"${header}\"

extern \"C\" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    return static_cast<NTSTATUS>(${namespace}::DriverEntry(DriverObject, RegistryPath));
}
")
  configure_file(${entry}.in ${entry} COPYONLY)
  add_executable(${name} ${entry})
  velor_kernel_target(${name})
  set_target_properties(${name} PROPERTIES SUFFIX .sys)
  target_link_libraries(${name} PRIVATE "$<LINK_GROUP:RESCAN,${driver_lib},velor_core,velor_keytext>"
    ${ARGN} ntoskrnl hal gcc)
  target_link_options(${name} PRIVATE -nostdlib -nostartfiles -Wl,--subsystem,native
    -Wl,--entry,_DriverEntry@8 -Wl,--image-base,0x10000 -Wl,--dynamicbase
    -Wl,--file-alignment,0x200 -Wl,--section-alignment,0x1000
    # MinGW's libndis.a lists the error-log service, which takes variable arguments and so is
    # cdecl, as if it were stdcall with no arguments; the header declares it cdecl.
    "-Wl,--defsym,__imp__NdisWriteErrorLogEntry=\"__imp__NdisWriteErrorLogEntry@0\"")
endfunction()
velor_driver_image(airpci velor_airpci PCIDriver/airpci.h airpci ndis)
velor_driver_image(airusb velor_airusb USBDriver/airusb.h airusb ndis usbd)
include(cmake/windows_lab.cmake)
