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
  # No optimisation and line tables only: a third of the compile time of -O2 -g, the suite runs
  # as fast (it waits on files and processes more than it computes), and every report still
  # names its source lines. Later options win over the build type's.
  add_compile_options(${NEVARO_SANITIZE_FLAGS} -O0 -g1)
  add_link_options(${NEVARO_SANITIZE_FLAGS})
  add_compile_definitions(NEVARO_SANITIZED=1)
  message(STATUS "Nevaro: sanitizers on (${NEVARO_SANITIZE_FLAGS})")
endif()

# NEVARO_THREAD_SANITIZE=ON builds everything with ThreadSanitizer instead (the two cannot be
# combined): the loads, scans and coding that share work between threads. Qt itself is not
# instrumented, so only what our code does is checked.
option(NEVARO_THREAD_SANITIZE "Build with ThreadSanitizer" OFF)

if(NEVARO_THREAD_SANITIZE)
  if(NEVARO_SANITIZE)
    message(FATAL_ERROR "NEVARO_SANITIZE and NEVARO_THREAD_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -O1 -g1)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(NEVARO_SANITIZED=1)
  message(STATUS "Nevaro: ThreadSanitizer on")
endif()
