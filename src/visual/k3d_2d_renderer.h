// The 2D renderer: screen quads and sprites (user-interface layers, the
// on-screen debug strings, other overlays) batched into two vertex buffers
// of 2048 quads each and drawn one draw per pool entry, over a prebuilt
// index buffer.
//
// A pool entry is a run of consecutive quads with the same material and
// sub-material (material quads and sprites) or the same textures, value,
// mask index and flags (texture quads); only the last entry is compared, so
// a request with another key opens a new entry (at most 150 a frame).
// Entries of textures and of materials go to the vertex buffers their
// selectors name (in 30 fps mode the two alternate so that the
// user-interface quads of an odd frame are drawn again on the even one).
//
// Sprites are queued in a list the callers may rewrite (the debug strings
// lay their text out in it) and turned into quads by SendList: screen
// sprites (queued during the user-interface layer) in pixels from the
// renderer's origin at its current depth, the others as fractions of the
// display's size through its 2D matrix.
//
// The quads are written into memory the renderer keeps for each buffer and
// copied to the device buffers when Render draws them, so that they can be
// queued (and read back by GetQuad) without a device. The display owns one
// renderer (K3D_po_Get2DRenderer); main thread only.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D;
class K3D_IndexBufferSet;
class K3D_material;
class K3D_2DSpriteTemplate;
class K3D_texture;
class K3D_VertexFormat;
struct K3D_VertexBuffer;

// Layer flags (mu32_PassFlags): 0x1 the user-interface layer is being
// queued; 0x2 the debug strings' world strings (their own bit); 0x4 the
// debug strings of the 2D viewport.
inline constexpr u32 K3D_k2DPassScreen = 0x1;
inline constexpr u32 K3D_k2DPassWorld = 0x2;
inline constexpr u32 K3D_k2DPassDebugViewport = 0x4;
// Queued flags: something was queued while 0x1 was set, or otherwise.
inline constexpr u32 K3D_k2DQueuedScreen = 0x100;
inline constexpr u32 K3D_k2DQueuedOther = 0x200;

inline constexpr u32 K3D_k2DMaxQuads = 2048;
inline constexpr u32 K3D_k2DMaxSprites = 1024;
inline constexpr u32 K3D_k2DMaxPoolEntries = 150;
// The pool index that asks the renderer to pick the entry.
inline constexpr u32 K3D_k2DNoPoolSlot = 0xFFFFFFFFu;

// Entry flags: the layer mode in the low bits (1 user interface, 6 debug
// strings of the 2D viewport, 2 otherwise); 0x8 from the caller marks
// user-interface quads 30 fps mode keeps; 0x10 stored in vertex buffer 1.
inline constexpr u16 K3D_k2DModeScreen = 0x1;
inline constexpr u16 K3D_k2DModeOther = 0x2;
inline constexpr u16 K3D_k2DModeDebugViewport = 0x6;
inline constexpr u16 K3D_k2DModeMask = 0x7;
inline constexpr u16 K3D_k2DEntryKept = 0x8;
inline constexpr u16 K3D_k2DEntryBuffer1 = 0x10;

// Sprite modes (the record's pass kind).
inline constexpr u16 K3D_k2DSpriteScreen = 1;
inline constexpr u16 K3D_k2DSpriteOther = 2;

// One queued sprite. The layout is shared with the debug strings, which
// name some fields after their own use.
struct K3D_tt_2DSprite {
  f32 f32_X;           // x
  f32 f32_Y;           // y
  f32 f32_Marker;      // z
  u32 u32_Color;       // colour
  u32 u32_Zero;        // second colour (0: the colour)
  f32 f32_Width;       // width
  f32 f32_Height;      // height
  f32 f32_Left;        // s0
  f32 f32_Top;         // t0
  f32 f32_Right;       // s1
  f32 f32_Bottom;      // t1
  u32 u32_PoolOffset;  // first vertex index of the reserved quad
  u16 u16_PassKind;    // mode: K3D_k2DSprite*
  u16 u16_Line;        // caller word
};

// One vertex of the buffers (24 bytes, vertex format 0xB).
struct K3D_tt_2DVertex {
  f32 f32_X, f32_Y, f32_Z;
  f32 f32_S, f32_T;
  u32 u32_Color;
};
static_assert(sizeof(K3D_tt_2DVertex) == 24, "the buffers' vertex");

struct K3D_tt_2DPoolEntry {
  u32 u32_Used;
  u32 u32_Index;  // first quad in its buffer
  u32 u32_QuadCount;
  K3D_material* po_Material;
  u16 u16_AtomicIndex;
  K3D_texture* po_Texture;
  K3D_texture* po_SecondTexture;  // null: none
  u32 u32_Value;
  u8 au8_Bytes[2];
  u16 u16_MaskIndex;
  u16 u16_Flags;
};

// A quad read back from the buffers (tests): corners in order, the
// texture rectangle they span, the corner colours, the entry's material.
struct K3D_tt_2DQuad {
  MTH_tt_Vector3 ast_Corners[4];
  f32 f32_Left;
  f32 f32_Top;
  f32 f32_Right;
  f32 f32_Bottom;
  u32 au32_Colors[4];
  K3D_material* po_Material;
  u16 u16_SubMaterial;
  K3D_texture* po_Texture;
  f32 af32_TexCoords[4][2];  // of each corner
};

class K3D_2DRenderer {
 public:
  static constexpr u32 kVertexFormat = 0xB;  // position, texture coordinates, colour
  static constexpr u32 kBufferBytes = K3D_k2DMaxQuads * 4 * sizeof(K3D_tt_2DVertex);
  static constexpr u32 kIndexCount = K3D_k2DMaxQuads * 6;

  // The sprite template; everything else empty.
  K3D_2DRenderer();
  virtual ~K3D_2DRenderer();
  K3D_2DRenderer(const K3D_2DRenderer&) = delete;
  K3D_2DRenderer& operator=(const K3D_2DRenderer&) = delete;

  // Clears the counters; the sprite template's field 8; the two device
  // buffers and the index-buffer set (filled once) through the display's
  // vertex-buffer manager; clears the pools.
  void Init();
  // Format, sprite table, index-buffer set and device buffers given back.
  void Release();
  // The format and the sprite table only.
  void Clean();

  // The current entry's index when it has this material, atomic index and
  // the flags of the current layer; else a new entry taking the texture,
  // second texture and value of the atomic's first template when it is a
  // sprite template. -1 (as u32) with 150 entries used.
  u32 GetAvailablePoolMat(K3D_material* material, u16 atomicIndex);
  // The same keyed on the textures, value, byte, mask index and flags.
  // The texture modes: the first (u) in the high byte, the second (v) in the
  // low byte.
  u32 GetAvailablePoolTex(K3D_texture* texture, K3D_texture* secondTexture, u32 value, u16 textureModes,
                          u16 maskIndex, u16 flags);

  // A texture quad: refused at 2047 quads, in a hold frame for flags with
  // 0x8, or without a pool entry. Corners 0 to 3 take (s0, t1), (s0, t0),
  // (s1, t0), (s1, t1) and the colours first, fourth, third, second. 1 when
  // queued.
  u32 AddDirectQuad(const MTH_tt_Vector3 corners[4], f32 ignored, f32 s0, f32 t0, f32 s1, f32 t1,
                    const u32 colors[4], K3D_texture* texture, K3D_texture* secondTexture, u32 value,
                    u16 textureModes, u16 maskIndex, u16 flags);
  // A material quad: refused past 2047 quads or when the entry has no
  // texture; the same corners, colours fourth, first, second, third.
  u32 AddDirectQuad(const MTH_tt_Vector3 corners[4], f32 ignored, f32 s0, f32 t0, f32 s1, f32 t1, u32 color0,
                    u32 color1, u32 color2, u32 color3, K3D_material* material, u16 atomicIndex);

  // Queues a sprite (refused at 2048 quads or 1024 sprites; dropped when
  // its entry has no texture). The rectangle gives s0, t0, s1, t1 from its
  // x, z, y, w. *poolIndex is in-out: the caller's entry is reused when it
  // is the current entry of this material and atomic index; otherwise the
  // entry is looked up and written back. 1 when queued.
  u32 AddSpriteToList(f32 x, f32 y, f32 width, f32 height, u32 color, f32 z, const MTH_tt_Vector4* rect,
                      K3D_material* material, u16 atomicIndex, u32* poolIndex, u16 callerWord);
  void AddDirectSprite() {}
  // Turns the queued sprites into their quads and empties the list.
  void SendList();

  // Draws the entries of the layer: with `userInterface` the screen
  // entries (in pixels), else the others through the display's camera, the
  // 2D-viewport debug entries only with `second`. With nothing queued it
  // clears everything and draws nothing.
  void Render(u32 userInterface, u32 second);
  // Depth-stencil preset (mask index, 0); mask index 4 also blend preset
  // 20; alpha test on for value 1.
  virtual void SetMask(u16 maskIndex, u32 value);
  // World x view and world x view-projection (transposed) into vertex
  // constants 8 to 15; culling off, alpha reference 0, function greater.
  virtual void StartObject();
  // End of a viewport: the pools cleared (in 30 fps mode, on even frames,
  // all but the kept user-interface entries).
  void SetEndOfViewport();

  void SetTo30fps(u32 on);
  u32 Is30fps() const { return mu32_30fps; }
  u32 IsHoldFrame() const { return mu32_HoldFrame; }
  void SetHoldFrame(u32 value) { mu32_HoldFrame = value; }

  void ClearAll();
  void ClearOnlyNoVelum();
  void ClearAllPools();
  // Marks the buffer of the flags' bit 0x10 as written / copies what was
  // written into its device buffer.
  void Lock(u16 flags);
  void Unlock(u16 flags);
  void FillIndexBuffer();
  K3D_tt_2DSprite* GetSpriteTable() { return mo_Sprites.empty() ? nullptr : mo_Sprites.data(); }

  // What the debug strings use: the sprite list and its count.
  K3D_tt_2DSprite* pst_GetList() { return GetSpriteTable(); }
  u32 u32_GetSpriteCount() const { return mu32_SpriteCount; }

  // ---- Reading back (tests).
  u32 u32_GetQuadCount() const { return mu32_QuadCount; }
  u32 u32_GetPoolCount() const { return mu32_PoolCount; }
  const K3D_tt_2DPoolEntry& t_GetPoolEntry(u32 i) const { return mast_Pool[i]; }
  // Quad i of the pool entries in entry order.
  K3D_tt_2DQuad GetQuad(u32 index) const;
  u32 u32_GetQueuedFlags() const { return mu32_QueuedFlags; }
  // Pool entries drawn by the last Render.
  u32 u32_GetLastDrawCount() const { return mu32_LastDraws; }

  // Layer flags (K3D_k2DPass*), set by the callers around their queuing.
  u32 mu32_PassFlags = 0;
  // Screen sprites: origin and depth (the debug strings set them).
  f32 mf32_OriginX = 0.0f;
  f32 mf32_OriginY = 0.0f;
  f32 mf32_OriginZ = 0.0f;
  f32 mf32_Depth = 0.0f;
  f32 mf32_DepthRef = 0.0f;
  // World sprites: the 2D matrix and scale.
  MTH_tt_TrMatrix mst_Matrix{};
  f32 mf32_2DScale = 1.0f;
  // The three words cleared with the pools.
  u32 mau32_Words[3] = {};

 private:
  u16 u16_LayerMode() const;
  // The entry for a key, opening one when it differs from the current.
  u32 u32_OpenEntry(const K3D_tt_2DPoolEntry& key);
  void MarkQueued();
  K3D_tt_2DVertex* pt_Quad(u32 buffer, u32 position) { return &mo_Vertices[buffer][position * 4]; }
  // Reserves the entry's next quad: the position in its buffer.
  u32 u32_ReserveQuad(u32 entry);
  void WriteQuad(K3D_tt_2DVertex* v, const MTH_tt_Vector3 corners[4], const f32 st[4][2], const u32 colors[4]);

  std::vector<K3D_tt_2DSprite> mo_Sprites;  // allocated on the first sprite
  u32 mu32_SpriteCount = 0;
  u32 mu32_QueuedFlags = 0;
  u32 mu32_PoolCount = 0;
  K3D_tt_2DPoolEntry mast_Pool[K3D_k2DMaxPoolEntries] = {};
  u32 mu32_CurrentEntry = K3D_k2DNoPoolSlot;
  u32 mu32_QuadCount = 0;
  std::vector<K3D_tt_2DVertex> mo_Vertices[2];
  K3D_VertexBuffer* mapo_Buffers[2] = {};
  std::unique_ptr<K3D_IndexBufferSet> mpo_IndexSet;
  K3D_VertexFormat* mpo_VertexFormat = nullptr;
  std::unique_ptr<K3D_2DSpriteTemplate> mpo_SpriteMaterial;
  u32 mau32_Locked[2] = {};
  u32 mu32_HoldFrame = 0;
  u32 mu32_30fps = 0;
  u32 mu32_MaterialBuffer = 0;
  u32 mu32_TextureBuffer = 0;
  u32 mu32_LastFrame = 0xFFFFFFFFu;
  u32 mau32_QuadsPerBuffer[2] = {};
  u32 mu32_LastDraws = 0;
};

// The display's renderer (one display, so one renderer).
K3D_2DRenderer* K3D_po_Get2DRenderer(const K3D* display);
