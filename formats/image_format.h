// The table of image formats. Whatever depends on a source's format (which names it takes,
// recognising its signature, judging a file and the refusal told for it, the open dialog's
// entry, a constraint on the plan, cutting the tiles of a run and the report's wording) is
// reached through the row of its format. Each format's own code lives in a folder of its own
// beside this file (formats/bmp, formats/png, ...); image_formats.cpp holds the rows, and no
// other file names a format that is cut (formats/uncut_images.h names those that are not).
#pragma once

#include <atomic>
#include <cstdint>

#include "formats/encoded_tile.h"
#include "formats/pixel_band.h"
#include "formats/preview_picture.h"
#include "image/block_grid.h"

struct SourceImage;

// What a format's judge reads off a file that it accepts: the picture as its tiles will hold it.
struct SourceFacts {
    int32_t width = 0;
    int32_t height = 0;        // rows, without a sign
    int32_t bitsPerPixel = 0;  // what the byte sizes in the window are counted at
    int32_t topDown = 0;       // 1 when the file stores its top row first and its tiles keep that
    // The layout its reader serves its pixels in (formats/pixel_band.h): what a tile of another
    // format is made from.
    PixelLayout layout = kPixelsRgb8;
    // The grid on which its tiles are cut without loss, as it is shown (image/block_grid.h): a
    // JPEG's iMCUs; none for other formats.
    BlockGrid blockGrid{};
    // Set by a judge that refuses a file for a reason of its own: the error box's text in place
    // of the format's refusal.
    const char* refusal = nullptr;
};

// The judgement of a file.
enum SourceJudgement {
    kSourceCannotOpen = 0,  // missing, no access, held by another: refused without a word
    kSourceAccepted = 1,
    kSourceRefused = 2,  // a kind of the format that is not cut (another depth, 12-bit, ...):
                         // refused with the format's `refusal`
    kSourceDamaged = 3,  // cut short or spoiled: refused with the format's `damagedRefusal`
};

// What preparing a tile row or writing a tile came to; every format answers with these.
enum TileResult {
    kTileNotWritten = 0,  // not named, or its file could not be created or completely written;
                          // the run goes on
    kTileWritten = 1,
    kTileSourceFailed = -1,  // the source can serve no tile from here on: it cannot be opened any
                             // more, has changed since it was loaded, or turned out damaged
    kTileMemoryFailed = -2,  // the memory the run needs could not be had; no tile from here on
                             // can be cut (the run shows the memory message once, at its end)
    kTileSourceDamaged = -3,  // before its first tile was written, the source turned out damaged:
                              // it is refused as a whole, with the format's refusal, and no tile
                              // of it is written
    kTileStopped = -4,  // the user stopped the run: no tile from here on is cut, and none counts
                        // as unsaved
};

// A band of source rows holds at most this many bytes; a tile row whose band would be larger is
// served in slices of its tile columns. Every format keeps to it.
const uint64_t kBandBudgetBytes = 64ull << 20;
// A tile larger than this has a band of its own.
const uint64_t kBandTileBytes = 16ull << 20;

// The smallest source whose verification runs beside its bands, its tiles written under
// temporary names until it ends (formats/unverified_tiles.h). A smaller one is verified in a few
// tens of milliseconds, less than what its tiles' second names would cost (under Wine every new
// name in a folder reads the whole folder).
const int64_t kEarlyTilesFromBytes = 8ll << 20;
// The most bytes of such tiles kept in memory meanwhile; those after them go to temporary files.
const uint64_t kUnverifiedTilesHeldBytes = 16ull << 20;

struct ImageFormat;

// What a run of a format starts from.
struct RunStart {
    const SourceImage* image = nullptr;  // the loaded source and its valid plan; outlives the run
    const std::atomic<int32_t>* stop = nullptr;  // set when the user stops; read during long work
    uint64_t bandBudget = kBandBudgetBytes;     // smaller in tests, to make slices
    int64_t earlyTilesFromBytes = kEarlyTilesFromBytes;  // smaller in tests, to verify small sources beside
    uint64_t earlyTilesHeldBytes = kUnverifiedTilesHeldBytes;  // smaller in tests, to keep tiles in files
    // The format of the tiles (TileFormatFor); the source's own, or null for it, keeps the
    // format's own path. Another is written from the source's reader by the tiles' writer.
    const ImageFormat* tileFormat = nullptr;
    TileEncoding encoding;  // the JPEG quality of tiles encoded from pixels; the profile is the reader's
};

// A format's state for one run, its own record behind this name.
struct FormatRun;
// A format's reader of one source, its own record behind this name.
struct PixelReader;

struct ImageFormat {
    // The format's name as the window and the report give it ("BMP", "PNG", "JPEG").
    const char* name;
    // Extensions that choose the format, each matched against the start of a file's extension
    // with ASCII letters folded (".bmp" takes ".BMP" and ".bmpx"); null-terminated.
    const char* const* extensions;
    // The extension of the tiles of a file of this format whose name has another format's
    // extension (a JPEG saved as photo.png gives photo[01][01].jpg).
    const char* usualExtension;
    // 1 when `head`, the first `length` bytes of a file (at most kSignatureBytes), begins with
    // this format's signature. A file is judged by what it holds, whichever of the taken
    // extensions its name has.
    int (*recognise)(const uint8_t* head, uint32_t length);
    // The open dialog's entry ("BMPﾌｧｲﾙ (*.bmp)" and "*.bmp"); null for a format whose files are
    // recognised only to be refused.
    const char* filterName;
    const char* filterPatterns;
    // Judges the file at `path`, whose first bytes `recognise` took (a SourceJudgement), filling
    // `facts` when it is accepted. Null for a format that is recognised only to be refused.
    int (*judge)(const char* path, SourceFacts* facts);
    // The error box's text for a file that the judge refuses as a kind that is not cut, and the
    // one for a file that it finds damaged (the same text where the format tells no difference).
    const char* refusal;
    const char* damagedRefusal;
    // The first line of the run report.
    const char* reportHeading;

    // The run, tile rows from the top and tiles of a row from the left; all null for a format
    // that cannot be cut. openRun never answers null: a source that cannot serve the run makes
    // the first prepareRow fail.
    FormatRun* (*openRun)(const RunStart& start);
    // Tile row `row` is next: kTileWritten, or what ends the run: kTileSourceFailed (the source
    // cannot be opened any more, has changed since it was loaded, or fails after a tile was
    // written), kTileSourceDamaged (found damaged before any tile was written),
    // kTileMemoryFailed or kTileStopped. The first of those ends the walk: no tile is asked for
    // after it.
    int (*prepareRow)(FormatRun* run, int32_t row);
    // Writes tile (column, row) of the prepared row to `tilePath`, whole or not at all: kTileWritten,
    // kTileNotWritten (the run goes on), or one of prepareRow's failures. With a null `tilePath`
    // (a tile that cannot be named) nothing is written and the walk goes on. No format shows a box.
    int (*writeTile)(FormatRun* run, int32_t column, int32_t row, const char* tilePath);
    // A line that the report ends with (what the format says of the run), or null.
    const char* (*closingNote)(const FormatRun* run);
    void (*closeRun)(FormatRun* run);

    // The reader: the source as decoded pixels in its facts' layout, for tiles of another format.
    // Null where the format's files are not read so. Neither the reader nor the writer shows a
    // box: the run that uses them tells what their results mean.
    //   openReader opens the run's source (never null: a source that cannot serve makes the
    //   first readBand fail) and tells its ICC profile through `profile` (valid until
    //   closeReader; null and 0 without one).
    //   readBand serves the band of tile row `row` from tile column `firstColumn` on, as many
    //   whole tile columns as the reader's band budget holds (one at least), rows and columns as
    //   the plan lays them over the picture as shown; bands are asked for in the walk's order
    //   (rows from the top, slices of a row from the left). The band stays valid until the next
    //   readBand or closeReader. kTileWritten when served, or what ends the run (kTileSourceFailed,
    //   kTileSourceDamaged while no tile has been written, kTileMemoryFailed, kTileStopped
    //   once the stop is seen). A band comes only from data the reader has verified, or, where
    //   `verdict` is given, before the whole source is verified: no tile made from it may take
    //   its own name until `verdict` has answered kTileWritten.
    //   verdict tells, once the first band has been served, whether the whole source has been
    //   verified: kTileWritten when it has; 0 while it is being verified and `wait` is false; or
    //   what ends the run (kTileSourceDamaged when it turned out damaged, kTileMemoryFailed,
    //   kTileStopped, kTileSourceFailed). Null where every band is verified before it is served.
    PixelReader* (*openReader)(const RunStart& start, const uint8_t** profile, size_t* profileBytes);
    int (*readBand)(PixelReader* reader, int32_t row, int32_t firstColumn, PixelBand* band);
    int (*verdict)(PixelReader* reader, bool wait);
    void (*closeReader)(PixelReader* reader);

    // The writer: encodes one tile, the whole of `pixels`, into a file in memory in `out`, from any
    // layout: kTileWritten, kTileNotWritten when the codec refuses it (nothing is written), or
    // kTileMemoryFailed. Called on several threads at once. Null where tiles of the format cannot
    // be written from pixels.
    int (*encodeTile)(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out);
    // The depth at which the window counts the byte sizes of a tile of this format made from a
    // source whose reader serves `layout`.
    int32_t (*tileBitsPerPixel)(PixelLayout layout);

    // The preview: decodes the source of `image` (the loaded record) reduced to the size
    // PreviewSizeFor gives for `fitWidth` × `fitHeight`, upright as shown, into what `sink` gives,
    // on the caller's thread (formats/preview_job.h runs it on one of its own). Never holds the
    // whole source, nor more than kPreviewMostBytes besides the picture. A PreviewResult; a file
    // no longer the loaded one (its stamp) fails. Null where the format makes no preview.
    int (*decodePreview)(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink);
};

// Every row, in the open dialog's order; null-terminated.
extern const ImageFormat* const kImageFormats[];

// The format whose extensions take `extension` (dot included), or null.
const ImageFormat* FormatForExtension(const char* extension);

// The most bytes from the start of a file that telling its kind reads: every signature that
// is recognised, the brands of a HEIF file's first box among them.
const uint32_t kSignatureBytes = 64;

// The format whose signature `head` (the first `length` bytes of a file) begins with, or null.
const ImageFormat* FormatOfSignature(const uint8_t* head, uint32_t length);

// The values of the TYPE setting: which format the tiles are written in.
enum TileType {
    kTileTypeSource = 0,  // the source's own (also for any value not listed)
    kTileTypeBmp = 1,
    kTileTypePng = 2,
    kTileTypeJpeg = 3,
};

// The format that a source of `source` is cut into under TYPE `type`: the source's own for
// kTileTypeSource and for any value not listed.
const ImageFormat* TileFormatFor(const ImageFormat* source, int32_t type);

// 1 when files of `format` can be cut.
inline bool CanCut(const ImageFormat* format) { return format != nullptr && format->openRun != nullptr; }
