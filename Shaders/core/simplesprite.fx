// Sprites and other blended quads of the sprite material kind.
//   tech_Transparency_Sprite     the first texture (s0) times the sprite
//                                colour (VS c16, colour times intensity) and
//                                the vertex colour; with the second texture
//                                switched on (PS b0) the second texture (s1)
//                                multiplies it
//   tech_Transparency_SpriteBLD  the same, the second texture mixed over the
//                                first by its alpha instead
// The texture coordinates go through the UV block's two rows (VS c77, c78);
// a block generating its coordinates (VS b10) starts from the position
// scaled by its generation vector (VS c74) instead of the mesh's UVs. A
// second texture of the alpha-in-colour format (PS b1) keeps its alpha in
// its red channel.
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);
uniform float4 SpriteColour : register(REG_VS_SPRITE_COLOR);
M_DECL_FCONST(float4, UVGenVector, 74);
M_DECL_ARRFCONST(float4, UVRows, 77, 2);
M_DECL_BCONST(bool, VS, UVGenerated, 10);
M_DECL_BCONST(bool, PS, SecondOn, 0);
M_DECL_BCONST(bool, PS, SecondAlphaInRed, 1);

sampler2D SpriteMap : register(s0);
sampler2D SpriteSecondMap : register(s1);

struct VS_SPRITE_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
#if defined(USE_RLI1)
    float4 rli1 : COLOR0;
#endif
};

struct VS_SPRITE_OUT
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float4 colour : COLOR0;
};

VS_SPRITE_OUT VS_Sprite(VS_SPRITE_IN input)
{
    VS_SPRITE_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    float4 source = float4(input.uv0, 0.0, 1.0);
    if (UVGenerated)
    {
        source = float4(input.position.yz * UVGenVector.xy, 0.0, 1.0);
    }
    output.uv0 = float2(dot(source, UVRows[0]), dot(source, UVRows[1]));
    float4 colour = SpriteColour;
#if defined(USE_RLI1)
    colour = colour * input.rli1;
#endif
    output.colour = colour;
    return output;
}

float4 SecondTexel(float2 uv)
{
    float4 second = tex2D(SpriteSecondMap, uv);
    if (SecondAlphaInRed)
    {
        second.a = second.r;
    }
    return second;
}

float4 PS_Sprite(float2 uv0 : TEXCOORD0, float4 colour : COLOR0) : COLOR0
{
    float4 texel = tex2D(SpriteMap, uv0);
    if (SecondOn)
    {
        texel = texel * SecondTexel(uv0);
    }
    return texel * colour;
}

float4 PS_SpriteBlend(float2 uv0 : TEXCOORD0, float4 colour : COLOR0) : COLOR0
{
    float4 texel = tex2D(SpriteMap, uv0);
    if (SecondOn)
    {
        float4 second = SecondTexel(uv0);
        texel.rgb = lerp(texel.rgb, second.rgb, second.a);
    }
    return texel * colour;
}

technique tech_Transparency_Sprite
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Sprite();
        PixelShader = compile ps_3_0 PS_Sprite();
    }
}

technique tech_Transparency_SpriteBLD
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Sprite();
        PixelShader = compile ps_3_0 PS_SpriteBlend();
    }
}
