# Warnings and sanitizers for our own targets.
function(brio_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(BRIO_SANITIZE)
    list(JOIN BRIO_SANITIZE "," _san)
    target_compile_options(${target} PRIVATE -fsanitize=${_san} -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=${_san})
  endif()
  # Coverage for the fuzzers reaches into the libraries, not just the target file. Not in
  # brio_shell: clang 14 cannot emit coverage for its coroutines ("Cannot represent a
  # difference across sections").
  if(BRIO_FUZZ AND NOT target STREQUAL "brio_shell")
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# One static library per source folder. The Lua glue of every folder's classes
# lives in script/bind/<folder>/ and compiles with the script library, which
# knows Lua; the folders themselves know none.
# FLAT: the folder's own files only, its subfolders being libraries of their own
# (engine/ is the engine's core; engine/text, engine/ui... are each a library).
function(brio_library name folder)
  cmake_parse_arguments(ARG "FLAT" "" "DEPS" ${ARGN})
  if(ARG_FLAT)
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  else()
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  endif()
  if(NOT _srcs)
    file(WRITE ${CMAKE_BINARY_DIR}/empty_${name}.cpp "// no sources yet\n")
    set(_srcs ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
  endif()
  add_library(${name} STATIC ${_srcs})
  # Nor for the script layer's one file of coroutine bodies (same clang 14 limit).
  if(BRIO_FUZZ AND folder STREQUAL "script")
    set_source_files_properties(${CMAKE_SOURCE_DIR}/script/LuaRoutine.cpp PROPERTIES
                                COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_include_directories(${name} SYSTEM PUBLIC ${BRIO_STB_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  brio_target_options(${name})
endfunction()
