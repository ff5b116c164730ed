#include "tables.h"

#include <zomek/common/arith.h>
#include <zomek/common/scope_exit.h>
#include <zomek/common/string.h>

#include "rsdp.h"

acpi_fadt AcpiGbl_FADT;

namespace aml {

// Far beyond any real machine; they keep a damaged pointer from using up the address space.
static constexpr u32 MAX_TABLE_BYTES = 4 * MB;
static constexpr u32 MAX_MAPPED_BYTES = 16 * MB;
static constexpr u32 MAX_ROOT_ENTRIES = 256;

table *tables;

bool table::is(const char *signature) const
{
    return !strncmp(header->signature, signature, sizeof(header->signature));
}

stream table::code() const
{
    const auto *start = reinterpret_cast<const u8 *>(header);
    return {start + sizeof(*header), start + length};
}

static table *append_table(const acpi_table_header *header, u32 length)
{
    table **link = &tables;
    while (*link)
        link = &(*link)->next;

    table *t = create<table>();
    if (t) {
        t->header = header;
        t->length = length;
    }
    return *link = t;
}

void forget_tables()
{
    while (table *t = tables) {
        tables = t->next;
        if (t->paddr)
            AcpiOsUnmapMemory(t->header, t->length);
        destroy(t);
    }
    AcpiGbl_FADT = {};
}

// Ids are padded with NULs or with spaces.
template <size_t Size>
static bool id_matches(const char (&id)[Size], const char *wanted)
{
    const size_t length = strlen(wanted);
    if (length > Size || memcmp(id, wanted, length))
        return false;
    return length == 0 || length == Size || id[length] == '\0' || id[length] == ' ';
}

table *find_table(const char *signature, const char *oem_id, const char *oem_table_id)
{
    table *t = tables;
    while (t && !(t->is(signature) && id_matches(t->header->oem_id, oem_id) &&
                  id_matches(t->header->oem_table_id, oem_table_id)))
        t = t->next;
    return t;
}

// A wrong checksum is only worth a message: firmware patches its tables and forgets it.
static void announce(const acpi_table_header *header, u32 length, u64 paddr)
{
    if (AcpiDbgLevel & ACPI_LV_INIT)
        AcpiOsPrintf("ACPI: %.4s at %#llx, %u bytes, revision %u (%.6s %.8s)\n", header->signature,
                     ull(paddr), length, header->revision, header->oem_id, header->oem_table_id);
    if (checksum(header, length))
        AcpiOsPrintf("ACPI: warning: wrong checksum in %.4s\n", header->signature);
}

static table *find_equal(const void *header, u32 length)
{
    table *t = tables;
    while (t && (t->length != length || memcmp(t->header, header, length)))
        t = t->next;
    return t;
}

acpi_status add_table_from_aml(const bytes &image, table *&out)
{
    const auto *header = reinterpret_cast<const acpi_table_header *>(image.data);
    if (image.size < sizeof(*header) || header->length < sizeof(*header) ||
        header->length > image.size)
        return AE_BAD_TABLE;

    out = find_equal(header, header->length);
    if (out)
        return AE_OK;

    value copy;
    TRY(make_bytes(kind::buffer, header->length, copy, header));
    out =
        append_table(reinterpret_cast<acpi_table_header *>(copy.as<bytes>()->data), header->length);
    if (!out)
        return AE_NO_MEMORY;

    out->image = copy;
    announce(out->header, out->length, 0);
    return AE_OK;
}

// Null unless a plausible table with that signature (null: any) is there.
static const acpi_table_header *map_table(u64 paddr, const char *signature, u32 &length)
{
    acpi_table_header header;
    if (!copy_from_physical(&header, paddr, sizeof(header)))
        return nullptr;

    length = header.length;
    if (length < sizeof(header) || length > MAX_TABLE_BYTES ||
        (signature && memcmp(header.signature, signature, sizeof(header.signature))))
        return nullptr;
    return static_cast<acpi_table_header *>(AcpiOsMapMemory(paddr, length));
}

static void offer_override(table &t)
{
    const acpi_table_header *other = nullptr;
    u64 paddr = 0;
    u32 length = 0;

    if (!AcpiOsTableOverride(t.header, &other) && other)
        length = other->length;
    else if (!AcpiOsPhysicalTableOverride(t.header, &paddr, &length))
        other = map_table(paddr, nullptr, length);
    if (!other)
        return;

    AcpiOsUnmapMemory(t.header, t.length);
    t.header = other;
    t.length = length;
    t.paddr = paddr;
}

// Some root tables list a table twice; that is no failure.
static acpi_status add_firmware_table(u64 paddr, const char *signature)
{
    u32 length;
    const acpi_table_header *header = map_table(paddr, signature, length);
    if (!header)
        return AE_BAD_TABLE;
    scope_exit unmap{[&] { AcpiOsUnmapMemory(header, length); }};

    if (find_equal(header, length))
        return AE_OK;

    u32 mapped = length;
    for (const table *t = tables; t; t = t->next)
        mapped += t->length;
    if (mapped > MAX_MAPPED_BYTES)
        return AE_LIMIT;

    table *t = append_table(header, length);
    if (!t)
        return AE_NO_MEMORY;
    unmap.cancel();

    t->paddr = paddr;
    offer_override(*t);
    announce(t->header, t->length, t->paddr);
    return AE_OK;
}

static acpi_status read_root_table(u64 paddr, const char *signature, u32 entry_size)
{
    u32 length;
    const acpi_table_header *header = map_table(paddr, signature, length);
    if (!header)
        return AE_BAD_TABLE;
    announce(header, length, paddr);

    stream entries = table{.header = header, .length = length}.code();
    u64 entry;
    for (u32 i = 0; i < MAX_ROOT_ENTRIES && !entries.read_integer(entry_size, entry); i++)
        if (const acpi_status status = entry ? add_firmware_table(entry, nullptr) : AE_OK)
            AcpiError("%s for the table at %#llx\n", status_name(status), ull(entry));

    AcpiOsUnmapMemory(header, length);
    return tables ? AE_OK : AE_NO_ACPI_TABLES;
}

static void read_fadt(const table &t)
{
    acpi_fadt &fadt = AcpiGbl_FADT;
    memcpy(&fadt, t.header, min<size_t>(t.length, sizeof(fadt)));

    if (add_firmware_table(fadt.x_dsdt, "DSDT") && add_firmware_table(fadt.dsdt, "DSDT"))
        AcpiError("the FADT leads to no DSDT\n");
}

} // namespace aml

using namespace aml;

// Wherever the firmware gives a 64-bit address, the 32-bit one is the second choice: the first
// may be out of this processor's reach.
acpi_status AcpiInitializeTables()
{
    // A shorter FADT, or none, leaves zeros, and not what an earlier start read.
    AcpiGbl_FADT = {};

    u64 rsdt, xsdt;
    TRY(read_rsdp(AcpiOsGetRootPointer(), rsdt, xsdt));
    if (read_root_table(xsdt, "XSDT", sizeof(u64)))
        TRY(read_root_table(rsdt, "RSDT", sizeof(u32)));

    if (const table *fadt = find_table("FACP", "", ""))
        read_fadt(*fadt);
    return AE_OK;
}

acpi_status AcpiGetTable(const char *signature, u32 instance, const acpi_table_header **out)
{
    for (const table *t = tables; t && !t->image.object; t = t->next) {
        if (t->is(signature) && --instance == 0) {
            *out = t->header;
            return AE_OK;
        }
    }
    return AE_NOT_FOUND;
}

// A machine's tables take a few hundred KB of address space in all, so they just stay mapped.
void AcpiPutTable(const acpi_table_header *) {}
