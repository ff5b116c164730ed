// Reading CPUID, and switching on what it reports.

#include <zomek/common/string.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/fault_resumable.h>
#include <zomek/kernel/arch/mtrr.h>
#include <zomek/kernel/arch/task_fpu.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/printk.h>

// Fills x86_cpu_features from CPUID, then turns on SSE, OSXSAVE and AVX in that order, each only
// if the one before it worked. What the processor reports is kept apart from what the kernel may
// use: a can_use_ flag is set only once the enabling instructions have run without a fault. The
// lazy FPU handling is set up next, however far those steps got, and then MTRR and PAT where
// reported.
enum cpuid_leaf : u32 {
    CPUID_VENDOR = 0,
    CPUID_FEATURES = 1,
    CPUID_MORE_FEATURES = 7,
    CPUID_MAX_EXTENDED = 0x80000000,
    CPUID_POWER_MANAGEMENT = 0x80000007,
    CPUID_ADDRESS_SIZES = 0x80000008,
};

constexpr u32 LEAF7_EBX_BMI1 = 1 << 3;
constexpr u32 LEAF7_EBX_AVX2 = 1 << 5;
constexpr u32 LEAF7_EBX_BMI2 = 1 << 8;
constexpr u32 POWER_EDX_INVARIANT_TSC = 1 << 8;

constexpr u64 XCR0_X87 = 1 << 0;
constexpr u64 XCR0_SSE = 1 << 1;
constexpr u64 XCR0_AVX = 1 << 2;

cpu_features x86_cpu_features;

struct cpuid_result {
    u32 eax, ebx, ecx, edx;
};

static cpuid_result cpuid(cpuid_leaf leaf)
{
    cpuid_result r;
    // Leaf 7 also takes a subleaf in ECX, so that register is zeroed for it.
    asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0));
    return r;
}

template <typename Bools>
static void unpack_bits(Bools *out, u32 word)
{
    // Bit i lands in the i-th bool, so the target has to be 32 bools declared in bit order. The
    // assertion checks only the size.
    bool bits[32];
    static_assert(sizeof(bits) == sizeof(*out));

    for (u32 i = 0; i < ARRAY_SIZE(bits); i++)
        bits[i] = word >> i & 1;
    memcpy(out, bits, sizeof(bits));
}

// A leaf above the maximum answers with another leaf's data, so each is checked for first.
void get_cpu_features()
{
    cpu_features &f = x86_cpu_features;

    const cpuid_result vendor = cpuid(CPUID_VENDOR);
    // The 12 characters of the name come in the order EBX, EDX, ECX, and no terminator is copied
    // with them.
    const u32 name[] = {vendor.ebx, vendor.edx, vendor.ecx};
    memcpy(f.vendor_id, name, sizeof(name));
    f.max_basic_cpuid_cmd = vendor.eax;
    f.max_ext_cpuid_cmd = cpuid(CPUID_MAX_EXTENDED).eax;

    const cpuid_result features = cpuid(CPUID_FEATURES);
    unpack_bits(&f.edx1, features.edx);
    unpack_bits(&f.ecx1, features.ecx);

    if (f.max_basic_cpuid_cmd >= CPUID_MORE_FEATURES) {
        // All three must be there: an EBX of 0x28 has AVX2 and BMI1 but lacks BMI2, so it differs
        // from 0x128 and avx2 stays false.
        constexpr u32 all = LEAF7_EBX_AVX2 | LEAF7_EBX_BMI1 | LEAF7_EBX_BMI2;
        f.avx2 = (cpuid(CPUID_MORE_FEATURES).ebx & all) == all;
    }

    if (f.max_ext_cpuid_cmd >= CPUID_POWER_MANAGEMENT)
        f.invariant_tsc = cpuid(CPUID_POWER_MANAGEMENT).edx & POWER_EDX_INVARIANT_TSC;

    if (f.max_ext_cpuid_cmd >= CPUID_ADDRESS_SIZES) {
        // The low byte is the physical width and the next one the virtual: 0x3028 gives 40 and 48
        // bits.
        const u32 sizes = cpuid(CPUID_ADDRESS_SIZES).eax;
        f.phys_addr_bits = sizes & 0xFF;
        f.virt_addr_bits = sizes >> 8 & 0xFF;
    } else {
        f.phys_addr_bits = f.edx1.pae ? 36 : 32;
        f.virt_addr_bits = 32;
    }

    f.initialized = true;
}

// A hypervisor may report what it then refuses.
static bool try_to_enable(const char *what, void (*enable)())
{
    // A negative number means that no fault came, so only a real fault is used as an index into
    // the names.
    const int fault = get_fault_num(fault_resumable_call(ALL_FAULTS_MASK, enable));
    if (fault >= 0)
        printk("CPU: Enable %s failed: fault %i [%s]\n", what, fault, x86_exception_names[fault]);
    return fault < 0;
}

static void asm_enable_sse()
{
    // fninit itself faults while EM or TS is set, so CR0 has to change first.
    write_cr0((read_cr0() & ~(CR0_EM | CR0_TS)) | CR0_MP | CR0_NE);
    asm volatile("fninit");
    write_cr4(read_cr4() | CR4_OSFXSR | CR4_OSXMMEXCPT);
}

static void asm_enable_osxsave()
{
    write_cr4(read_cr4() | CR4_OSXSAVE);
}

// Exactly these, whatever the firmware had on: the save areas have room for no more.
static void asm_enable_avx()
{
    // xsetbv is an invalid opcode until CR4.OSXSAVE is set, so this must follow
    // asm_enable_osxsave().
    asm volatile("xsetbv" : : "c"(0), "A"(XCR0_X87 | XCR0_SSE | XCR0_AVX));
}

static const char *sse_level_name(const cpu_features &f)
{
    return f.ecx1.sse42   ? "SSE 4.2"
           : f.ecx1.sse41 ? "SSE 4.1"
           : f.ecx1.ssse3 ? "SSE 3+ (ssse 3)"
           : f.ecx1.sse3  ? "SSE 3"
           : f.edx1.sse2  ? "SSE 2"
                          : "SSE 1";
}

static bool enable_sse(cpu_features &f)
{
    if (!f.edx1.fxsr || !f.edx1.sse || !try_to_enable("SSE", asm_enable_sse))
        return false;

    f.can_use_sse = true;
    f.can_use_sse2 = f.edx1.sse2;
    f.can_use_sse4_1 = f.ecx1.sse41;
    printk("CPU: %s enabled\n", sse_level_name(f));
    return true;
}

static bool enable_osxsave(const cpu_features &f)
{
    return f.ecx1.xsave && try_to_enable("OSXSAVE", asm_enable_osxsave);
}

static void enable_avx(cpu_features &f)
{
    if (!f.ecx1.avx || !try_to_enable("AVX", asm_enable_avx))
        return;

    f.can_use_avx = true;
    f.can_use_avx2 = f.avx2;
    printk("CPU: AVX %d enabled\n", f.avx2 ? 2 : 1);
}

void enable_cpu_features()
{
    cpu_features &f = x86_cpu_features;

    if (!f.initialized)
        get_cpu_features();

    if (enable_sse(f) && enable_osxsave(f))
        enable_avx(f);

    // Needed even without SSE, as its fault handler then answers a task's FPU use with SIGFPE. It
    // sets TS again, which asm_enable_sse() clears, so it must come after.
    init_lazy_fpu();

    if (f.edx1.mtrr)
        enable_mtrr();
    if (f.edx1.pat)
        init_pat();

    printk("CPU: Physical addr bits: %u\n", f.phys_addr_bits);
}

void disable_fpu_features()
{
    cpu_features &f = x86_cpu_features;
    f.can_use_sse = f.can_use_sse2 = f.can_use_avx = f.can_use_avx2 = false;
}
