# The sources of the driver core and of the key library, for the build on the stand-ins
# (core/CMakeLists.txt) and the Windows build (cmake/windows.cmake) alike.
#
# The key library is the stored key text and the pass-phrase keys, with the digest, checksum and
# cipher they use: the drivers (through the core) and the panel link it, and nothing more of the
# core reaches the panel.
set(velor_keytext_sources
  ${CMAKE_SOURCE_DIR}/core/keytext/key_text.cpp
  ${CMAKE_SOURCE_DIR}/core/keytext/pass_phrase_keys.cpp
  ${CMAKE_SOURCE_DIR}/core/crypto/crc32.cpp
  ${CMAKE_SOURCE_DIR}/core/crypto/md5.cpp
  ${CMAKE_SOURCE_DIR}/core/crypto/rc4.cpp
)
# Every other source below core/ is the core's.
file(GLOB_RECURSE velor_core_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/*.cpp)
list(REMOVE_ITEM velor_core_sources ${velor_keytext_sources})
