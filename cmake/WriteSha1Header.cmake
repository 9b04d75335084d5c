# Writes a header that defines VELMORANT_EXPECTED_ROM_SHA1 as the SHA-1 of
# IMAGE, for a build of the program that names its cartridge.
# Usage: cmake -DIMAGE=<file> -DOUT=<header> -P WriteSha1Header.cmake
file(SHA1 ${IMAGE} digest)
file(WRITE ${OUT}.tmp "#define VELMORANT_EXPECTED_ROM_SHA1 \"${digest}\"\n")
file(RENAME ${OUT}.tmp ${OUT})
