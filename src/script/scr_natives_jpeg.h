// JPEG script functions (JPG_): textures to JPEG images in script buffers and
// JPEG images (buffers, JPEG records, photos) back into textures, through two
// work images that a script reserves with JPG_Begin_C and releases with
// JPG_End_C.
//
// Encoding tries the state's quality first and steps it down by 5 until the
// image fits the byte budget; quality 1 is the last one tried, and an image
// that does not fit then gives 3. Decoding halves the image (pairs averaged)
// until it has the texture's size, writes every stored mip level of the
// texture in its format (32-bit, DXT1/3/5, 8-bit alpha or grey, 16-bit grey
// and alpha) and may take its alpha from a second JPEG.
//
// Result codes: 0 done; 1 texture missing, procedural or (decoding) not
// lockable; 2 texture not lockable (encoding) or without its data word
// (decoding); 3 too large (texture or image beyond the begun size, an image
// that does not halve to the texture's size, a fixed buffer whose capacity is
// not the budget while aligning, a JPG_Begin_C beyond its limit, an image
// that does not fit the budget at quality 1); 4 bad buffer; 5 bad JPEG (a
// corrupt or truncated stream among them); 6 no such photo; 7 not begun.
//
// Main thread only.
#pragma once

#include "platform/sys/types.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"

inline constexpr u32 JPG_kMaxWorkBytes = 1474560;  // bytes of one work image

// The process-wide state: created at script start-up, reset at every
// universe reinitialisation (work images freed, defaults back), destroyed at
// shutdown.
void JPG_Create();
void JPG_Reset();
void JPG_Destroy();

void JPG_MaxSizeSet_C(i32 bytes);
// 3 when width x height x 4 exceeds JPG_kMaxWorkBytes; else the maximum
// size becomes width x height and each work image is reserved (grown when
// smaller): 0.
i32 JPG_Begin_C(i32 width, i32 height);
void JPG_End_C();
i32 JPG_TextureToBuffer_C(i32 key, SCR_tt_Buffer_* buffer);
i32 JPG_BufferToTexture_C(SCR_tt_Buffer_* buffer, i32 key);
void JPG_AlignToMaxSize_C(i32 on);
// JPEG image records: a u32 byte count and the bytes.
i32 JPG_JpegToTexture_C(u8* image, u8* alpha, i32 key);
i32 JPG_PhotoToTexture_C(i32 id, i32 key);
i32 JPG_TextureToFixedBuffer_C(i32 key, SCR_tt_FixedBuffer_* buffer);
i32 JPG_FixedBufferToTexture_C(SCR_tt_FixedBuffer_* buffer, i32 key);
i32 JPG_FixedBufferToTexture_RGBA_C(SCR_tt_FixedBuffer_* buffer, SCR_tt_FixedBuffer_* alpha, i32 key);
i32 JPG_IsBegun_C();
// The next JPEG-to-texture conversion makes the image's outer border
// transparent.
void JPG_TransparentBorderSet_C();

const SCR_tt_NodeRow* SCR_pst_JpegRows(u32* count);
