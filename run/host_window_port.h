// The run driver reaches the host window through the port the host folder
// declares.
#pragma once

#include "host/host_window_port.h"
