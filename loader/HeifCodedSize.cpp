#include "loader/HeifCodedSize.h"

#include <algorithm>
#include <cstdint>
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

void Av1c(std::string_view box, ImageDimensions& size) {
    std::size_t at = 4;
    while (at < box.size()) {
        const int header = std::uint8_t(box[at++]);
        const int type = (header >> 3) & 0xF;
        if (header & 4)
            ++at; // the extension byte
        std::uint64_t length = box.size() - std::min(at, box.size());
        if (header & 2) { // leb128
            length = 0;
            for (int i = 0; i < 8; ++i) {
                if (at >= box.size())
                    return;
                const int byte = std::uint8_t(box[at++]);
                length |= std::uint64_t(byte & 0x7F) << (7 * i);
                if (!(byte & 0x80))
                    break;
            }
        }
        if (at > box.size() || length > box.size() - at)
            return;
        if (type == 1)
            Av1SequenceHeader(box.substr(at, length), size);
        at += length;
    }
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

// Unsigned big-endian integers of 0, 2, 4 or 8 bytes, read on from `at`; false past the end.
bool ReadBe(std::string_view b, std::size_t& at, int count, std::uint64_t& value) {
    if (count < 0 || at > b.size() || b.size() - at < std::size_t(count))
        return false;
    value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | std::uint8_t(b[at++]);
    return true;
}

// The ids of the AV1 coded items an item information box lists.
std::vector<std::uint32_t> Av1Items(std::string_view iinf) {
    std::vector<std::uint32_t> ids;
    if (iinf.size() < 4)
        return ids;
    const std::size_t count_bytes = iinf[0] == 0 ? 2 : 4;
    if (iinf.size() < 4 + count_bytes)
        return ids;
    Boxes(iinf.substr(4 + count_bytes), [&](std::string_view type, std::string_view infe) {
        if (type != "infe" || infe.size() < 4 || infe[0] < 2)
            return;
        std::size_t at = 4;
        std::uint64_t id = 0, protection = 0;
        if (!ReadBe(infe, at, infe[0] == 2 ? 2 : 4, id) || !ReadBe(infe, at, 2, protection) ||
            infe.size() - at < 4)
            return;
        if (infe.substr(at, 4) == "av01")
            ids.push_back(std::uint32_t(id));
    });
    return ids;
}

// Where an item's data begins, as the item location box gives it: in the file (`in_idat`
// false) or in the item data box, and how long its first extent is.
struct Extent {
    bool in_idat = false;
    std::uint64_t offset = 0, length = 0;
};

std::optional<Extent> FirstExtent(std::string_view iloc, std::uint32_t item) {
    if (iloc.size() < 6)
        return std::nullopt;
    const int version = iloc[0];
    const int offset_size = std::uint8_t(iloc[4]) >> 4, length_size = iloc[4] & 0xF;
    const int base_size = std::uint8_t(iloc[5]) >> 4;
    const int index_size = version == 1 || version == 2 ? iloc[5] & 0xF : 0;
    std::size_t at = 6;
    std::uint64_t count = 0;
    if (!ReadBe(iloc, at, version < 2 ? 2 : 4, count))
        return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
        if (!ReadBe(iloc, at, version < 2 ? 2 : 4, id) ||
            ((version == 1 || version == 2) && !ReadBe(iloc, at, 2, method)) ||
            !ReadBe(iloc, at, 2, reference) || !ReadBe(iloc, at, base_size, base) ||
            !ReadBe(iloc, at, 2, extents))
            return std::nullopt;
        Extent first;
        for (std::uint64_t e = 0; e < extents; ++e) {
            std::uint64_t index = 0, offset = 0, length = 0;
            if (!ReadBe(iloc, at, index_size, index) || !ReadBe(iloc, at, offset_size, offset) ||
                !ReadBe(iloc, at, length_size, length))
                return std::nullopt;
            if (e == 0)
                first = {(method & 0xF) == 1, base + offset, length};
        }
        if (id == item && extents > 0)
            return first;
    }
    return std::nullopt;
}

} // namespace

ImageDimensions HeifCodedSize(std::string_view bytes) {
    ImageDimensions size;
    Boxes(bytes, [&](std::string_view type, std::string_view meta) {
        if (type != "meta" || meta.size() < 4)
            return;
        std::vector<std::uint32_t> av1_items;
        std::string_view iloc, idat;
        Boxes(meta.substr(4), [&](std::string_view type, std::string_view box) {
            if (type == "iinf")
                av1_items = Av1Items(box);
            else if (type == "iloc")
                iloc = box;
            else if (type == "idat")
                idat = box;
            else if (type == "iprp")
                Boxes(box, [&](std::string_view type, std::string_view ipco) {
                    if (type != "ipco")
                        return;
                    Boxes(ipco, [&](std::string_view type, std::string_view property) {
                        if (type == "hvcC")
                            Hvcc(property, size);
                        else if (type == "av1C")
                            Av1c(property, size);
                    });
                });
        });
        // AV1 may keep its sequence header out of av1C, in the item's data alone.
        for (const std::uint32_t item : av1_items) {
            const std::optional<Extent> extent = FirstExtent(iloc, item);
            if (!extent)
                continue;
            const std::string_view in = extent->in_idat ? idat : bytes;
            if (extent->offset >= in.size())
                continue;
            const std::uint64_t length =
                extent->length == 0 ? in.size() - extent->offset : extent->length;
            // The OBUs, seen as av1C holds them: after four bytes of configuration.
            Av1c(std::string(4, '\0') +
                     std::string(
                         in.substr(extent->offset,
                                   std::min<std::uint64_t>(length, in.size() - extent->offset))),
                 size);
        }
    });
    return size;
}
