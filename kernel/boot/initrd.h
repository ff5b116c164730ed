// The first filesystems.

#pragma once

// Mounts an empty "/" with a "/tmp", and the boot loader's ramdisk at "/initrd".
void mount_initrd();
