/* Programs of the differential test: code at 0x10000 (where user-mode emulators load static
   programs), the scratch buffer on the next page, then the dump area. */
ENTRY(_start)
SECTIONS
{
    . = 0x10000;
    .text : { *(.text.start) *(.text*) }
    . = ALIGN(0x1000);
    .data : { *(.data*) }
    .bss : { *(.bss*) *(COMMON) }
}
