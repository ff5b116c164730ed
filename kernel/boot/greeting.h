// What the kernel says once it is up.

#pragma once

void show_hello_message();
