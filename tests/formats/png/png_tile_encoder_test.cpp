#include "formats/png/png_tile_encoder.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A 4 × 2 palette tile at 2 bits a pixel, with every chunk a tile carries set to a value that
// libspng's encoder takes.
struct PaletteTile {
    PngHeader header{4, 2, 2, 3, 0, 2, 1};
    PngChunks chunks;
    std::vector<uint8_t> rows = std::vector<uint8_t>{0x1B, 0xE4};
    PngTilePixels pixels;

    PaletteTile() {
        chunks.hasPlte = true;
        chunks.plte.n_entries = 4;
        for (uint32_t i = 0; i < 4; ++i) chunks.plte.entries[i] = {uint8_t(60 * i), uint8_t(200 - 40 * i), 7, 255};
        chunks.hasTrns = true;
        chunks.trns.n_type3_entries = 2;
        chunks.trns.type3_alpha[0] = 0;
        chunks.trns.type3_alpha[1] = 128;
        chunks.hasGama = true;
        chunks.gama = 45455;
        chunks.hasSbit = true;
        chunks.sbit.red_bits = chunks.sbit.green_bits = chunks.sbit.blue_bits = 5;
        chunks.hasPhys = true;
        chunks.phys = {2835, 2835, 1};
        chunks.hasBkgd = true;
        chunks.bkgd.plte_index = 3;
        chunks.hasIccp = true;
        std::strcpy(chunks.iccpName, "profile");
        chunks.iccpProfile.assign(64, 'p');
        pixels.rows = rows.data();
        pixels.stride = 1;
        pixels.width = 4;
        pixels.height = 2;
    }
};

// Each chunk that libspng's encoder refuses makes the whole tile refused, so that the run counts
// it unsaved rather than writing a tile without it. libspng's reader checks the same rules, so no
// source that loads carries such a chunk; the encoder is told them here directly.
TEST(EncodePngTile, AChunkTheEncoderRefusesRefusesTheTile) {
    {
        PaletteTile tile;
        EncodedTile out;
        ASSERT_EQ(EncodePngTile(tile.header, tile.chunks, tile.pixels, &out), kPngTileEncoded);
        EXPECT_GT(out.count, 0u);
        std::free(out.bytes);
    }
    const struct {
        const char* name;
        std::function<void(PngChunks*)> spoil;
    } cases[] = {
        {"more palette entries than 2 bits index", [](PngChunks* c) { c->plte.n_entries = 5; }},
        {"more transparency entries than the palette", [](PngChunks* c) { c->trns.n_type3_entries = 5; }},
        {"a background beyond the palette", [](PngChunks* c) { c->bkgd.plte_index = 4; }},
        {"a gamma of zero", [](PngChunks* c) { c->gama = 0; }},
        {"significant bits beyond the depth", [](PngChunks* c) { c->sbit.red_bits = 9; }},
        {"an unknown pixel size unit", [](PngChunks* c) { c->phys.unit_specifier = 2; }},
        {"a profile without a name", [](PngChunks* c) { c->iccpName[0] = '\0'; }},
        {"an empty profile", [](PngChunks* c) { c->iccpProfile.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteTile tile;
        c.spoil(&tile.chunks);
        EncodedTile out;
        EXPECT_EQ(EncodePngTile(tile.header, tile.chunks, tile.pixels, &out), kPngTileRefused);
        EXPECT_EQ(out.bytes, nullptr);
        EXPECT_EQ(out.count, 0u);
    }
}

}  // namespace
