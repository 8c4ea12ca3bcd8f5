// Constant registers the engine sets by number. Write them as
// `register(REG_...)`; M_DECL_* macros take the number itself.
//
// Vertex shader float constants
#define REG_VS_DEBUGTEXT_PIXEL_TO_CLIP c0    // 4 registers, transposed
#define REG_VS_2D_WORLDVIEW c8               // 4 registers, (W.V) transposed
#define REG_VS_2D_WORLDVIEWPROJ c12          // 4 registers, (W.V.P) transposed
#define REG_VS_SPRITE_COLOR c16
#define REG_VS_SHADOW_INTENSITY c25
#define REG_VS_SHADOW_BATCH c26              // 21 registers
#define REG_VS_LIGHTS c54                    // light n (1-7) at 50 + 4n, 4 registers each
#define REG_VS_LIGHT_MODE c86
#define REG_VS_AMBIENT c87                   // ambient and light count
#define REG_VS_WORLDVIEW c90                 // 4 registers, (W.V) transposed
#define REG_VS_WORLDVIEWPROJ c94             // 4 registers, (W.V.P) transposed
#define REG_VS_WORLD c98                     // 4 registers, W transposed
#define REG_VS_SUBSURFACE_TEXGEN c102        // 4 registers
#define REG_VS_OCEAN_TIME c117
// Shadow and screen-effect passes
#define REG_VS_SHADOW_RECEIVER_UV c0         // 4 registers, the receiver layer's UV matrix
#define REG_VS_GLOW_BLUR_STEP c0             // the glow blur's step (x, y)

// Techniques that read UV blocks (c74 to c84) read at most this many lights.
#define LIGHTS_MAX_UVBLOCK 5

// Pixel shader float constants
#define REG_PS_CLEAR_COLOR0 c0               // clear colours of targets 0 to 3 in c0 to c3
#define REG_PS_DISPLAY_VALUES c216
#define REG_PS_DISPLAY_COLOR c217
#define REG_PS_FOG_PARAMS c218               // fog scale and offset
#define REG_PS_FOG_COLOR c219

// Pixel shader bool constants: M_DECL_BCONST(bool, PS, name, 15) for the fog switch.
#define REG_PS_FOG_SWITCH b15

// Samplers
#define REG_S_FONT s0
#define REG_S_COPY_SOURCE s0

// The ocean (core/ocean.fx): its simulation passes' block A and its final
// pass's block B both start at PS c0; the final pass's side sign is PS c36.
#define REG_PS_OCEAN_A c0                    // 14 registers
#define REG_PS_OCEAN_B c0                    // 8 registers
#define REG_PS_OCEAN_CPU_COLOR c3
#define REG_PS_OCEAN_SIDE c36
#define REG_VS_OCEAN_GROUND_PROJ c60         // 4 registers
#define REG_VS_OCEAN_VIEWPROJ c80            // 4 registers, (I.V.P) transposed
