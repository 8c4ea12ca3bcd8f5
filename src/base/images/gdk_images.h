// GDK: image decoders and the JPEG encoder.
//
// Each decoder turns an image file held in memory into one descriptor: a
// pixel array (and a palette where the file has one) allocated from the engine
// arena. The caller owns both afterwards and releases them with
// GDK_images_FreeDesc.
//
// Pixel conventions shared by every decoder: rows are stored bottom row first
// (the first row in memory is the bottom of the picture), without padding, and
// colour pixels are stored blue, green, red (and alpha) in that byte order.
//
// Image files are outside input. Every decoder takes the byte count of its
// input and refuses files whose sizes, counts, run lengths, indices or planes
// do not fit the buffer or the destination. A decoder that fails returns 0 and
// leaves no allocation behind in the descriptor (both pointers are null); the
// other fields keep what it had set.
//
// Module state (the JPEG source, the compressed size, the PSD reader's
// header) lives in module variables: one load or encode at a time.
#pragma once

#include "platform/sys/types.h"

// ---- Image descriptor

enum : u16 {
  GDK_kFlagRunLength = 1u << 0,     // pixel data is run-length encoded (cleared once decoded)
  GDK_kFlagSingleChannel = 1u << 1,  // one channel (grey TGA, every BHM)
  GDK_kFlag16BitSamples = 1u << 2,   // 16-bit samples (PSD depth 16)
};

enum : u8 {
  GDK_kSourcePSD = 2,
  GDK_kSourceBHM = 3,
};

enum : u8 {
  GDK_kSampleUnsupported = 0,
  GDK_kSampleFloat32 = 1,
  GDK_kSampleInt16 = 2,
};

// In-memory record; never stored.
struct GDK_tt_images_Desc {
  u8* pu8_Palette;         // 4 bytes an entry after loading (blue, green, red, alpha), or null
  u8* pu8_Pixels;          // rows bottom first, no row padding
  u16 u16_Flags;           // GDK_kFlag...
  u16 u16_Width;           // pixels per row
  u16 u16_Height;          // rows
  u16 u16_PaletteCount;    // palette entries (TGA only)
  u8 u8_BitsPerPixel;      // bits of one pixel in the pixel array
  u8 u8_PaletteBits;       // bits of one palette entry (32 once 24-bit entries are expanded)
  u8 u8_SourceKind;        // GDK_kSourcePSD, GDK_kSourceBHM; 0 for TGA and JPEG
  u8 u8_SampleKind;        // BHM only: GDK_kSample...
};

// Frees the pixel array, then the palette, through the arena; both pointers
// become null.
void GDK_images_FreeDesc(GDK_tt_images_Desc* desc);

// ---- TGA
//
// Little-endian 18-byte header: 0 ID length; 1 colour-map type (not used);
// 2 image type; 3-4 first colour-map index (not used); 5-6 colour-map length;
// 7 colour-map entry size in bits; 8-11 origin (not used); 12-13 width;
// 14-15 height; 16 pixel depth in bits; 17 image descriptor (bit 5 set: the
// first stored row is the top row). Then the ID field, the colour map and the
// pixel data. Image types read: 1 colour-mapped, 2 true colour, 3 grey, and
// their run-length forms 9, 10, 11; pixel depths 8, 16, 24 and 32 bits;
// colour-map entries of 8, 16, 24 or 32 bits.

inline constexpr u32 GDK_kTGAHeaderSize = 18;

// Reads the header into the descriptor (cleared first): width, height,
// palette count, bits per pixel, palette bits and the flags of the image type.
// 0 when fewer than 18 bytes are given.
u32 GDK_images_TGA_b_LoadHeaderFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc);

// Header, palette and pixels. A colour map of 24-bit entries is expanded to
// 32 bits (alpha 255); an 8-bit grey image without a colour map gets a
// 256-entry grey ramp palette. 1 or 0.
u32 GDK_images_TGA_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc);

// Decodes run-length packets of `bitsPerPixel` pixels (8, 16, 24 or 32) from
// `source` (holding `sourceSize` bytes) until exactly `byteCount` bytes are
// written to `destination`. A packet byte b counts (b & 0x7F) + 1 pixels: bit 7
// set, one pixel follows and is repeated; clear, the pixels follow. Returns 1,
// or 0 for another pixel size, a packet that would write past byteCount or
// data that ends early.
u32 GDK_images_TGA_Uncompress(u8 bitsPerPixel, u8* destination, const u8* source, u32 sourceSize, u32 byteCount);

// ---- BHM: raw value images (height fields)
//
// 20-byte header: bytes 0-1 not used; byte 2 the sample letter 'F' or 'I';
// byte 3 one ASCII digit, bytes per sample; bytes 4-5 width and 6-7 height
// (little-endian); bytes 8-19 not used. 'F' with 4 bytes a sample: a 12-byte
// block, then width x height little-endian 32-bit floats. 'I' with 2 bytes:
// a 6-byte block, then width x height little-endian signed 16-bit values.

inline constexpr u32 GDK_kBHMHeaderSize = 20;
// The no-data value that the 16-bit sample -32768 becomes (about -3.402822e38).
inline constexpr u32 GDK_kBHMNoDataBits = 0xFF7FFFF8u;

// Reads the header into the descriptor (cleared first): single-channel flag,
// source kind 3, bits per pixel = digit x 8, the sample kind. 0 when fewer
// than 20 bytes are given.
u32 GDK_images_BHM_b_LoadHeaderFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc);

// Header and values as 32-bit floats (bits per pixel 32, sample kind float).
// 1 or 0 (unsupported sample kinds, short data).
u32 GDK_images_BHM_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc);

// ---- PSD (the flattened image; gdk_psd.h has the details)

u32 GDK_images_PSD_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc);

// ---- DDS: accepted and ignored (returns 1, changes nothing).

u32 GDK_images_DDS_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc);

// ---- JPEG

// Work descriptor of the JPEG operations; callers clear it before use.
// In-memory record; never stored.
struct GDK_tt_images_JPEG {
  u8* pu8_Pixels;              // encode: input, 3 bytes a pixel (red, green, blue), top row first;
                               // decode: destination, output components bytes a pixel, top row first
  u32 u32_Width;               // encode: input width; header read and decode: output width
  u32 u32_Height;              // likewise for the height
  u8* pu8_Output;              // encode: destination of the JPEG stream
  u32 u32_ArithmeticCoding;    // handed to the encoder unchanged (callers pass 0)
  u32 u32_CositedSampling;     // likewise
  u32 u32_Smoothing;           // likewise
  i32 i32_Quality;             // JPEG quality (1-100)
  u32 u32_Error;               // 0 after success, 1 when the operation failed
  u32 u32_Components;          // header read and decode: colour components of the stream
  u32 u32_OutputSize;          // encode: bytes the output buffer holds
  u32 u32_PixelsSize;          // decode: bytes the pixel buffer holds
};

// The stream that the next header read or decode uses, and its byte count:
// the caller sets both before each operation. Reading past the byte count is
// an error of the stream (a truncated stream).
extern const u8* GDK_gpu8_JPEGSource;
extern u32 GDK_gu32_JPEGSourceSize;
// Byte size of the last stream written by GDK_images_JPEG_Compress.
extern u32 GDK_gu32_JPEGCompressedSize;

// Decodes a JPEG into the descriptor: 3 bytes a pixel (4 with alpha wanted,
// alpha 255), blue, green, red, bottom row first; grey streams come out as
// three equal bytes. Bits per pixel is 24 either way. Palette null, palette
// count and bits 0. Warnings of the library (stray bytes between segments,
// entropy data it mends) are not failures. A refused header, a stream of
// other than 1 or 3 components or of zero size, and any error while the rows
// are decoded (a truncated stream among them) fail, with nothing allocated
// left; the width, height and bits per pixel (components x 8) of the header
// then stay in the descriptor, zeros for a refused header.
u32 GDK_images_JPEG_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc, u32 alphaWanted);

// Reads the header of GDK_gpu8_JPEGSource: output width, height and component
// count into the work descriptor, error field 0 (1 and zero components when the
// header is refused).
void GDK_images_JPEG_ReadHeader(GDK_tt_images_JPEG* work);
// Decodes GDK_gpu8_JPEGSource into the pixels field, rows top first without
// padding, output components bytes a pixel; sets width, height, components and
// the error field. An image larger than u32_PixelsSize bytes is an error.
void GDK_images_JPEG_Decompress(GDK_tt_images_JPEG* work);
// Encodes the pixels into the output buffer; on success sets
// GDK_gu32_JPEGCompressedSize and error 0. Nothing is ever written past
// u32_OutputSize bytes: a null output or a size of 0 is refused before the
// encoder starts, and a stream that does not fit stops the encoder; both are
// errors (error 1, the compressed size unchanged).
void GDK_images_JPEG_Compress(GDK_tt_images_JPEG* work);

// The JPEG library's error exit: returns to the recovery point of the running
// JPEG operation. The argument is the library's common object.
struct jpeg_common_struct;
void GDK_images_JPEG_ErrorExit(jpeg_common_struct* common);
