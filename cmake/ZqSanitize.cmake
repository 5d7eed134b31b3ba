# ZQ_SANITIZE=address,undefined or ZQ_SANITIZE=thread: the whole tree built with those
# sanitizers (use a build folder of its own; tools/sanitize does). UBSan findings stop
# the program so that a test fails on them.
set(ZQ_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
if(ZQ_SANITIZE)
  if(ZQ_SANITIZE MATCHES "thread" AND ZQ_SANITIZE MATCHES "address")
    message(FATAL_ERROR "ZQ_SANITIZE: thread and address cannot be combined")
  endif()
  set(zq_sanitize_flags -fsanitize=${ZQ_SANITIZE} -fno-omit-frame-pointer)
  if(ZQ_SANITIZE MATCHES "undefined")
    list(APPEND zq_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${zq_sanitize_flags})
  add_link_options(-fsanitize=${ZQ_SANITIZE})
  message(STATUS "Sanitizers: ${ZQ_SANITIZE}")
endif()

# ZQ_FUZZ (clang, with ZQ_SANITIZE=address,undefined): every library is built with
# libFuzzer's coverage, so the *_fuzzer programs see the code they drive. tools/fuzz
# configures it.
option(ZQ_FUZZ "Instrument the whole tree for libFuzzer (clang)" OFF)
if(ZQ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(ZQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Shared libraries of ours link with -Wl,--no-undefined: they take the runtime as a library.
  add_link_options(-shared-libsan)
endif()
