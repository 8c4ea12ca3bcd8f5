// The default material: drawn in place of any shader pair that failed to
// compile, for 0 to 4 colour targets (USE_MRT1 to USE_MRT3).
#include "system/common.fxh"
#include "system/registers.fxh"
#include "system/mrt.fxh"

uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);

struct VS_DEFAULT_OUT
{
    float4 position : POSITION;
};

VS_DEFAULT_OUT VS_Default(float4 position : POSITION)
{
    VS_DEFAULT_OUT output;
    output.position = mul(float4(position.xyz, 1.0), WorldViewProjection);
    return output;
}

// A flat mid grey in every target.
PS_OUT_MRT PS_Default()
{
    const float4 grey = float4(0.5, 0.5, 0.5, 1.0);
    PS_OUT_MRT output = (PS_OUT_MRT)0;
    output.color0 = grey;
#if defined(USE_MRT1) || defined(USE_MRT2) || defined(USE_MRT3)
    output.color1 = grey;
#endif
#if defined(USE_MRT2) || defined(USE_MRT3)
    output.color2 = grey;
#endif
#if defined(USE_MRT3)
    output.color3 = grey;
#endif
    return output;
}

technique tech_DefaultShader
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Default();
        PixelShader = compile ps_3_0 PS_Default();
    }
}
