// Refraction.
//   tech_Refraction            a refracting instance writes its
//                              perturbation: red and green of the
//                              material's map (s8), 0.5 meaning no
//                              displacement
//   tech_BackBufferRefraction  the copy of the back buffer (s0) drawn over
//                              the screen, each pixel looked up displaced
//                              by the perturbation (s1) minus its neutral
//                              value (128 / 255), times PS c0
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);
uniform float4 Displacement : register(c0);

sampler2D BackBuffer : register(s0);
sampler2D Perturbation : register(s1);
sampler2D RefractionMap : register(s8);

struct VS_REFRACTION_IN
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_REFRACTION_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

VS_REFRACTION_OUT VS_Refraction(VS_REFRACTION_IN input)
{
    VS_REFRACTION_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uv = input.uv;
    return output;
}

float4 PS_Refraction(float2 uv : TEXCOORD0) : COLOR0
{
    float4 map = tex2D(RefractionMap, uv);
    return float4(map.x, map.y, 0.0, 1.0);
}

VS_REFRACTION_OUT VS_Quad(VS_REFRACTION_IN input)
{
    VS_REFRACTION_OUT output;
    output.position = QuadToClip(input.position.xy, input.position.z);
    output.uv = input.uv;
    return output;
}

float4 PS_BackBufferRefraction(float2 uv : TEXCOORD0) : COLOR0
{
    float2 offset = (tex2D(Perturbation, uv).xy - 128.0 / 255.0) * Displacement.xy;
    return tex2D(BackBuffer, uv + offset);
}

technique tech_Refraction
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Refraction();
        PixelShader = compile ps_3_0 PS_Refraction();
    }
}

technique tech_BackBufferRefraction
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_BackBufferRefraction();
    }
}
