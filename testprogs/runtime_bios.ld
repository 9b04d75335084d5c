/* A BIOS-sized image: code from address 0, padded to 16 KiB. */
ENTRY(_start)
SECTIONS
{
  . = 0x00000000;
  .text : { *(.text.start) *(.text*) *(.rodata*) . = 0x4000; }
  /DISCARD/ : { *(.ARM.attributes*) *(.comment) *(.data*) *(.bss*) }
}
