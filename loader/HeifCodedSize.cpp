#include "loader/HeifCodedSize.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Reads bits from the most significant on; past the end every read gives 0 and sets `over`.
class Bits {
public:
    explicit Bits(std::string_view data) : m_data(data) {}

    std::uint64_t Read(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_at >= m_data.size() * 8) {
                m_over = true;
                return 0;
            }
            const int bit = (std::uint8_t(m_data[m_at / 8]) >> (7 - m_at % 8)) & 1;
            value = value << 1 | std::uint64_t(bit);
            ++m_at;
        }
        return value;
    }
    // Exp-Golomb, as HEVC codes sizes; AV1's uvlc is the same code.
    std::uint64_t Golomb() {
        int zeros = 0;
        while (Read(1) == 0 && !m_over)
            if (++zeros > 32) {
                m_over = true;
                return 0;
            }
        return (std::uint64_t(1) << zeros) - 1 + Read(zeros);
    }
    bool Over() const { return m_over; }

private:
    std::string_view m_data;
    std::size_t m_at = 0;
    bool m_over = false;
};

std::uint32_t Be(std::string_view b, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | std::uint8_t(b[at + std::size_t(i)]);
    return value;
}

void Widen(ImageDimensions& size, std::uint64_t width, std::uint64_t height) {
    size.width = std::uint32_t(
        std::min<std::uint64_t>(std::max<std::uint64_t>(size.width, width), UINT32_MAX));
    size.height = std::uint32_t(
        std::min<std::uint64_t>(std::max<std::uint64_t>(size.height, height), UINT32_MAX));
}

// pic_width_in_luma_samples and pic_height_in_luma_samples of an HEVC sequence parameter set.
void HevcSps(std::string_view nal, ImageDimensions& size) {
    std::string rbsp; // without the emulation prevention bytes
    for (std::size_t i = 2; i < nal.size(); ++i) {
        if (i >= 4 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0)
            continue;
        rbsp += nal[i];
    }
    Bits bits(rbsp);
    bits.Read(4);
    const int sub_layers = int(bits.Read(3));
    bits.Read(1);
    bits.Read(96); // the general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < sub_layers; ++i) {
        profile[i] = bits.Read(1);
        level[i] = bits.Read(1);
    }
    if (sub_layers > 0)
        bits.Read(2 * (8 - sub_layers));
    for (int i = 0; i < sub_layers; ++i)
        bits.Read((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    bits.Golomb(); // sps_seq_parameter_set_id
    if (bits.Golomb() == 3)
        bits.Read(1);
    const std::uint64_t width = bits.Golomb();
    const std::uint64_t height = bits.Golomb();
    if (!bits.Over())
        Widen(size, width, height);
}

void Hvcc(std::string_view box, ImageDimensions& size) {
    if (box.size() < 23)
        return;
    std::size_t at = 23;
    for (int array = 0, arrays = std::uint8_t(box[22]); array < arrays; ++array) {
        if (at + 3 > box.size())
            return;
        const int type = std::uint8_t(box[at]) & 0x3F;
        const std::uint32_t units = Be(box, at + 1, 2);
        at += 3;
        for (std::uint32_t unit = 0; unit < units; ++unit) {
            if (at + 2 > box.size())
                return;
            const std::uint32_t length = Be(box, at, 2);
            at += 2;
            if (length > box.size() - at)
                return;
            if (type == 33)
                HevcSps(box.substr(at, length), size);
            at += length;
        }
    }
}

// max_frame_width_minus_1 and max_frame_height_minus_1 of an AV1 sequence header.
void Av1SequenceHeader(std::string_view obu, ImageDimensions& size) {
    Bits bits(obu);
    bits.Read(4); // seq_profile, still_picture
    if (bits.Read(1)) {
        bits.Read(5); // reduced_still_picture_header: one level
    } else {
        bool decoder_model = false;
        int delay_bits = 0;
        if (bits.Read(1)) { // timing_info_present_flag
            bits.Read(64);
            if (bits.Read(1))
                bits.Golomb();
            decoder_model = bits.Read(1);
            if (decoder_model) {
                delay_bits = int(bits.Read(5)) + 1;
                bits.Read(32 + 5 + 5);
            }
        }
        const bool display_delay = bits.Read(1);
        const int points = int(bits.Read(5)) + 1;
        for (int i = 0; i < points && !bits.Over(); ++i) {
            bits.Read(12);
            if (bits.Read(5) > 7)
                bits.Read(1);
            if (decoder_model && bits.Read(1))
                bits.Read(2 * delay_bits + 1);
            if (display_delay && bits.Read(1))
                bits.Read(4);
        }
    }
    const int width_bits = int(bits.Read(4)) + 1;
    const int height_bits = int(bits.Read(4)) + 1;
    const std::uint64_t width = bits.Read(width_bits) + 1;
    const std::uint64_t height = bits.Read(height_bits) + 1;
    if (!bits.Over())
        Widen(size, width, height);
}

// Walks a run of OBUs, as av1C holds them after its four bytes and an item's data holds them.
void Av1Obus(std::string_view obus, ImageDimensions& size) {
    std::size_t at = 0;
    while (at < obus.size()) {
        const int header = std::uint8_t(obus[at++]);
        const int type = (header >> 3) & 0xF;
        if (header & 4)
            ++at; // the extension byte
        std::uint64_t length = obus.size() - std::min(at, obus.size());
        if (header & 2) { // leb128
            length = 0;
            for (int i = 0; i < 8; ++i) {
                if (at >= obus.size())
                    return;
                const int byte = std::uint8_t(obus[at++]);
                length |= std::uint64_t(byte & 0x7F) << (7 * i);
                if (!(byte & 0x80))
                    break;
            }
        }
        if (at > obus.size() || length > obus.size() - at)
            return;
        if (type == 1)
            Av1SequenceHeader(obus.substr(at, length), size);
        at += length;
    }
}

void Av1c(std::string_view box, ImageDimensions& size) {
    if (box.size() > 4)
        Av1Obus(box.substr(4), size);
}

// Calls `each` with the type and contents of every box in `data`, as far as they are whole.
template <class Each> void Boxes(std::string_view data, Each each) {
    std::size_t at = 0;
    while (data.size() - at >= 8) {
        std::uint64_t length = Be(data, at, 4);
        std::size_t header = 8;
        if (length == 1) {
            if (data.size() - at < 16)
                return;
            length = std::uint64_t(Be(data, at + 8, 4)) << 32 | Be(data, at + 12, 4);
            header = 16;
        } else if (length == 0) {
            length = data.size() - at;
        }
        if (length < header || length > data.size() - at)
            return;
        each(data.substr(at + 4, 4), data.substr(at + header, length - header));
        at += length;
    }
}

// Unsigned big-endian integers of 0 to 8 bytes, read on from `at`; false past the end.
bool ReadBe(std::string_view b, std::size_t& at, int count, std::uint64_t& value) {
    if (count < 0 || count > 8 || at > b.size() || b.size() - at < std::size_t(count))
        return false;
    value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | std::uint8_t(b[at++]);
    return true;
}

// The sequence parameter sets among the NAL units of an HEVC item's data, each after its length
// in `length_bytes`: the decoder takes them as it takes those of hvcC.
void HevcNals(std::string_view data, int length_bytes, ImageDimensions& size) {
    std::size_t at = 0;
    std::uint64_t length = 0;
    while (ReadBe(data, at, length_bytes, length) && length <= data.size() - at) {
        if (length >= 2 && ((std::uint8_t(data[at]) >> 1) & 0x3F) == 33)
            HevcSps(data.substr(at, length), size);
        at += length;
    }
}

// What the boxes of a meta box say of its items.
struct Items {
    std::multimap<std::uint32_t, std::string> types; // each type any infe gives an item
    std::string_view iloc, idat;
    int ilocs = 0, idats = 0; // more than one of either, and where an item is cannot be told
    std::vector<std::pair<std::string_view, std::string_view>> properties; // in ipco's order
    std::map<std::uint32_t, std::vector<std::uint32_t>> associated; // item: 1-based properties
    std::map<std::uint32_t, std::vector<std::uint32_t>> tiles;      // grid item: its dimg items
};

void ReadIinf(std::string_view iinf, Items& items) {
    if (iinf.size() < 4)
        return;
    const std::size_t count_bytes = iinf[0] == 0 ? 2 : 4;
    if (iinf.size() < 4 + count_bytes)
        return;
    Boxes(iinf.substr(4 + count_bytes), [&](std::string_view type, std::string_view infe) {
        if (type != "infe" || infe.size() < 4 || infe[0] < 2)
            return;
        std::size_t at = 4;
        std::uint64_t id = 0, protection = 0;
        if (!ReadBe(infe, at, infe[0] == 2 ? 2 : 4, id) || !ReadBe(infe, at, 2, protection) ||
            infe.size() - at < 4)
            return;
        items.types.emplace(std::uint32_t(id), infe.substr(at, 4));
    });
}

void ReadIpma(std::string_view ipma, Items& items) {
    if (ipma.size() < 4)
        return;
    const int id_bytes = ipma[0] < 1 ? 2 : 4;
    const bool wide = ipma[3] & 1;
    std::size_t at = 4;
    std::uint64_t count = 0;
    if (!ReadBe(ipma, at, 4, count))
        return;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t id = 0, associations = 0;
        if (!ReadBe(ipma, at, id_bytes, id) || !ReadBe(ipma, at, 1, associations))
            return;
        for (std::uint64_t a = 0; a < associations; ++a) {
            std::uint64_t index = 0;
            if (!ReadBe(ipma, at, wide ? 2 : 1, index))
                return;
            items.associated[std::uint32_t(id)].push_back(
                std::uint32_t(index & (wide ? 0x7FFF : 0x7F)));
        }
    }
}

void ReadIref(std::string_view iref, Items& items) {
    if (iref.size() < 4)
        return;
    const int id_bytes = iref[0] == 0 ? 2 : 4;
    Boxes(iref.substr(4), [&](std::string_view type, std::string_view reference) {
        if (type != "dimg")
            return;
        std::size_t at = 0;
        std::uint64_t from = 0, count = 0, to = 0;
        if (!ReadBe(reference, at, id_bytes, from) || !ReadBe(reference, at, 2, count))
            return;
        for (std::uint64_t i = 0; i < count && ReadBe(reference, at, id_bytes, to); ++i)
            items.tiles[std::uint32_t(from)].push_back(std::uint32_t(to));
    });
}

// An item's data as its decoder is given it: its extents one after another, in the file or in
// the item data box, cut off where the file ends (and then `cut` set). Nothing when the item
// location box does not tell where it is, or tells it twice.
std::optional<std::string> ItemData(const Items& items, std::string_view file, std::uint32_t item,
                                    bool& cut) {
    const std::string_view iloc = items.iloc;
    if (items.ilocs != 1 || iloc.size() < 6)
        return std::nullopt;
    const int version = iloc[0];
    const int offset_size = std::uint8_t(iloc[4]) >> 4, length_size = iloc[4] & 0xF;
    const int base_size = std::uint8_t(iloc[5]) >> 4;
    const int index_size = version == 1 || version == 2 ? iloc[5] & 0xF : 0;
    std::size_t at = 6;
    std::uint64_t count = 0;
    if (!ReadBe(iloc, at, version < 2 ? 2 : 4, count))
        return std::nullopt;
    std::optional<std::string> found;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
        if (!ReadBe(iloc, at, version < 2 ? 2 : 4, id) ||
            ((version == 1 || version == 2) && !ReadBe(iloc, at, 2, method)) ||
            !ReadBe(iloc, at, 2, reference) || !ReadBe(iloc, at, base_size, base) ||
            !ReadBe(iloc, at, 2, extents))
            return std::nullopt;
        const std::string_view in = (method & 0xF) == 1 ? items.idat : file;
        const bool readable = id == item && reference == 0 &&
                              ((method & 0xF) == 0 || ((method & 0xF) == 1 && items.idats <= 1));
        std::string data;
        for (std::uint64_t e = 0; e < extents; ++e) {
            std::uint64_t index = 0, offset = 0, length = 0;
            if (!ReadBe(iloc, at, index_size, index) || !ReadBe(iloc, at, offset_size, offset) ||
                !ReadBe(iloc, at, length_size, length))
                return std::nullopt;
            if (!readable)
                continue;
            if (offset > UINT64_MAX - base || base + offset >= in.size()) {
                cut = true;
                continue;
            }
            offset += base;
            // Never more than the file holds, however often an extent repeats it.
            const std::uint64_t room = file.size() - std::min(data.size(), file.size());
            const std::uint64_t rest = in.size() - offset;
            cut = cut || length > rest;
            data += in.substr(offset, std::min({length == 0 ? rest : length, rest, room}));
        }
        if (readable) {
            if (found)
                return std::nullopt;
            found = std::move(data);
        }
    }
    return found;
}

bool ItemDataIsLost(const Items& items, std::string_view file, std::uint32_t item) {
    bool cut = false;
    return !ItemData(items, file, item, cut);
}

bool IsOfType(const Items& items, std::uint32_t item, const std::string& type) {
    const auto [first, last] = items.types.equal_range(item);
    return std::any_of(first, last, [&](const auto& entry) { return entry.second == type; });
}

// The size of a coded item's stream: from the hvcC or av1C it is given and from its own data as
// well, which the decoder goes by at last; none when the data cannot be had.
ImageDimensions CodedItemSize(const Items& items, std::string_view file, std::uint32_t item,
                              bool& cut) {
    ImageDimensions size;
    int length_bytes = 4;
    if (const auto it = items.associated.find(item); it != items.associated.end())
        for (const std::uint32_t index : it->second) {
            if (index == 0 || index > items.properties.size())
                continue;
            const auto& [type, property] = items.properties[index - 1];
            if (type == "hvcC") {
                Hvcc(property, size);
                if (property.size() > 21)
                    length_bytes = (property[21] & 3) + 1;
            } else if (type == "av1C") {
                Av1c(property, size);
            }
        }
    if (IsOfType(items, item, "hvc1")) {
        const std::optional<std::string> data = ItemData(items, file, item, cut);
        if (!data)
            return {};
        HevcNals(*data, length_bytes, size);
    }
    if (IsOfType(items, item, "av01")) {
        const std::optional<std::string> data = ItemData(items, file, item, cut);
        if (!data)
            return {};
        Av1Obus(*data, size);
    }
    return size;
}

// The canvas a grid item gives itself (version, flags, rows - 1, columns - 1, then its width
// and height in 16 bits, or 32 when flags & 1), and what its tiles together cover, each as large
// as the largest. Nothing when its data cannot be read.
std::optional<ImageDimensions> GridSize(const Items& items, std::string_view file,
                                        std::uint32_t grid, bool& cut) {
    const std::optional<std::string> data = ItemData(items, file, grid, cut);
    if (!data || data->size() < 4)
        return std::nullopt;
    const int field = (*data)[1] & 1 ? 4 : 2;
    std::size_t at = 4;
    std::uint64_t width = 0, height = 0;
    if (!ReadBe(*data, at, field, width) || !ReadBe(*data, at, field, height))
        return std::nullopt;
    ImageDimensions size;
    Widen(size, width, height);
    const std::uint64_t rows = std::uint8_t((*data)[2]) + 1u,
                        columns = std::uint8_t((*data)[3]) + 1u;
    ImageDimensions tile;
    if (const auto it = items.tiles.find(grid); it != items.tiles.end())
        for (const std::uint32_t id : it->second) {
            const ImageDimensions one = CodedItemSize(items, file, id, cut);
            Widen(tile, one.width, one.height);
        }
    Widen(size, columns * tile.width, rows * tile.height);
    return size;
}

// The canvas an overlay item gives itself (version, flags, four 16-bit fill values, then its
// width and height in 16 bits, or 32 when flags & 1), on which the decoder lays its images.
// Nothing when its data cannot be read.
std::optional<ImageDimensions> OverlaySize(const Items& items, std::string_view file,
                                           std::uint32_t overlay, bool& cut) {
    const std::optional<std::string> data = ItemData(items, file, overlay, cut);
    if (!data || data->size() < 2)
        return std::nullopt;
    const int field = (*data)[1] & 1 ? 4 : 2;
    std::size_t at = 2 + 4 * 2;
    std::uint64_t width = 0, height = 0;
    if (!ReadBe(*data, at, field, width) || !ReadBe(*data, at, field, height))
        return std::nullopt;
    ImageDimensions size;
    Widen(size, width, height);
    return size;
}

} // namespace

HeifCodedSizes HeifCodedSize(std::string_view bytes) {
    HeifCodedSizes sizes;
    Boxes(bytes, [&](std::string_view type, std::string_view meta) {
        if (type != "meta" || meta.size() < 4)
            return;
        Items items;
        Boxes(meta.substr(4), [&](std::string_view type, std::string_view box) {
            if (type == "iinf")
                ReadIinf(box, items);
            else if (type == "iloc" && ++items.ilocs)
                items.iloc = box;
            else if (type == "idat" && ++items.idats)
                items.idat = box;
            else if (type == "iref")
                ReadIref(box, items);
            else if (type == "iprp")
                Boxes(box, [&](std::string_view type, std::string_view content) {
                    if (type == "ipco")
                        Boxes(content, [&](std::string_view type, std::string_view property) {
                            items.properties.emplace_back(type, property);
                        });
                    else if (type == "ipma")
                        ReadIpma(content, items);
                });
        });
        // Every stream's configuration counts, whichever item it belongs to.
        for (const auto& [type, property] : items.properties)
            if (type == "hvcC")
                Hvcc(property, sizes.largest);
            else if (type == "av1C")
                Av1c(property, sizes.largest);
        for (const auto& [id, type] : items.types) {
            // A stream the file holds only part of is damaged, whatever else it tells.
            bool cut = false;
            if (type == "hvc1") {
                // Only hvcC may tell its size: when the data cannot be had it may tell another.
                const ImageDimensions size = CodedItemSize(items, bytes, id, cut);
                if (size.width == 0 && size.height == 0 && ItemDataIsLost(items, bytes, id))
                    sizes.hevc_untold = true;
                Widen(sizes.largest, size.width, size.height);
            } else if (type == "av01") {
                const ImageDimensions size = CodedItemSize(items, bytes, id, cut);
                if (size.width == 0 || size.height == 0)
                    (cut ? sizes.cut_short : sizes.av1_untold) = true;
                Widen(sizes.largest, size.width, size.height);
            } else if (type == "grid") {
                const std::optional<ImageDimensions> size = GridSize(items, bytes, id, cut);
                if (!size)
                    (cut ? sizes.cut_short : sizes.grid_untold) = true;
                else
                    Widen(sizes.largest, size->width, size->height);
            } else if (type == "iovl") {
                const std::optional<ImageDimensions> size = OverlaySize(items, bytes, id, cut);
                if (!size)
                    (cut ? sizes.cut_short : sizes.overlay_untold) = true;
                else
                    Widen(sizes.largest, size->width, size->height);
            }
        }
    });
    return sizes;
}
