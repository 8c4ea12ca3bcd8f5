// Blended geometry of the transparency pass: texture 0 on texture
// coordinate 0 times the material colour (c16) and the vertex-colour
// streams (USE_RLI1, USE_RLI2); the template chooses the blend state.
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);
uniform float4 MaterialColour : register(c16);

sampler2D BaseMap : register(s0);

struct VS_TRANSPARENCY_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
#if defined(USE_RLI1)
    float4 rli1 : COLOR0;
#endif
#if defined(USE_RLI2)
    float4 rli2 : COLOR1;
#endif
};

struct VS_TRANSPARENCY_OUT
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float4 colour : COLOR0;
};

VS_TRANSPARENCY_OUT VS_Transparency(VS_TRANSPARENCY_IN input)
{
    VS_TRANSPARENCY_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uv0 = input.uv0;
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
#if defined(USE_RLI1)
    colour = colour * input.rli1;
#endif
#if defined(USE_RLI2)
    colour = colour * input.rli2;
#endif
    output.colour = colour;
    return output;
}

float4 PS_Transparency(float2 uv0 : TEXCOORD0, float4 colour : COLOR0) : COLOR0
{
    return tex2D(BaseMap, uv0) * colour * MaterialColour;
}

technique tech_Transparency_Basic
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Transparency();
        PixelShader = compile ps_3_0 PS_Transparency();
    }
}
