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

file(GLOB_RECURSE core_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/*.cpp)
add_library(velor_core STATIC ${core_sources})
velor_kernel_target(velor_core)

file(GLOB_RECURSE airpci_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/PCIDriver/*.cpp)
add_library(velor_airpci STATIC ${airpci_sources})
velor_kernel_target(velor_airpci)
file(GLOB_RECURSE airusb_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/USBDriver/*.cpp)
add_library(velor_airusb STATIC ${airusb_sources})
velor_kernel_target(velor_airusb)
