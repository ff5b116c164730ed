// The registry of drivers, by major number.

#include <zomek/kernel/fs/devfs.h>

constexpr int FIRST_AUTOMATIC_MAJOR = 900;

static driver_info *drivers[32]; // filled from the front; always ends with a null
static size_t drivers_count;

driver_info *get_driver_info(u16 major)
{
    driver_info **slot = drivers;
    while (*slot && (*slot)->major != major)
        slot++;
    return *slot;
}

int register_driver(driver_info *info, int major)
{
    ASSERT(drivers_count < ARRAY_SIZE(drivers) - 1);

    if (major < 0) {
        major = FIRST_AUTOMATIC_MAJOR;
        while (get_driver_info(major))
            major++;
    } else if (get_driver_info(major)) {
        panic("Duplicate major number: %d", major);
    }

    info->major = major;
    drivers[drivers_count++] = info;
    return major;
}
