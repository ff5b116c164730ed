// Serial input. The interrupt only wakes a worker, which moves bytes from the UART to the port's
// tty and waits when that is full: what is not read yet stays with the sender.

#include <zomek/modules/serial.h>

#include <zomek/kernel/irq.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/tty.h>
#include <zomek/kernel/worker_thread.h>

constexpr int WORKER_PRIORITY = 1;
constexpr u16 WORKER_QUEUE_SIZE = 32;

// One that may be just about to finish, and one that is sure to see the new data.
constexpr int MAX_PENDING_JOBS = 2;

struct serial_device {
    const char *name;
    u16 ioport;
    u8 irq;
    struct tty *tty;
    int pending_jobs; // atomic
    irq_handler_node irq_node;
};

static constinit serial_device legacy_serial_ports[] = {
    {"COM1", COM1, X86_PC_COM1_COM3_IRQ},
    {"COM2", COM2, X86_PC_COM2_COM4_IRQ},
    {"COM3", COM3, X86_PC_COM1_COM3_IRQ},
    {"COM4", COM4, X86_PC_COM2_COM4_IRQ},
};

static worker_thread *worker;

static void ser_bh_handler(void *arg)
{
    auto *dev = static_cast<serial_device *>(arg);

    while (serial_read_ready(dev->ioport))
        tty_send_keyevent(dev->tty, make_key_event(0, serial_read(dev->ioport)), true);
    atomic_fetch_sub(&dev->pending_jobs, 1);
}

static int serial_con_irq_handler(void *arg)
{
    auto *dev = static_cast<serial_device *>(arg);
    if (!serial_read_ready(dev->ioport))
        return IRQ_NOT_HANDLED;

    // The worker will never run again, whatever jobs it has.
    if (in_panic()) {
        irq_guard no_irqs;
        atomic_fetch_add(&dev->pending_jobs, 1);
        ser_bh_handler(dev);
        return IRQ_HANDLED;
    }

    if (atomic_load(&dev->pending_jobs) >= MAX_PENDING_JOBS)
        return IRQ_HANDLED;

    if (wth_enqueue_on(worker, ser_bh_handler, dev))
        atomic_fetch_add(&dev->pending_jobs, 1);
    else
        printk("Serial: WARNING: hit job queue limit\n");
    return IRQ_HANDLED;
}

static void init_serial_comm()
{
    preempt_guard no_preempt;

    worker = wth_create_thread("serial", WORKER_PRIORITY, WORKER_QUEUE_SIZE);
    if (!worker)
        panic("Serial: Unable to create a worker thread for IRQs");

    for (serial_device &dev : legacy_serial_ports) {
        dev.tty = get_serial_tty(&dev - legacy_serial_ports);
        if (!dev.tty || !serial_port_exists(dev.ioport))
            continue;

        dev.irq_node = {.handler = serial_con_irq_handler, .context = &dev};
        irq_install_handler(dev.irq, &dev.irq_node);

        // Interrupts are edges. If input came during start-up, the line is high already, and
        // stays so until someone reads.
        serial_con_irq_handler(&dev);
    }
}

static const module serial_module = {.name = "serial", .priority = 400, .init = init_serial_comm};
REGISTER_MODULE(serial_module)
