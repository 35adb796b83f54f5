# The Windows build: the binaries go to bin/ under the build folder, by the names they carry on
# Windows.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_subdirectory(MacIoctl)
add_subdirectory(tests/windows)
