# Flags shared by every target of the tree.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -mcx16)

if(TOLVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TOLVEX_TSAN)
  if(TOLVEX_SANITIZE)
    message(FATAL_ERROR "TOLVEX_TSAN and TOLVEX_SANITIZE cannot be combined: use separate build folders")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# A module (shared library) keeps its own copy of the runtime: bind its symbols
# locally and export only what it marks for export. It is never unmapped
# (nodelete): process singletons it made, their vtables and the exit handlers
# it registered stay valid after dlclose.
# Clang links its sanitizer runtimes into programs only, which lend them to modules at load time:
# a sanitized clang module must leave those symbols undefined.
set(TOLVEX_MODULE_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (TOLVEX_SANITIZE OR TOLVEX_TSAN OR TOLVEX_FUZZ))
  set(TOLVEX_MODULE_UNDEFINED)
endif()
function(tolvex_module target)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL ${TOLVEX_MODULE_UNDEFINED} -Wl,-z,nodelete)
endfunction()

if(TOLVEX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
