# NEVARO_FUZZ=ON (clang only) builds one libFuzzer program per fuzz/<target>.fuzz.cpp, named
# fuzz_<target>, against a copy of the library instrumented for coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer. The normal library and programs of the same build stay as they are.
# `cmake --build <dir> --target fuzzers` builds them all; scripts/fuzz-ci.sh runs them.
option(NEVARO_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(NEVARO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "NEVARO_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(NEVARO_FUZZ_SANITIZERS address,undefined)
  set(NEVARO_FUZZ_FLAGS -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

  # The instrumented copy of the engine: the same sources, definitions and dependencies, as one
  # library (the layering is kept by the normal build).
  add_library(nevaro_lib_fuzz STATIC EXCLUDE_FROM_ALL ${NEVARO_LIB_SOURCES})
  target_compile_definitions(nevaro_lib_fuzz PUBLIC ${NEVARO_DEFINITIONS})
  foreach(folder platform support model readers tests fuzz)
    nevaro_layer_headers(nevaro_lib_fuzz ${folder})
  endforeach()
  target_link_libraries(nevaro_lib_fuzz PUBLIC Qt6::Core Qt6::Xml ZLIB::ZLIB SQLite::SQLite3
    PkgConfig::ESEDB PkgConfig::INIH)
  target_compile_options(nevaro_lib_fuzz PRIVATE ${NEVARO_WARNINGS})
  target_compile_options(nevaro_lib_fuzz PUBLIC
    -fsanitize=fuzzer-no-link,${NEVARO_FUZZ_SANITIZERS} ${NEVARO_FUZZ_FLAGS})
  target_link_options(nevaro_lib_fuzz INTERFACE -fsanitize=${NEVARO_FUZZ_SANITIZERS})

  add_custom_target(fuzzers)
  file(GLOB NEVARO_FUZZERS CONFIGURE_DEPENDS fuzz/*.fuzz.cpp)
  foreach(fuzz_source ${NEVARO_FUZZERS})
    get_filename_component(fuzz_name ${fuzz_source} NAME)
    string(REGEX REPLACE "\\.fuzz\\.cpp$" "" fuzz_name ${fuzz_name})
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" fuzz_target "fuzz_${fuzz_name}")
    add_executable(${fuzz_target} EXCLUDE_FROM_ALL ${fuzz_source} fuzz/FuzzSupport.cpp)
    target_compile_options(${fuzz_target} PRIVATE ${NEVARO_WARNINGS} -fsanitize=fuzzer)
    target_link_options(${fuzz_target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${fuzz_target} PRIVATE nevaro_lib_fuzz)
    add_dependencies(fuzzers ${fuzz_target})
  endforeach()
endif()

# The seed maker is an ordinary program: the seeds are what our own code writes.
if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/MakeSeeds.cpp)
  add_executable(fuzz_make_seeds EXCLUDE_FROM_ALL fuzz/MakeSeeds.cpp)
  target_compile_options(fuzz_make_seeds PRIVATE ${NEVARO_WARNINGS})
  nevaro_layer_headers(fuzz_make_seeds tests)
  target_link_libraries(fuzz_make_seeds PRIVATE nevaro_lib)
endif()
