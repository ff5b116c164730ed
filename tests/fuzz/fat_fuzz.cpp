// The FAT reader on damaged images.
//
// Even the smallest FAT32 image is too large for mutation to find its few bytes that matter. So an
// input is a list of wounds to a sound image: where to cut it, and what to write into which area.

#include "tests/unit/fat/toy_volume.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <memory>

constexpr u32 PAGE = 4096;
constexpr int MAX_ENTRIES = 200; // directories may contain each other

// Every name and every byte that can be reached, through each of the reader's entrances.
static void describe(const fat_image &img, u32 dir, const std::string &path, int *budget,
                     std::string *out)
{
    fat_walk_long_name_ctx names;
    const int rc = fat_walk(img, &names, dir, [&](fat_entry *e, const char *long_name) {
        char short_name[FAT_SHORT_NAME_SIZE];
        fat_get_short_name(e, short_name);
        const std::string name = long_name ? long_name : short_name;
        const std::string inner = path + "/" + name;

        int error;
        fat_search_entry(img, inner.c_str(), &error);
        *out += inner + std::to_string(error);

        if (!fat_is_directory(e)) {
            std::string data(min<size_t>(fat_get_file_size(e), 16 * KB), '\0');
            *out += data.substr(0, fat_read_whole_file(img, e, data.data(), data.size()));
        } else if (--*budget > 0 && !is_dot_or_dotdot(name.data(), name.size())) {
            describe(img, fat_get_first_cluster(e), inner, budget, out);
        }
        return --*budget <= 0;
    });
    *out += std::to_string(rc);
}

static std::string describe(const fat_image &img)
{
    std::string text;
    int budget = MAX_ENTRIES;
    describe(img, 0, "", &budget, &text);
    return text;
}

static void wound(toy_volume &v, FuzzedDataProvider &input)
{
    const std::pair<void *, size_t> areas[] = {
        {v.hdr(), sizeof(fat_hdr)},
        {fat_get_entry_ptr(v.img, 0, 0), 2 * toy_volume::CLUSTERS * v.img.type},
        {v.root, toy_volume::SECTOR},
        {v.img.data, toy_volume::CLUSTERS * toy_volume::SECTOR},
    };

    while (input.remaining_bytes()) {
        const auto [start, size] = input.PickValueInArray(areas);
        const size_t at = input.ConsumeIntegralInRange<size_t>(0, size - 1);
        const size_t len = input.ConsumeIntegralInRange<size_t>(1, min<size_t>(size - at, 256));
        input.ConsumeData(static_cast<u8 *>(start) + at, len);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t data_size)
{
    FuzzedDataProvider input(data, data_size);
    const bool wide = input.ConsumeIntegral<u8>() % 16 == 1; // rarely: its FAT is slow to scan
    toy_volume v(wide ? fat32_type : fat16_type);
    v.put_sample_tree();

    const size_t cut = input.ConsumeIntegralInRange<size_t>(0, min(v.bytes.size(), 24 * KB));
    const size_t size = v.bytes.size() - cut;
    const size_t capacity = size + input.ConsumeIntegralInRange<size_t>(0, 2) * PAGE;
    wound(v, input);

    // Exactly as large as the reader is told, so that the sanitizer sees any step outside.
    const auto buffer = std::make_unique<u8[]>(capacity);
    memcpy(buffer.get(), v.bytes.data(), size);

    fat_image img;
    if (fat_image_init(&img, buffer.get(), size))
        return 0;

    const std::string before = describe(img);
    if (!fat_is_first_data_sector_aligned(img.hdr, PAGE) &&
        fat_align_first_data_sector(&img, PAGE, capacity))
        ASSERT(describe(img) == before);

    fat_get_first_free_cluster_off(img);
    if (fat_compact_clusters(img) == 0)
        describe(img);
    return 0;
}
