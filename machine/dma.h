// DMA channels (operations of gba::GbaIo, see io.h).
#pragma once

// Label of the DMA implementation for the start-up report.
const char* gba_dma_backend_name();
