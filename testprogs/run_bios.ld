/* A BIOS image: code from address 0, 16 KiB in all. */
ENTRY(_start)
SECTIONS
{
  . = 0x00000000;
  .text : { *(.text*) *(.rodata*) . = 0x4000; }
  /DISCARD/ : { *(.ARM.attributes*) *(.comment) }
}
