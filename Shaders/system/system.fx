// The driver's own techniques: depth copy, clears by drawing, debug text.
#include "system/common.fxh"
#include "system/registers.fxh"
#include "system/mrt.fxh"

// ---- Full-screen quad: clip-space positions, passed through ----

struct VS_QUAD_IN
{
    float2 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_QUAD_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

VS_QUAD_OUT VS_Quad(VS_QUAD_IN input)
{
    VS_QUAD_OUT output;
    output.position = float4(input.position, 0.0, 1.0);
    output.uv = input.uv;
    return output;
}

// ---- Depth copy ----

sampler2D DepthSource : register(REG_S_COPY_SOURCE);

struct PS_ZCOPY_OUT
{
    float4 color : COLOR0;
    float depth : DEPTH;
};

PS_ZCOPY_OUT PS_ZCopy(float2 uv : TEXCOORD0)
{
    PS_ZCOPY_OUT output;
    float4 texel = tex2D(DepthSource, uv);
#ifdef USE_PACKED_Z
    // Depth packed into three 8-bit channels, most significant first.
    float3 bytes = floor(texel.rgb * 255.0 + 0.5);
    output.depth = dot(bytes, float3(65536.0, 256.0, 1.0)) / 16777215.0;
#else
    output.depth = texel.r;
#endif
    output.color = float4(output.depth, output.depth, output.depth, 1.0);
    return output;
}

// ---- Clears ----

M_DECL_ARRFCONST(float4, ClearColors, 0, 4);

// Every target takes the first colour.
PS_OUT_MRT PS_ClearColor()
{
    PS_OUT_MRT output = (PS_OUT_MRT)0;
    output.color0 = ClearColors[0];
#if defined(USE_MRT1) || defined(USE_MRT2) || defined(USE_MRT3)
    output.color1 = ClearColors[0];
#endif
#if defined(USE_MRT2) || defined(USE_MRT3)
    output.color2 = ClearColors[0];
#endif
#if defined(USE_MRT3)
    output.color3 = ClearColors[0];
#endif
    return output;
}

// Target i takes colour i.
PS_OUT_MRT PS_ClearMRTColor()
{
    PS_OUT_MRT output = (PS_OUT_MRT)0;
    output.color0 = ClearColors[0];
#if defined(USE_MRT1) || defined(USE_MRT2) || defined(USE_MRT3)
    output.color1 = ClearColors[1];
#endif
#if defined(USE_MRT2) || defined(USE_MRT3)
    output.color2 = ClearColors[2];
#endif
#if defined(USE_MRT3)
    output.color3 = ClearColors[3];
#endif
    return output;
}

// ---- Debug text: positions in pixels, two colours, an A8 font ----

M_DECL_FCONST(float4x4, PixelToClip, 0);
sampler2D Font : register(REG_S_FONT);

struct VS_TEXT_IN
{
    float4 position : POSITION;
    float4 color0 : COLOR0;
    float4 color1 : COLOR1;
    float2 uv : TEXCOORD0;
};

struct VS_TEXT_OUT
{
    float4 position : POSITION;
    float4 color0 : COLOR0;
    float4 color1 : COLOR1;
    float2 uv : TEXCOORD0;
};

VS_TEXT_OUT VS_DebugText(VS_TEXT_IN input)
{
    VS_TEXT_OUT output;
    output.position = mul(input.position, PixelToClip);
    output.color0 = input.color0;
    output.color1 = input.color1;
    output.uv = input.uv;
    return output;
}

// The glyph's coverage chooses between the text colour and the box colour.
float4 PS_DebugText(float4 color0 : COLOR0, float4 color1 : COLOR1, float2 uv : TEXCOORD0) : COLOR0
{
    float coverage = tex2D(Font, uv).a;
    return lerp(color1, color0, coverage);
}

technique tech_ZCopy
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_ZCopy();
    }
}

technique tech_ClearColorBuffer
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_ClearColor();
    }
}

technique tech_ClearMRTColorBuffer
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_ClearMRTColor();
    }
}

technique tech_debug_text
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_DebugText();
        PixelShader = compile ps_3_0 PS_DebugText();
    }
}
