// Water surfaces.
//   tech_WiiWater_DoubleRefraction         the first perturbation: red and
//                                          green of the material's first
//                                          map (S0 = s0)
//   tech_WiiWater_DoubleRefractionShifted  the second perturbation: the
//                                          second map (S1 = s1) at texture
//                                          coordinates shifted by half
//   tech_WiiWater_ShininessParams          the shine: the third map
//                                          (S2 = s3)
//   tech_WiiWater_FakeReflection           the reflection tint (PS c0)
//                                          blended into the back-buffer
//                                          copy
//   tech_WiiWater_BackBufferRefraction     the composite: the back-buffer
//                                          copy (s2) looked up displaced by
//                                          both perturbations (s5, s6) less
//                                          their neutral value, plus the
//                                          shine (s7)
// Perturbations hold 0.5 where nothing moves.
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);
uniform float4 WaterTint : register(c0);

sampler2D WaterMap0 : register(s0);
sampler2D WaterMap1 : register(s1);
sampler2D WaterMap2 : register(s3);
sampler2D BackBufferCopy : register(s2);
sampler2D Perturbation : register(s5);
sampler2D Perturbation2 : register(s6);
sampler2D Shininess : register(s7);

struct VS_WATER_IN
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_WATER_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

VS_WATER_OUT VS_Water(VS_WATER_IN input)
{
    VS_WATER_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uv = input.uv;
    return output;
}

VS_WATER_OUT VS_Quad(VS_WATER_IN input)
{
    VS_WATER_OUT output;
    output.position = QuadToClip(input.position.xy, input.position.z);
    output.uv = input.uv;
    return output;
}

float4 PS_Double(float2 uv : TEXCOORD0) : COLOR0
{
    float4 map = tex2D(WaterMap0, uv);
    return float4(map.x, map.y, 0.0, 1.0);
}

float4 PS_DoubleShifted(float2 uv : TEXCOORD0) : COLOR0
{
    float4 map = tex2D(WaterMap1, uv + float2(0.5, 0.5));
    return float4(map.x, map.y, 0.0, 1.0);
}

float4 PS_Shininess(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(WaterMap2, uv).xyz, 1.0);
}

float4 PS_FakeReflection(float2 uv : TEXCOORD0) : COLOR0
{
    return WaterTint;
}

float4 PS_BackBuffer(float2 uv : TEXCOORD0) : COLOR0
{
    float2 offset = (tex2D(Perturbation, uv).xy + tex2D(Perturbation2, uv).xy - 256.0 / 255.0) * 0.05;
    float4 colour = tex2D(BackBufferCopy, uv + offset);
    return float4(saturate(colour.xyz + tex2D(Shininess, uv).xyz * 0.25), colour.w);
}

technique tech_WiiWater_DoubleRefraction
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Water();
        PixelShader = compile ps_3_0 PS_Double();
    }
}

technique tech_WiiWater_DoubleRefractionShifted
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Water();
        PixelShader = compile ps_3_0 PS_DoubleShifted();
    }
}

technique tech_WiiWater_FakeReflection
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Water();
        PixelShader = compile ps_3_0 PS_FakeReflection();
    }
}

technique tech_WiiWater_BackBufferRefraction
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_BackBuffer();
    }
}

technique tech_WiiWater_ShininessParams
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Water();
        PixelShader = compile ps_3_0 PS_Shininess();
    }
}
