# NEVARO_SANITIZE=ON builds everything (library, programs, tests) with AddressSanitizer and
# UndefinedBehaviorSanitizer. Undefined behaviour stops the program at once, so a test that
# runs into it fails instead of printing a warning nobody reads.
option(NEVARO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(NEVARO_SANITIZE)
  set(NEVARO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # A double outside the range of the integer it is converted to is undefined too; clang counts it
  # under "undefined" already, gcc needs it named.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND NEVARO_SANITIZE_FLAGS -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${NEVARO_SANITIZE_FLAGS})
  add_link_options(${NEVARO_SANITIZE_FLAGS})
  message(STATUS "Nevaro: sanitizers on (${NEVARO_SANITIZE_FLAGS})")
endif()
