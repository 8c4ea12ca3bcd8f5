// The video conversion: one frame's planes (one channel each) to RGB over a
// screen quad (positions in [0, 1], y down, one texture coordinate).
//   s0 Y, s1 Cr, s2 Cb (half size), s3 alpha (tech_YCrCbToRGBA only)
//   PS c0.x: Y plane height / (2 x Cr/Cb plane height), the chroma planes'
//            vertical texture scale
// Studio-range Y'CbCr of the usual standard-definition matrix:
//   R = 1.164 (Y - 16/255) + 1.596 (Cr - 0.5)
//   G = 1.164 (Y - 16/255) - 0.813 (Cr - 0.5) - 0.391 (Cb - 0.5)
//   B = 1.164 (Y - 16/255) + 2.018 (Cb - 0.5)
// tech_YCrCbToRGBNoPixelAlpha writes alpha 1.
#include "system/common.fxh"

uniform float4 BinkConst0 : register(c0);

sampler2D BinkY : register(s0);
sampler2D BinkCr : register(s1);
sampler2D BinkCb : register(s2);
sampler2D BinkA : register(s3);

struct VS_BINK_IN
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_BINK_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

VS_BINK_OUT VS_Bink(VS_BINK_IN input)
{
    VS_BINK_OUT output;
    output.position = QuadToClip(input.position.xy, input.position.z);
    output.uv = input.uv;
    return output;
}

float3 YCrCbToRGB(float2 uv)
{
    float2 chroma = float2(uv.x, uv.y * BinkConst0.x);
    float y = 1.164 * (tex2D(BinkY, uv).r - 0.0627451);
    float cr = tex2D(BinkCr, chroma).r - 0.5;
    float cb = tex2D(BinkCb, chroma).r - 0.5;
    return saturate(float3(y + 1.596 * cr, y - 0.813 * cr - 0.391 * cb, y + 2.018 * cb));
}

float4 PS_NoPixelAlpha(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(YCrCbToRGB(uv), 1.0);
}

float4 PS_Alpha(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(YCrCbToRGB(uv), tex2D(BinkA, uv).r);
}

technique tech_YCrCbToRGBNoPixelAlpha
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Bink();
        PixelShader = compile ps_3_0 PS_NoPixelAlpha();
    }
}

technique tech_YCrCbToRGBA
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Bink();
        PixelShader = compile ps_3_0 PS_Alpha();
    }
}
