# Compiler set-up shared by every target.

find_program(XE_CCACHE ccache)
if(XE_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${XE_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${XE_CCACHE}")
endif()

add_compile_options(-Wall -Wextra)

# Log records name their source relative to the project root ("xecommon/xeerror.cpp"):
# the log core cuts __FILE__ after the "orrin/" marker, so map the root onto it.
add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=orrin/")

if(XE_FUZZ)
  # The fuzz targets need libFuzzer, which only clang has. Every library is
  # built with its coverage hooks so the fuzzer sees into the code it drives;
  # only the fuzz programs link the fuzzer's own main.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "XE_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14 "
                        "(scripts/fuzz.sh does)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(XE_SANITIZE)
  set(XE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${XE_SANITIZER_FLAGS})
  add_link_options(${XE_SANITIZER_FLAGS})
endif()
