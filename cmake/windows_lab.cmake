# The lab's own Windows piece: the relay driver that lets programs on Wine reach the adapters an
# `airlab --serve` runs. A test driver, never shipped: it goes to bin/lab/, apart from the product.
add_executable(airrelay ${CMAKE_SOURCE_DIR}/lab/relay/airrelay.cpp)
velor_kernel_target(airrelay)
velor_source_root(airrelay)
set_target_properties(airrelay PROPERTIES SUFFIX .sys RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/lab)
target_link_libraries(airrelay PRIVATE ntoskrnl hal gcc)
target_link_options(airrelay PRIVATE -nostdlib -nostartfiles -Wl,--subsystem,native
  -Wl,--entry,_DriverEntry@8 -Wl,--image-base,0x10000 -Wl,--dynamicbase
  -Wl,--file-alignment,0x200 -Wl,--section-alignment,0x1000)
