// Opaque geometry of the basic pass. The material's template selects the
// technique and binds its textures:
//   tech_BasicTex       texture 0 on texture coordinate 0
//   tech_LightMap       texture 0 times the light map (texture 1) on
//                       texture coordinate 1
//   tech_CopyLightMap   the light map alone
//   tech_ToveBasicTex   texture 0 times the vertex colour (movie layers)
//   tech_ToveBasicTexAA the same, its alpha times the edge coverage held in
//                       texture coordinate 1 (x)
// USE_RLI1 multiplies by the first vertex-colour stream, USE_RLI2 by the
// second; with USE_INSTANCING tech_BasicTex places each instance by the
// rows of the instance stream.
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);

sampler2D BaseMap : register(s0);
sampler2D LightMap : register(s1);

struct VS_BASIC_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
#if defined(USE_RLI1)
    float4 rli1 : COLOR0;
#endif
#if defined(USE_RLI2)
    float4 rli2 : COLOR1;
#endif
#if defined(USE_INSTANCING)
    float4 instanceRow0 : TEXCOORD3;
    float4 instanceRow1 : TEXCOORD4;
    float4 instanceRow2 : TEXCOORD5;
#endif
};

struct VS_BASIC_OUT
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float4 colour : COLOR0;
};

float4 VertexColour(VS_BASIC_IN input)
{
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
#if defined(USE_RLI1)
    colour = colour * input.rli1;
#endif
#if defined(USE_RLI2)
    colour = colour * input.rli2;
#endif
    return colour;
}

VS_BASIC_OUT VS_BasicTex(VS_BASIC_IN input)
{
    VS_BASIC_OUT output;
    float4 position = float4(input.position, 1.0);
#if defined(USE_INSTANCING)
    // Mesh lists: each instance's transform in three rows of the instance
    // stream (the list's own transform is the identity).
    position = float4(dot(position, input.instanceRow0), dot(position, input.instanceRow1),
                      dot(position, input.instanceRow2), 1.0);
#endif
    output.position = mul(position, WorldViewProjection);
    output.uv0 = input.uv0;
    output.colour = VertexColour(input);
    return output;
}

float4 PS_BasicTex(float2 uv0 : TEXCOORD0, float4 colour : COLOR0) : COLOR0
{
    return tex2D(BaseMap, uv0) * colour;
}

struct VS_LIGHTMAP_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

struct VS_LIGHTMAP_OUT
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

VS_LIGHTMAP_OUT VS_LightMap(VS_LIGHTMAP_IN input)
{
    VS_LIGHTMAP_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uv0 = input.uv0;
    output.uv1 = input.uv1;
    return output;
}

float4 PS_LightMap(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0
{
    return tex2D(BaseMap, uv0) * tex2D(LightMap, uv1);
}

float4 PS_CopyLightMap(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0
{
    return tex2D(LightMap, uv1);
}

struct VS_TOVE_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float4 colour : COLOR0;
};

struct VS_TOVE_OUT
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float4 colour : COLOR0;
};

VS_TOVE_OUT VS_Tove(VS_TOVE_IN input)
{
    VS_TOVE_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uv0 = input.uv0;
    output.uv1 = input.uv1;
    output.colour = input.colour;
    return output;
}

float4 PS_ToveBasicTex(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 colour : COLOR0) : COLOR0
{
    return tex2D(BaseMap, uv0) * colour;
}

float4 PS_ToveBasicTexAA(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 colour : COLOR0) : COLOR0
{
    float4 c = tex2D(BaseMap, uv0) * colour;
    c.a = c.a * saturate(uv1.x);
    return c;
}

technique tech_BasicTex
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_BasicTex();
        PixelShader = compile ps_3_0 PS_BasicTex();
    }
}

technique tech_LightMap
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_LightMap();
        PixelShader = compile ps_3_0 PS_LightMap();
    }
}

technique tech_CopyLightMap
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_LightMap();
        PixelShader = compile ps_3_0 PS_CopyLightMap();
    }
}

technique tech_ToveBasicTex
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Tove();
        PixelShader = compile ps_3_0 PS_ToveBasicTex();
    }
}

technique tech_ToveBasicTexAA
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Tove();
        PixelShader = compile ps_3_0 PS_ToveBasicTexAA();
    }
}
