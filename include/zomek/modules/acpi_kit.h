// The ACPI kit: firmware tables, the namespace with its AML interpreter, events, sleep and reset.
//
// The kit knows nothing of the kernel but the AcpiOs services (acpi_os.h). Once
// AcpiLoadTables has been called, every function here may sleep unless it says otherwise.

#pragma once

#include <zomek/common/types.h>

using acpi_status = u32;

// AE_AML_* blame the firmware's code; the others describe a request or the machine.
#define ACPI_STATUS_LIST(X)             \
    X(AE_OK, 0)                         \
    X(AE_ERROR, 1)                      \
    X(AE_NO_ACPI_TABLES, 2)             \
    X(AE_NO_MEMORY, 4)                  \
    X(AE_NOT_FOUND, 5)                  \
    X(AE_NOT_EXIST, 6)                  \
    X(AE_ALREADY_EXISTS, 7)             \
    X(AE_TYPE, 8)                       \
    X(AE_SUPPORT, 15)                   \
    X(AE_LIMIT, 16)                     \
    X(AE_TIME, 17)                      \
    X(AE_ACCESS, 18)                    \
    X(AE_NO_HARDWARE_RESPONSE, 19)      \
    X(AE_BAD_PARAMETER, 0x1001)         \
    X(AE_BAD_TABLE, 0x2001)             \
    X(AE_AML_BAD_ENCODING, 0x3001)      \
    X(AE_AML_OPERAND_TYPE, 0x3002)      \
    X(AE_AML_OPERAND_VALUE, 0x3003)     \
    X(AE_AML_UNINITIALIZED, 0x3004)     \
    X(AE_AML_OUT_OF_BOUNDS, 0x3005)     \
    X(AE_AML_DIVIDE_BY_ZERO, 0x3006)    \
    X(AE_AML_NO_REGION_HANDLER, 0x3007) \
    X(AE_AML_NO_WHILE, 0x3008)          \
    X(AE_AML_NOT_OWNER, 0x3009)         \
    X(AE_AML_TOO_DEEP, 0x300a)          \
    X(AE_AML_TIMEOUT, 0x300b)           \
    X(AE_AML_FATAL, 0x300c)

enum : acpi_status {
#define X(name, code) name = code,
    ACPI_STATUS_LIST(X)
#undef X
};

// Start-up, in this order. The first two neither sleep nor run AML.

[[nodiscard]] acpi_status AcpiInitializeSubsystem();
[[nodiscard]] acpi_status AcpiInitializeTables();

// Runs the DSDT and the SSDTs. A statement that fails is reported and the rest still loads.
[[nodiscard]] acpi_status AcpiLoadTables();

// Switches the chipset to ACPI mode and takes the SCI, with every event disabled.
[[nodiscard]] acpi_status AcpiEnableSubsystem();

// Runs _REG, and _INI for the devices that _STA calls present. Their failures are only reported.
[[nodiscard]] acpi_status AcpiInitializeObjects();

// Enables each general-purpose event that has a method in \_GPE. Like the installing of global
// and fixed event handlers, it gives AE_NOT_EXIST unless AcpiEnableSubsystem has succeeded.
[[nodiscard]] acpi_status AcpiUpdateAllGpes();

// Undoes as much of the above as was done. Every handle and table pointer dies with it.
acpi_status AcpiTerminate();

// Tables

struct [[gnu::packed]] acpi_table_header {
    char signature[4];
    u32 length; // of the whole table
    u8 revision;
    u8 checksum;
    char oem_id[6];
    char oem_table_id[8];
    u32 oem_revision;
    char creator_id[4];
    u32 creator_revision;
};
static_assert(sizeof(acpi_table_header) == 36);

enum acpi_address_space : u8 {
    ACPI_SPACE_MEMORY = 0,
    ACPI_SPACE_IO = 1,
    ACPI_SPACE_PCI_CONFIG = 2,
};

struct [[gnu::packed]] acpi_generic_address {
    u8 space;
    u8 bit_width;
    u8 bit_offset;
    u8 access_size;
    u64 address;
};
static_assert(sizeof(acpi_generic_address) == 12);

// The fixed description table, signature "FACP". Older revisions end early.
struct [[gnu::packed]] acpi_fadt {
    acpi_table_header header;
    u32 facs;
    u32 dsdt;
    u8 unused0[2];
    u16 sci_irq;
    u32 smi_command_port;
    u8 acpi_enable; // the command that asks for ACPI mode
    u8 acpi_disable;
    u8 unused1[2];
    u32 pm1_event[2]; // blocks A and B
    u32 pm1_control[2];
    u32 unused2[2];
    u32 gpe[2];
    u8 pm1_event_length;
    u8 unused3[3];
    u8 gpe_length[2];
    u8 gpe1_base;
    u8 unused4[14];
    u16 iapc_boot_arch;
    u8 unused5;
    u32 flags;
    acpi_generic_address reset_register;
    u8 reset_value;
    u8 unused6[3];
    u64 x_facs;
    u64 x_dsdt;
    acpi_generic_address x_pm1_event[2];
    acpi_generic_address x_pm1_control[2];
    acpi_generic_address unused7[2];
    acpi_generic_address x_gpe[2];
    acpi_generic_address sleep_control; // these two only where the hardware is reduced
    acpi_generic_address sleep_status;
    u64 hypervisor_id;
};
static_assert(__builtin_offsetof(acpi_fadt, iapc_boot_arch) == 109);
static_assert(__builtin_offsetof(acpi_fadt, flags) == 112);
static_assert(__builtin_offsetof(acpi_fadt, sleep_control) == 244);
static_assert(sizeof(acpi_fadt) == 276);

constexpr u16 ACPI_FADT_BOOT_8042 = 1 << 1;
constexpr u16 ACPI_FADT_BOOT_NO_VGA = 1 << 2;
constexpr u32 ACPI_FADT_RESET_REGISTER = 1 << 10;
constexpr u32 ACPI_FADT_HW_REDUCED = 1 << 20; // no PM1 blocks, no GPE blocks, no SCI_EN

// A copy of the machine's FADT, with zeros where that one is shorter.
extern acpi_fadt AcpiGbl_FADT;

// Lends the instance'th table (from 1) of a signature, or gives AE_NOT_FOUND. All `length` bytes
// of it are mapped, at any alignment, until AcpiPutTable. Neither function sleeps.
[[nodiscard]] acpi_status AcpiGetTable(const char *signature, u32 instance,
                                       const acpi_table_header **out);
void AcpiPutTable(const acpi_table_header *table);

// The namespace

namespace aml {
struct node;
}

// An object of the namespace. Where a handle names a scope to look in, null is the root.
using acpi_handle = aml::node *;

// Up to ACPI_TYPE_DEBUG_OBJECT these are the values of AML's ObjectType operator.
enum acpi_object_type : u8 {
    ACPI_TYPE_ANY,
    ACPI_TYPE_INTEGER,
    ACPI_TYPE_STRING,
    ACPI_TYPE_BUFFER,
    ACPI_TYPE_PACKAGE,
    ACPI_TYPE_FIELD_UNIT,
    ACPI_TYPE_DEVICE,
    ACPI_TYPE_EVENT,
    ACPI_TYPE_METHOD,
    ACPI_TYPE_MUTEX,
    ACPI_TYPE_REGION,
    ACPI_TYPE_POWER,
    ACPI_TYPE_PROCESSOR,
    ACPI_TYPE_THERMAL,
    ACPI_TYPE_BUFFER_FIELD,
    ACPI_TYPE_DDB_HANDLE,
    ACPI_TYPE_DEBUG_OBJECT,
    ACPI_TYPE_SCOPE,     // the root, \_GPE, \_PR and \_SI
    ACPI_TYPE_REFERENCE, // in a result: the name of an object that is not data
};

// The result of an evaluation. ACPI_TYPE_ANY stands for no value.
struct acpi_object {
    acpi_object_type type;
    u32 length; // characters before the NUL, bytes, or elements
    union {
        u64 integer;
        const char *string;
        const u8 *buffer;
        const acpi_object *elements;
    };
};

enum acpi_valid_id : u8 {
    ACPI_VALID_HID = 0x04,
    ACPI_VALID_UID = 0x08,
    ACPI_VALID_CLS = 0x40,
};

struct acpi_device_id {
    u32 length; // counts the NUL
    const char *string;
};

struct acpi_device_info {
    acpi_object_type type; // for an alias, that of the object it stands for
    bool is_alias;
    u8 valid; // which of the ids are present
    acpi_device_id hardware_id;
    acpi_device_id unique_id;
    acpi_device_id class_code;
};

// The child of `parent` that follows `child` (null: the first) and has the type (or any).
[[nodiscard]] acpi_status AcpiGetNextObject(acpi_object_type type, acpi_handle parent,
                                            acpi_handle child, acpi_handle *out);
[[nodiscard]] acpi_status AcpiGetParent(acpi_handle object, acpi_handle *out);
[[nodiscard]] acpi_status AcpiGetName(acpi_handle object, char (&name)[8]);

// A path is absolute ("\\_SB.PCI0") or relative to the scope; enclosing scopes are not searched.
[[nodiscard]] acpi_status AcpiGetHandle(acpi_handle scope, const char *path, acpi_handle *out);

// Reads the object at `path`, or `object` itself for a null path; a method is called without
// arguments. The result, like the information below, is one block for AcpiOsFree.
[[nodiscard]] acpi_status AcpiEvaluateObject(acpi_handle object, const char *path,
                                             acpi_object **result);
[[nodiscard]] acpi_status AcpiGetObjectInfo(acpi_handle object, acpi_device_info **out);

// An object holds one pointer for each handler, and shares it with its aliases. The handler runs
// when the object is deleted, and must not call the kit.
using acpi_data_handler = void (*)(acpi_handle object, void *data);

[[nodiscard]] acpi_status AcpiAttachData(acpi_handle object, acpi_data_handler handler, void *data);
[[nodiscard]] acpi_status AcpiGetData(acpi_handle object, acpi_data_handler handler, void **data);
acpi_status AcpiDetachData(acpi_handle object, acpi_data_handler handler);

// 0x0A0CD041 is "PNP0C0A".
void AcpiExEisaIdToString(char (&text)[8], u64 compressed_id);

// Events

enum acpi_event_type : u32 {
    ACPI_EVENT_TYPE_GPE,
    ACPI_EVENT_TYPE_FIXED
};

enum acpi_fixed_event : u32 {
    ACPI_EVENT_PM_TIMER,
    ACPI_EVENT_GLOBAL_LOCK,
    ACPI_EVENT_POWER_BUTTON,
    ACPI_EVENT_SLEEP_BUTTON,
    ACPI_EVENT_RTC,
};

enum acpi_notify_kinds : u32 {
    ACPI_SYSTEM_NOTIFY = 1, // values below 0x80
    ACPI_DEVICE_NOTIFY = 2,
    ACPI_ALL_NOTIFY = 3,
};

// What an interrupt or fixed-event handler answers.
enum : int {
    ACPI_INTERRUPT_NOT_HANDLED,
    ACPI_INTERRUPT_HANDLED
};

// The first two run in the interrupt, the global one ahead of any event's own handling. A notify
// handler is deferred through AcpiOsExecute and may call the kit.
using acpi_global_event_handler_fn = void (*)(u32 type, acpi_handle device, u32 number,
                                              void *context);
using acpi_fixed_event_handler_fn = int (*)(void *context);
using acpi_notify_handler_fn = void (*)(acpi_handle device, u32 value, void *context);

[[nodiscard]] acpi_status AcpiInstallGlobalEventHandler(acpi_global_event_handler_fn handler,
                                                        void *context);
// Reduced hardware has no fixed events: AE_NOT_EXIST.
[[nodiscard]] acpi_status AcpiInstallFixedEventHandler(acpi_fixed_event event,
                                                       acpi_fixed_event_handler_fn handler,
                                                       void *context);
[[nodiscard]] acpi_status AcpiInstallNotifyHandler(acpi_handle device, acpi_notify_kinds kinds,
                                                   acpi_notify_handler_fn handler, void *context);

// Power

constexpr u8 ACPI_STATE_S5 = 5; // soft off, the only sleep state supported

[[nodiscard]] acpi_status AcpiEnterSleepStatePrep(u8 state);

// These two are for calling with interrupts disabled. The first returns only to report a failure;
// the second writes a reset register in memory or I/O space and does not wait for the effect.
// Where the hardware is reduced, sleeping is by the FADT's sleep control and status registers,
// and AcpiEnterSleepStatePrep gives AE_NOT_EXIST when there are none.
[[nodiscard]] acpi_status AcpiEnterSleepState(u8 state);
acpi_status AcpiReset();

// Diagnostics. None of these sleeps.

enum : u32 {
    ACPI_LV_INIT = 0x00000001,         // the tables found, and what loading made of them
    ACPI_LV_DEBUG_OBJECT = 0x00000002, // what AML stores to Debug
    ACPI_LV_FUNCTIONS = 0x00200000,    // the trace hooks below
    ACPI_LV_EVENTS = 0x80000000,       // the GPEs enabled
};

// What to print besides errors.
extern u32 AcpiDbgLevel;

// Unless this is set, a string or buffer where _BIF or _BST owes a number is converted to one.
extern bool AcpiGbl_DisableAutoRepair;

// The status's name, or null.
const char *AcpiUtValidateException(acpi_status status);

[[gnu::format(printf, 1, 2)]] void AcpiError(const char *format, ...);

// Entry to a service, and its exits with nothing, a status, a number and a pointer.
void AcpiUtTrace(const char *module, const char *function);
void AcpiUtExit(const char *module, const char *function);
void AcpiUtStatusExit(const char *module, const char *function, acpi_status status);
void AcpiUtValueExit(const char *module, const char *function, u64 value);
void AcpiUtPtrExit(const char *module, const char *function, const void *pointer);
