// The occlusion silhouette's screen quad: every pixel takes PS c0 (the
// pass writes it into the alpha channel before an instance and blends it
// back after).
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4 QuadColour : register(c0);

struct VS_QUAD_IN
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

float4 VS_RenderQuad(VS_QUAD_IN input) : POSITION
{
    return QuadToClip(input.position.xy, input.position.z);
}

float4 PS_RenderQuad() : COLOR0
{
    return QuadColour;
}

technique tech_RenderQuad
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_RenderQuad();
        PixelShader = compile ps_3_0 PS_RenderQuad();
    }
}
