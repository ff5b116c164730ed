// The program loader, fed with executables that no linker would make.

#include "processes.h"

#include <elf.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/auxv.h>

#define PAGE 4096
#define BASE 0x08048000u
#define CODE_OFFSET 0x100
#define FILLER 0x55

// Three pages: the headers and the code, then two of FILLER. Unless a case changes them, the first
// page is the text and the start of the second is the data.
static union {
    struct {
        Elf32_Ehdr file;
        Elf32_Phdr text, data;
    };
    unsigned char bytes[3 * PAGE];
} image;

// The program stores a byte at `store`, then exits with the byte at `load`.
static void build_image(unsigned store, unsigned load)
{
    const struct __attribute__((packed)) {
        char mov_al_to;
        unsigned store;
        char movzx_ebx_from[3];
        unsigned load;
        char exit[7];
    } code = {0xA2, store, "\x0F\xB6\x1D", load, "\xB8\x01\x00\x00\x00\xCD\x80"};

    memset(&image, FILLER, sizeof(image));
    memcpy(image.bytes + CODE_OFFSET, &code, sizeof(code));
    image.file = (Elf32_Ehdr){
        .e_ident = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, ELFCLASS32, ELFDATA2LSB, EV_CURRENT},
        .e_type = ET_EXEC,
        .e_machine = EM_386,
        .e_entry = BASE + CODE_OFFSET,
        .e_phoff = sizeof(Elf32_Ehdr),
        .e_ehsize = sizeof(Elf32_Ehdr),
        .e_phentsize = sizeof(Elf32_Phdr),
        .e_phnum = 2,
    };
    image.text = (Elf32_Phdr){PT_LOAD, 0, BASE, 0, 0x200, 0x200, PF_R | PF_X, PAGE};
    image.data = (Elf32_Phdr){PT_LOAD, PAGE, BASE + PAGE, 0, 16, 3 * PAGE, PF_R | PF_W, PAGE};
}

static void write_image(size_t size)
{
    const int fd = OK(open("program", O_CREAT | O_WRONLY | O_TRUNC, 0755));
    CHECK_EQ(write(fd, &image, size), size);
    close(fd);
}

// The program's status, or execve's errno as an exit code.
static int run_program(void)
{
    return finish(SPAWN(execl("program", "program", NULL), _exit(errno)));
}

static int run_image(void)
{
    write_image(sizeof(image));
    return run_program();
}

TEST(segments_get_their_contents_and_protection)
{
    const unsigned data = BASE + PAGE;
    const struct {
        unsigned store, load;
        int status;
    } cases[] = {
        {data, BASE + 1, EXITED('E')},
        {data, data + 15, EXITED(FILLER)},
        {data, data + 16, EXITED(0)},
        {data, data + 3 * PAGE - 1, EXITED(0)},
        {data, data + 3 * PAGE, KILLED_BY(SIGSEGV)},
        {BASE, data, KILLED_BY(SIGSEGV)},
    };

    for (size_t i = 0; i < COUNT(cases); i++) {
        build_image(cases[i].store, cases[i].load);
        CHECK_EQ(run_image(), cases[i].status);
    }
}

#define FIELD(name) offsetof(typeof(image), name), sizeof(image.name)

ZOMEK_TEST(a_bad_header_is_refused)
{
    const int refused = EXITED(ENOEXEC), killed = KILLED_BY(SIGKILL);
    const struct {
        size_t offset, size;
        unsigned value;
        int status;
    } cases[] = {
        {FIELD(file.e_ident[1]), 'e', refused},
        {FIELD(file.e_type), ET_DYN, refused},
        {FIELD(file.e_ehsize), 3, refused},
        {FIELD(file.e_phnum), 0, refused},
        {FIELD(file.e_phnum), 0xFFFF, refused},
        {FIELD(file.e_phoff), 0xFFFFFFF0, refused},
        {FIELD(data.p_align), 0x200000, refused},
        {FIELD(data.p_offset), PAGE + 1, refused},
        {FIELD(data.p_offset), 3 * PAGE, refused},
        {FIELD(text.p_offset), 0xFFFFF000, refused},
        {FIELD(text.p_filesz), 0x201, refused},
        {FIELD(data.p_vaddr), 0xBFFF0000 - 2 * PAGE, refused},
        {FIELD(data.p_vaddr), 0xC0100000, refused},
        {FIELD(text.p_vaddr), 0xFFFFF000, refused},
        {FIELD(data.p_memsz), 0xFFFFFFFF, refused},
        {FIELD(data.p_memsz), 0x80000000, EXITED(ENOMEM)},
        {FIELD(file.e_ident[EI_CLASS]), ELFCLASS64, killed},
        {FIELD(file.e_machine), EM_ARM, killed},
        {FIELD(data.p_type), PT_INTERP, killed},
        {FIELD(file.e_entry), 0xC0100000, KILLED_BY(SIGSEGV)},
    };

    for (size_t i = 0; i < COUNT(cases); i++) {
        build_image(BASE + PAGE, BASE);
        memcpy(image.bytes + cases[i].offset, &cases[i].value, cases[i].size);

        const int status = run_image();
        if (status != cases[i].status)
            FAIL("row %zu ended with %#x", i, status);
    }

    const size_t too_short[] = {sizeof(image.file) - 1, sizeof(image.file) + 40, PAGE + 15};
    for (size_t i = 0; i < COUNT(too_short); i++) {
        build_image(BASE + PAGE, BASE);
        write_image(too_short[i]);
        CHECK_EQ(run_program(), refused);
    }
}

ZOMEK_TEST(a_page_shared_by_two_segments_is_a_private_copy_of_both)
{
    for (int swapped = 0; swapped < 2; swapped++) {
        build_image(BASE, BASE + 0x800);
        const Elf32_Phdr text = image.text;
        const Elf32_Phdr data = {PT_LOAD, PAGE + 0x800, BASE + 0x800, 0, 1, 1, PF_R | PF_W, PAGE};
        image.bytes[PAGE + 0x800] = 42;
        image.text = swapped ? data : text;
        image.data = swapped ? text : data;
        CHECK_EQ(run_image(), EXITED(42));

        char page[PAGE];
        const int fd = OK(open("program", O_RDONLY));
        CHECK_EQ(read(fd, page, PAGE), PAGE);
        CHECK(!memcmp(page, &image, PAGE));
        close(fd);
    }
}

ZOMEK_TEST(read_only_memory_without_file_data_is_zero)
{
    const unsigned stack = 0xBFFF0000;

    build_image(stack, BASE + PAGE + 16);
    image.data.p_flags = PF_R;
    CHECK_EQ(run_image(), EXITED(0));

    // The same over a hole in the file.
    image.data.p_filesz = image.data.p_memsz;
    write_image(PAGE);
    OK(truncate("program", 4 * PAGE));
    CHECK_EQ(run_program(), EXITED(0));
}

// Whatever the headers say, the kernel survives and, as the harness checks, loses no memory.
ZOMEK_TEST(damaged_headers_do_no_harm)
{
    unsigned seed = 1;

    for (int round = 0; round < 300; round++) {
        build_image(BASE + PAGE, BASE);
        for (int i = 0; i < 2; i++) {
            seed = seed * 1103515245 + 12345;
            const size_t offset = sizeof(image.file) + (seed >> 8) % (2 * sizeof(Elf32_Phdr));
            image.bytes[offset] = seed >> 24 & 0x93;
        }
        run_image();
    }
}

// Writes the auxiliary vector, up to and with its end, to descriptor 1 and exits with 0.
static const unsigned char write_auxiliary_vector[] = {
    0x8B, 0x04, 0x24,             //     mov (%esp), %eax         argc
    0x8D, 0x74, 0x84, 0x08,       //     lea 8(%esp,%eax,4), %esi the environment
    0xAD,                         // 1:  lodsl
    0x85, 0xC0,                   //     test %eax, %eax
    0x75, 0xFB,                   //     jnz 1b
    0x89, 0xF1,                   //     mov %esi, %ecx
    0x89, 0xF7,                   //     mov %esi, %edi
    0x8B, 0x07,                   // 2:  mov (%edi), %eax
    0x83, 0xC7, 0x08,             //     add $8, %edi
    0x85, 0xC0,                   //     test %eax, %eax
    0x75, 0xF7,                   //     jnz 2b
    0x89, 0xFA,                   //     mov %edi, %edx
    0x29, 0xCA,                   //     sub %ecx, %edx
    0xBB, 0x01, 0x00, 0x00, 0x00, //     mov $1, %ebx
    0xB8, 0x04, 0x00, 0x00, 0x00, //     mov $SYS_write, %eax
    0xCD, 0x80,                   //     int $0x80
    0xB8, 0x01, 0x00, 0x00, 0x00, //     mov $SYS_exit, %eax
    0x31, 0xDB,                   //     xor %ebx, %ebx
    0xCD, 0x80,                   //     int $0x80
};

// The value of each type that the program found, or -1 for none.
static void read_auxiliary_vector(long long values[AT_ENTRY + 1])
{
    int channel[2];
    OK(pipe(channel));
    const pid_t child = SPAWN(dup2(channel[1], 1), execl("program", "program", NULL), _exit(errno));
    close(channel[1]);

    unsigned vector[64][2];
    size_t size = 0;
    for (long got; (got = OK(read(channel[0], (char *)vector + size, sizeof(vector) - size)));)
        size += got;
    close(channel[0]);
    CHECK_EQ(finish(child), EXITED(0));

    for (int type = 0; type <= AT_ENTRY; type++)
        values[type] = -1;
    for (size_t i = 0; i < size / sizeof(vector[0]); i++)
        if (vector[i][0] <= AT_ENTRY)
            values[vector[i][0]] = vector[i][1];
}

// The headers' address is where a segment's file bytes put them, or 0.
TEST(a_program_is_told_where_its_headers_are)
{
    const struct {
        unsigned headers, data_vaddr, count, address;
    } cases[] = {
        {sizeof(Elf32_Ehdr), BASE + PAGE, 2, BASE + sizeof(Elf32_Ehdr)},
        {PAGE + 0x20, BASE + 8 * PAGE, 2, BASE + 8 * PAGE + 0x20},
        {0x300, BASE + PAGE, 2, 0},    // in the text's page, but past its bytes
        {2 * PAGE, BASE + PAGE, 3, 0}, // nowhere, whatever a PT_PHDR says
    };

    for (size_t i = 0; i < COUNT(cases); i++) {
        build_image(0, 0);
        memcpy(image.bytes + CODE_OFFSET, write_auxiliary_vector, sizeof(write_auxiliary_vector));
        image.data.p_vaddr = cases[i].data_vaddr;
        image.data.p_filesz = 0x100;
        const Elf32_Phdr headers[] = {
            image.text,
            image.data,
            {PT_PHDR, cases[i].headers, BASE + cases[i].headers, 0, 0x60, 0x60, PF_R, 4},
        };
        memcpy(image.bytes + cases[i].headers, headers, sizeof(headers));
        image.file.e_phoff = cases[i].headers;
        image.file.e_phnum = cases[i].count;
        write_image(sizeof(image));

        long long values[AT_ENTRY + 1];
        read_auxiliary_vector(values);
        if (values[AT_PHDR] != cases[i].address || values[AT_PHENT] != sizeof(Elf32_Phdr) ||
            values[AT_PHNUM] != cases[i].count || values[AT_ENTRY] != BASE + CODE_OFFSET ||
            values[AT_PAGESZ] != PAGE)
            FAIL("row %zu: AT_PHDR %#llx, AT_PHENT %lld, AT_PHNUM %lld, AT_ENTRY %#llx, "
                 "AT_PAGESZ %lld",
                 i, values[AT_PHDR], values[AT_PHENT], values[AT_PHNUM], values[AT_ENTRY],
                 values[AT_PAGESZ]);
    }
}
