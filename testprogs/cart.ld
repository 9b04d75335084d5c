/* Cartridge image: code and data from 0x08000000, copied sections into IWRAM
   are placed by the program itself. */
ENTRY(_start)
SECTIONS
{
  . = 0x08000000;
  .text : { *(.text.start) *(.text*) *(.rodata*) }
  .iwram 0x03000000 : AT(ADDR(.text) + SIZEOF(.text)) { __iwram_load = LOADADDR(.iwram); __iwram_start = .; *(.iwram*) . = ALIGN(4); __iwram_end = .; }
  .data : { *(.data*) }
  /DISCARD/ : { *(.ARM.attributes*) *(.comment) }
}
