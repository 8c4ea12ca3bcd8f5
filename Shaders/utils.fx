// The display's utility techniques: the copy of the main render target into
// the back buffer at the end of each scene.
#include "system/common.fxh"
#include "system/registers.fxh"

struct VS_COPY_IN
{
    float2 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_COPY_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

// Clip-space positions, passed through.
VS_COPY_OUT VS_Copy(VS_COPY_IN input)
{
    VS_COPY_OUT output;
    output.position = float4(input.position, 0.0, 1.0);
    output.uv = input.uv;
    return output;
}

sampler2D CopySource : register(REG_S_COPY_SOURCE);

float4 PS_Copy(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(CopySource, uv);
}

technique tech_Copy
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Copy();
        PixelShader = compile ps_3_0 PS_Copy();
    }
}
