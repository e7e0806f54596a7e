#include "formats/uncut_images.h"

#include <cstring>

namespace {

const char kNotAnImage[] = "このファイルは分割できる画像ではありません";

bool BeginsWith(const uint8_t* head, uint32_t length, const char* signature, uint32_t signatureBytes,
                uint32_t at = 0) {
    return length >= at + signatureBytes && std::memcmp(head + at, signature, signatureBytes) == 0;
}

bool IsGif(const uint8_t* head, uint32_t length) {
    return BeginsWith(head, length, "GIF87a", 6) || BeginsWith(head, length, "GIF89a", 6);
}

// A RIFF container whose form type is WEBP.
bool IsWebp(const uint8_t* head, uint32_t length) {
    return BeginsWith(head, length, "RIFF", 4) && BeginsWith(head, length, "WEBP", 4, 8);
}

// Little- and big-endian TIFF, and BigTIFF in both orders.
bool IsTiff(const uint8_t* head, uint32_t length) {
    return BeginsWith(head, length, "II*\0", 4) || BeginsWith(head, length, "MM\0*", 4) ||
           BeginsWith(head, length, "II+\0", 4) || BeginsWith(head, length, "MM\0+", 4);
}

// Brands of a HEIF file with HEVC-coded images (what phones save as .heic).
bool IsHevcBrand(const uint8_t* brand) {
    static const char* const kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
    for (const char* known : kBrands)
        if (std::memcmp(brand, known, 4) == 0) return true;
    return false;
}

bool IsAvifBrand(const uint8_t* brand) {
    return std::memcmp(brand, "avif", 4) == 0 || std::memcmp(brand, "avis", 4) == 0;
}

// An ISO base media file whose first box, `ftyp`, names a HEIF brand: an HEVC brand as the
// major brand or among the compatible ones read, or the generic image brands (mif1, msf1,
// heif) with no AVIF brand beside them (an AVIF file carries mif1 too, and is no HEIC image).
bool IsHeic(const uint8_t* head, uint32_t length) {
    if (!BeginsWith(head, length, "ftyp", 4, 4) || length < 12) return false;
    uint32_t boxBytes = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    // The major brand at 8, the minor version at 12, compatible brands from 16 to the box's end.
    // A size of 0 means up to the end of the file.
    uint32_t end = boxBytes == 0 || boxBytes > length ? length : boxBytes;
    bool hevc = IsHevcBrand(head + 8), avif = IsAvifBrand(head + 8);
    for (uint32_t at = 16; at + 4 <= end; at += 4) {
        hevc = hevc || IsHevcBrand(head + at);
        avif = avif || IsAvifBrand(head + at);
    }
    if (hevc) return true;
    const bool generic = std::memcmp(head + 8, "mif1", 4) == 0 || std::memcmp(head + 8, "msf1", 4) == 0 ||
                         std::memcmp(head + 8, "heif", 4) == 0;
    return generic && !avif;
}

struct UncutKind {
    bool (*recognise)(const uint8_t* head, uint32_t length);
    const char* refusal;
};

const UncutKind kUncutKinds[] = {
    {IsGif, "GIF画像は対応していません"},
    {IsWebp, "WebP画像は対応していません"},
    {IsHeic, "HEIC画像は対応していません"},
    {IsTiff, "TIFF画像は対応していません"},
};

}  // namespace

UncutContent JudgeUncutContent(const uint8_t* head, uint32_t length) {
    for (const UncutKind& kind : kUncutKinds)
        if (kind.recognise(head, length)) return UncutContent{kind.refusal, 1};
    return UncutContent{kNotAnImage, 0};
}
