// High virtual memory: the addresses above the linear map.

#pragma once

void init_hi_vmem();
