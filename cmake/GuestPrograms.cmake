# Programs for the board's cores, built with the RISC-V cross compiler and picolibc, linked at DRAM
# (0x80000000). GUEST_AVAILABLE tells whether the compiler is there and links a picolibc program;
# the board support every program may use is in GUEST_BOARD_DIR.
find_program(GUEST_CC riscv64-unknown-elf-gcc)
find_program(GUEST_OBJDUMP riscv64-unknown-elf-objdump)
find_program(GUEST_NM riscv64-unknown-elf-nm)

set(GUEST_BOARD_DIR ${PROJECT_SOURCE_DIR}/examples/board)
# rv32imac with the CSR instructions (part of the base set in ISA 2.2, a separate extension later).
set(GUEST_ARCH -march=rv32imac -mabi=ilp32 -misa-spec=2.2)
# The hosted start file: main's return value goes to exit (the plain one loops after main).
set(GUEST_CFLAGS ${GUEST_ARCH} --specs=picolibc.specs --oslib=semihost --crt0=hosted -O2 -g -Wall -Wextra
  -I${GUEST_BOARD_DIR})
# Code and constants from 0x80000000, data, heap and a 64 KiB stack from 0x80200000.
set(GUEST_LDFLAGS -Wl,--defsym=__flash=0x80000000 -Wl,--defsym=__flash_size=0x200000
  -Wl,--defsym=__ram=0x80200000 -Wl,--defsym=__ram_size=0x200000 -Wl,--defsym=__stack_size=0x10000)

set(GUEST_AVAILABLE OFF)
if(NOT GUEST_CC)
  message(STATUS "riscv64-unknown-elf-gcc not found: guest programs, the sample and their tests skipped (scripts/setup.sh installs it)")
else()
  execute_process(
    COMMAND ${GUEST_CC} ${GUEST_CFLAGS} ${GUEST_LDFLAGS} -x c - -o ${CMAKE_BINARY_DIR}/guest_probe.elf
    INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/GuestProbe.c
    RESULT_VARIABLE guest_probe_result OUTPUT_QUIET ERROR_QUIET)
  if(guest_probe_result EQUAL 0)
    set(GUEST_AVAILABLE ON)
  else()
    message(STATUS "riscv64-unknown-elf-gcc cannot link with picolibc: guest programs, the sample and their tests skipped")
  endif()
endif()

# guest_program(<name> SOURCES <files> [HEADERS <files>] [FLAGS <compiler and linker flags>] [BARE]):
# <name>.elf in the calling folder's build directory, added to GUEST_PROGRAMS there. Sources and
# headers are relative to the calling folder unless absolute; the program is rebuilt when one changes.
# BARE: no C library and no start files.
function(guest_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "BARE" "" "SOURCES;HEADERS;FLAGS")
  set(sources)
  foreach(source IN LISTS arg_SOURCES)
    if(IS_ABSOLUTE ${source})
      list(APPEND sources ${source})
    else()
      list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
  endforeach()
  set(headers)
  foreach(header IN LISTS arg_HEADERS)
    if(IS_ABSOLUTE ${header})
      list(APPEND headers ${header})
    else()
      list(APPEND headers ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    endif()
  endforeach()
  set(flags ${GUEST_CFLAGS} ${GUEST_LDFLAGS} ${arg_FLAGS})
  if(arg_BARE)
    list(APPEND flags -nostartfiles -nostdlib)
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GUEST_CC} ${flags} ${sources} -o ${output}
    DEPENDS ${sources} ${headers} ${GUEST_BOARD_DIR}/board.h
    COMMENT "Guest program ${name}.elf" VERBATIM)
  set(GUEST_PROGRAMS ${GUEST_PROGRAMS} ${output} PARENT_SCOPE)
endfunction()
