// The multi-texture materials: up to four texture layers blended in one
// pass. The material template uploads each layer's state before the draw:
//   VS c0-c15    UV matrices of layers 0 to 3 (4 registers each, transposed)
//   VS b0-b15    layer enabled, UV source mode 1, 2 and 3 (4 layers each)
//   VS c17, c18  source mode 2 with the block's flag 2; source mode 4
//   VS c19       the cartoon switch (all components); VS c16 the cartoon value
//   VS c102      the subsurface texture-generation matrix (source mode 4)
//   PS c1-c4     layer colours
//   PS c5-c25    per-layer switches, blend modes, second-texture kinds and
//                indirect settings (c18 the cartoon colour)
//   PS c216-217  display values and display colour
//   s0-s3 base textures, s4-s7 second textures, s8-s11 indirect textures,
//   s12 the instance light map, s13 the cartoon ramp.
// Layer 0 gives the colour; with MULTITEX layers 1 to 3 are laid over it
// by their blend mode: 1 over by the layer's alpha, 14 and 15 added
// (weighted by alpha), any other mode multiplied. A disabled layer leaves
// what is below it. Blend modes of layer 0 act through the blend state.
//   tech_MultiTex              the layers
//   tech_MultiTexLightMap      the layers times the light map on texture
//                              coordinate 1
//   tech_MultiTexCopyLightMap  the light map alone
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);
uniform float4x4 WorldView : register(REG_VS_WORLDVIEW);
// The subsurface matrix arrives row by row.
uniform row_major float4x4 SubsurfaceTexgen : register(REG_VS_SUBSURFACE_TEXGEN);
M_DECL_ARRFCONST(float4x4, UVMatrices, 0, 4);
M_DECL_FCONST(float4, CartoonValue, 16);
M_DECL_FCONST(float4, Mode2Flag2, 17);
M_DECL_FCONST(float4, Mode4, 18);
M_DECL_FCONST(float4, SwitchWord, 19);
M_DECL_ARRBCONST(bool, LayerOn, 0, 4);
M_DECL_ARRBCONST(bool, SourceGenerated, 4, 4);
M_DECL_ARRBCONST(bool, SourceView, 8, 4);
M_DECL_ARRBCONST(bool, SourceSecondSet, 12, 4);

M_DECL_ARRFCONST(float4, LayerColours, 1, 4);
M_DECL_FCONST(float4, Bit6, 5);
M_DECL_FCONST(float4, Bit4, 6);
M_DECL_FCONST(float4, Bit5, 7);
M_DECL_FCONST(float4, Bit2, 8);
M_DECL_FCONST(float4, Bit3, 9);
M_DECL_FCONST(float4, Enabled, 10);
M_DECL_FCONST(float4, BlendModes, 11);
M_DECL_FCONST(float4, Bit7, 12);
M_DECL_FCONST(float4, LightMapOn, 13);
M_DECL_FCONST(float4, Bit8, 14);
M_DECL_FCONST(float4, Bit9, 15);
M_DECL_FCONST(float4, Globals, 16);
M_DECL_FCONST(float4, SecondKind, 17);
M_DECL_FCONST(float4, CartoonColour, 18);
M_DECL_FCONST(float4, IndirectOn, 19);
M_DECL_FCONST(float4, IndirectMode, 20);
M_DECL_FCONST(float4, IndirectFirst, 21);
M_DECL_FCONST(float4, IndirectSecond, 22);
M_DECL_FCONST(float4, IndirectScale, 23);
M_DECL_FCONST(float4, Bit16, 24);
M_DECL_FCONST(float4, SharedFloat, 25);
uniform float4 DisplayValues : register(REG_PS_DISPLAY_VALUES);
uniform float4 DisplayColour : register(REG_PS_DISPLAY_COLOR);

sampler2D Base0 : register(s0);
sampler2D Base1 : register(s1);
sampler2D Base2 : register(s2);
sampler2D Base3 : register(s3);
sampler2D Second0 : register(s4);
sampler2D Second1 : register(s5);
sampler2D Second2 : register(s6);
sampler2D Second3 : register(s7);
sampler2D Indirect0 : register(s8);
sampler2D Indirect1 : register(s9);
sampler2D Indirect2 : register(s10);
sampler2D Indirect3 : register(s11);
sampler2D InstanceLightMap : register(s12);
sampler2D CartoonRamp : register(s13);

struct VS_MULTITEX_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

struct VS_MULTITEX_OUT
{
    float4 position : POSITION;
    float2 uvLayer0 : TEXCOORD0;
    float2 uvLayer1 : TEXCOORD1;
    float2 uvLayer2 : TEXCOORD2;
    float2 uvLayer3 : TEXCOORD3;
    float2 uvLight : TEXCOORD4;
    float ramp : TEXCOORD5;
};

// A layer's texture coordinates: the mesh's first set, the position
// (generated: the template folds the source matrix into m), a view
// direction, the second set, or the subsurface projection.
float2 LayerUV(float4x4 m, float generated, float view, float secondSet, float mirrored, float projected,
               float3 position, float2 uv0, float2 uv1)
{
    float3 viewPosition = mul(float4(position, 1.0), WorldView).xyz;
    float2 facing = viewPosition.xy / max(length(viewPosition), 0.0001) * 0.5 + 0.5;
    facing.y = lerp(facing.y, 1.0 - facing.y, mirrored);
    float4 source = float4(uv0, 0.0, 1.0);
    source = lerp(source, float4(position, 1.0), generated);
    source = lerp(source, float4(facing, 0.0, 1.0), view);
    source = lerp(source, float4(uv1, 0.0, 1.0), secondSet);
    float4 uv = mul(source, m);
    float4 subsurface = mul(float4(position, 1.0), SubsurfaceTexgen);
    return lerp(uv.xy, subsurface.xy, projected);
}

struct PS_MULTITEX_IN
{
    float2 uvLayer0 : TEXCOORD0;
    float2 uvLayer1 : TEXCOORD1;
    float2 uvLayer2 : TEXCOORD2;
    float2 uvLayer3 : TEXCOORD3;
    float2 uvLight : TEXCOORD4;
    float ramp : TEXCOORD5;
};

VS_MULTITEX_OUT VS_MultiTex(VS_MULTITEX_IN input)
{
    VS_MULTITEX_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uvLayer0 = LayerUV(UVMatrices[0], SourceGenerated[0], SourceView[0], SourceSecondSet[0], Mode2Flag2.x, Mode4.x,
                              input.position, input.uv0, input.uv1);
    output.uvLayer1 = LayerUV(UVMatrices[1], SourceGenerated[1], SourceView[1], SourceSecondSet[1], Mode2Flag2.y, Mode4.y,
                              input.position, input.uv0, input.uv1);
    output.uvLayer2 = LayerUV(UVMatrices[2], SourceGenerated[2], SourceView[2], SourceSecondSet[2], Mode2Flag2.z, Mode4.z,
                              input.position, input.uv0, input.uv1);
    output.uvLayer3 = LayerUV(UVMatrices[3], SourceGenerated[3], SourceView[3], SourceSecondSet[3], Mode2Flag2.w, Mode4.w,
                              input.position, input.uv0, input.uv1);
    // Layers that are off keep their coordinates; the pixel shader drops them.
    output.uvLayer0 = lerp(input.uv0, output.uvLayer0, LayerOn[0]);
    output.uvLayer1 = lerp(input.uv0, output.uvLayer1, LayerOn[1]);
    output.uvLayer2 = lerp(input.uv0, output.uvLayer2, LayerOn[2]);
    output.uvLayer3 = lerp(input.uv0, output.uvLayer3, LayerOn[3]);
    output.uvLight = input.uv1;
    output.ramp = CartoonValue.x * SwitchWord.x;
    return output;
}

// One layer: its base texture (indirectly offset) times its colour, times
// its second texture where that is the layer's light map.
float4 LayerColour(sampler2D base, sampler2D second, sampler2D indirect, float2 uv, float2 uvLight, float4 colour,
                   float lightMap, float indirectOn, float first, float last)
{
    float2 offset = (tex2D(indirect, uv).xy * (last - first) + first) * indirectOn;
    float4 t = tex2D(base, uv + offset) * colour;
    float3 light = lerp(float3(1.0, 1.0, 1.0), tex2D(second, uvLight).xyz, lightMap);
    return float4(t.xyz * light, t.w);
}

// A layer laid over what is below it by its blend mode.
float4 Combine(float4 below, float4 layer, float blend, float enabled)
{
    float4 over = float4(lerp(below.xyz, layer.xyz, layer.w), below.w);
    float4 added = float4(below.xyz + layer.xyz * layer.w, below.w);
    float4 multiplied = below * layer;
    float isOver = 1.0 - step(0.5, abs(blend - 1.0));
    float isAdded = (1.0 - step(0.5, abs(blend - 14.0))) + (1.0 - step(0.5, abs(blend - 15.0)));
    float4 result = lerp(multiplied, over, isOver);
    result = lerp(result, added, saturate(isAdded));
    return lerp(below, result, enabled);
}

float4 Layers(PS_MULTITEX_IN input)
{
    float4 c = LayerColour(Base0, Second0, Indirect0, input.uvLayer0, input.uvLight, LayerColours[0], LightMapOn.x,
                           IndirectOn.x, IndirectFirst.x, IndirectSecond.x);
#if defined(MULTITEX)
    float4 l1 = LayerColour(Base1, Second1, Indirect1, input.uvLayer1, input.uvLight, LayerColours[1], LightMapOn.y,
                            IndirectOn.y, IndirectFirst.y, IndirectSecond.y);
    float4 l2 = LayerColour(Base2, Second2, Indirect2, input.uvLayer2, input.uvLight, LayerColours[2], LightMapOn.z,
                            IndirectOn.z, IndirectFirst.z, IndirectSecond.z);
    float4 l3 = LayerColour(Base3, Second3, Indirect3, input.uvLayer3, input.uvLight, LayerColours[3], LightMapOn.w,
                            IndirectOn.w, IndirectFirst.w, IndirectSecond.w);
    c = Combine(c, l1, BlendModes.y, Enabled.y);
    c = Combine(c, l2, BlendModes.z, Enabled.z);
    c = Combine(c, l3, BlendModes.w, Enabled.w);
#endif
    // The cartoon kinds step the lighting through the display's ramp.
    float3 ramp = tex2D(CartoonRamp, float2(input.ramp, 0.5)).xyz * CartoonColour.xyz;
    c.xyz = c.xyz * lerp(float3(1.0, 1.0, 1.0), ramp, Globals.y);
    return c;
}

float4 PS_MultiTex(PS_MULTITEX_IN input) : COLOR0
{
    return Layers(input);
}

float4 PS_MultiTexLightMap(PS_MULTITEX_IN input) : COLOR0
{
    float4 c = Layers(input);
    return float4(c.xyz * tex2D(InstanceLightMap, input.uvLight).xyz, c.w);
}

float4 PS_MultiTexCopyLightMap(PS_MULTITEX_IN input) : COLOR0
{
    return tex2D(InstanceLightMap, input.uvLight);
}

technique tech_MultiTex
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_MultiTex();
        PixelShader = compile ps_3_0 PS_MultiTex();
    }
}

technique tech_MultiTexLightMap
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_MultiTex();
        PixelShader = compile ps_3_0 PS_MultiTexLightMap();
    }
}

technique tech_MultiTexCopyLightMap
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_MultiTex();
        PixelShader = compile ps_3_0 PS_MultiTexCopyLightMap();
    }
}
