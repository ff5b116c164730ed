#pragma once

#include <string>

// What printk() has printed since the last call.
std::string take_kernel_messages();
