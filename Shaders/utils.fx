// The display's utility techniques, drawn over screen quads (positions in
// [0, 1], y down, already moved by half a pixel; one texture coordinate):
//   tech_Copy          the source texture
//   tech_MulConst      the source times UtilsConst0
//   tech_FillConst     UtilsConst0
//   tech_QuadStencil   UtilsConst0 over a quad (the stencil presets do the work)
//   tech_GeomStencil   UtilsConst0 over geometry placed by the world-view-projection
//   tech_CopyW         the source's alpha in every channel
//   tech_MulAdd        the source times UtilsConst0 plus UtilsConst1
//   tech_ComputeNormal the normal of a height field held in the source's red
//                      channel, packed to [0, 1]; UtilsConst0.xy is one
//                      texel, UtilsConst0.z the height scale
//   tech_Sprite2D      the 2D renderer's quads and sprites: the texture times
//                      the vertex colour, placed by the 2D world-view-projection
//                      (c12 to c15)
// With USE_MRT1 every technique writes the same colour into a second target.
#include "system/common.fxh"
#include "system/registers.fxh"
#include "system/mrt.fxh"

uniform float4 UtilsConst0 : register(c20);
uniform float4 UtilsConst1 : register(c21);
uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);
uniform float4x4 Sprite2DWorldViewProjection : register(REG_VS_2D_WORLDVIEWPROJ);

struct VS_QUAD_IN
{
    float3 position : POSITION;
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
    output.position = QuadToClip(input.position.xy, input.position.z);
    output.uv = input.uv;
    return output;
}

VS_QUAD_OUT VS_Geom(VS_QUAD_IN input)
{
    VS_QUAD_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uv = input.uv;
    return output;
}

sampler2D UtilsSource : register(REG_S_COPY_SOURCE);

struct VS_SPRITE_IN
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

struct VS_SPRITE_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

VS_SPRITE_OUT VS_Sprite2D(VS_SPRITE_IN input)
{
    VS_SPRITE_OUT output;
    output.position = mul(float4(input.position, 1.0), Sprite2DWorldViewProjection);
    output.uv = input.uv;
    output.colour = input.colour;
    return output;
}

float4 PS_Sprite2D(float2 uv : TEXCOORD0, float4 colour : COLOR0) : COLOR0
{
    return tex2D(UtilsSource, uv) * colour;
}

PS_OUT_MRT Out(float4 colour)
{
    PS_OUT_MRT output = (PS_OUT_MRT)0;
    output.color0 = colour;
#if defined(USE_MRT1)
    output.color1 = colour;
#endif
    return output;
}

PS_OUT_MRT PS_Copy(float2 uv : TEXCOORD0)
{
    return Out(tex2D(UtilsSource, uv));
}

PS_OUT_MRT PS_MulConst(float2 uv : TEXCOORD0)
{
    return Out(tex2D(UtilsSource, uv) * UtilsConst0);
}

PS_OUT_MRT PS_FillConst()
{
    return Out(UtilsConst0);
}

PS_OUT_MRT PS_CopyW(float2 uv : TEXCOORD0)
{
    float w = tex2D(UtilsSource, uv).a;
    return Out(float4(w, w, w, w));
}

PS_OUT_MRT PS_MulAdd(float2 uv : TEXCOORD0)
{
    return Out(tex2D(UtilsSource, uv) * UtilsConst0 + UtilsConst1);
}

PS_OUT_MRT PS_ComputeNormal(float2 uv : TEXCOORD0)
{
    float left = tex2D(UtilsSource, uv - float2(UtilsConst0.x, 0.0)).r;
    float right = tex2D(UtilsSource, uv + float2(UtilsConst0.x, 0.0)).r;
    float up = tex2D(UtilsSource, uv - float2(0.0, UtilsConst0.y)).r;
    float down = tex2D(UtilsSource, uv + float2(0.0, UtilsConst0.y)).r;
    float3 n = normalize(float3((left - right) * UtilsConst0.z, (up - down) * UtilsConst0.z, 2.0));
    return Out(float4(n * 0.5 + 0.5, 1.0));
}

technique tech_Copy
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_Copy();
    }
}

technique tech_MulConst
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_MulConst();
    }
}

technique tech_FillConst
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_FillConst();
    }
}

technique tech_QuadStencil
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_FillConst();
    }
}

technique tech_GeomStencil
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Geom();
        PixelShader = compile ps_3_0 PS_FillConst();
    }
}

technique tech_CopyW
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_CopyW();
    }
}

technique tech_MulAdd
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_MulAdd();
    }
}

technique tech_ComputeNormal
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Quad();
        PixelShader = compile ps_3_0 PS_ComputeNormal();
    }
}

technique tech_Sprite2D
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Sprite2D();
        PixelShader = compile ps_3_0 PS_Sprite2D();
    }
}
