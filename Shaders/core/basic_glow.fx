// The glow pass's screen steps.
//   tech_BlurForGlow  one blur step: the source target (s0) averaged over
//                     four taps at +-step (c0.x, c0.y) diagonally, a tent
//                     filter that the pass repeats with halving steps
//   tech_GlowBlend    the blurred glow (s0) and the sharp glow (s1), the
//                     brighter of the two; the pass adds it over the image
//                     scaled by the blend factor (the glow's intensity)
// Both draw the display's screen quad (positions in 0..1, y down).
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4 BlurStep : register(REG_VS_GLOW_BLUR_STEP);

sampler2D GlowSource : register(s0);
sampler2D GlowSharp : register(s1);

struct VS_GLOW_IN
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_GLOW_OUT
{
    float4 position : POSITION;
    float4 tap01 : TEXCOORD0;
    float4 tap23 : TEXCOORD1;
    float2 uv : TEXCOORD2;
};

VS_GLOW_OUT VS_Glow(VS_GLOW_IN input)
{
    VS_GLOW_OUT output;
    output.position = QuadToClip(input.position.xy, input.position.z);
    float2 uv = input.position.xy;
    float2 s = BlurStep.xy;
    output.tap01 = float4(uv.x - s.x, uv.y - s.y, uv.x + s.x, uv.y - s.y);
    output.tap23 = float4(uv.x - s.x, uv.y + s.y, uv.x + s.x, uv.y + s.y);
    output.uv = uv;
    return output;
}

struct PS_GLOW_IN
{
    float4 tap01 : TEXCOORD0;
    float4 tap23 : TEXCOORD1;
    float2 uv : TEXCOORD2;
};

float4 PS_BlurForGlow(PS_GLOW_IN input) : COLOR0
{
    float4 sum = tex2D(GlowSource, input.tap01.xy) + tex2D(GlowSource, input.tap01.zw);
    sum += tex2D(GlowSource, input.tap23.xy) + tex2D(GlowSource, input.tap23.zw);
    return sum * 0.25;
}

float4 PS_GlowBlend(PS_GLOW_IN input) : COLOR0
{
    return max(tex2D(GlowSource, input.uv), tex2D(GlowSharp, input.uv));
}

technique tech_BlurForGlow
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Glow();
        PixelShader = compile ps_3_0 PS_BlurForGlow();
    }
}

technique tech_GlowBlend
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Glow();
        PixelShader = compile ps_3_0 PS_GlowBlend();
    }
}
