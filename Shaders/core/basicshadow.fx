// Projected shadows.
//   tech_FillShadow         the caster drawn into a shadow target: the
//                           world x view of the record (c90) maps the
//                           shadow rectangle onto -1..1; every covered
//                           pixel takes the shadow's intensity (c25)
//   tech_ApplyShadow        a receiver drawn again with up to five shadow
//                           records: each stage's texture, looked up at
//                           the receiver point's place in the record's
//                           rectangle (U and V rows of the batch block),
//                           times the stage colour, summed; with the
//                           stage's depth switch the sum fades along the
//                           projection (depth row, 1 at the caster and 0
//                           at the end of its reach)
//   tech_ApplyShadowMasked  the same, the alpha taken from the receiver's
//                           base texture (its layer's UV matrix, c0) so
//                           that the alpha test keeps the receiver's cut-outs
// The receiver's position: object space through the world matrix (c98)
// and the camera's view x projection (c94, written by the receiver's
// set-up). Outside a shadow's rectangle the border sampler gives 0.
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4x4 WorldView : register(REG_VS_WORLDVIEW);
uniform float4x4 CameraMatrix : register(REG_VS_WORLDVIEWPROJ);
uniform float4x4 World : register(REG_VS_WORLD);
uniform float4 ShadowIntensity : register(REG_VS_SHADOW_INTENSITY);
M_DECL_ARRFCONST(float4, ShadowU, 26, 5);
M_DECL_ARRFCONST(float4, ShadowV, 31, 5);
M_DECL_ARRFCONST(float4, ShadowDepth, 36, 5);
M_DECL_ARRFCONST(float4, ShadowColour, 41, 5);
M_DECL_ARRFCONST(float4, ReceiverUV, 0, 4);
M_DECL_ARRBCONST(bool, DepthFade, 0, 5);

sampler2D ReceiverBase : register(s2);
sampler2D Shadow0 : register(s6);
sampler2D Shadow1 : register(s7);
sampler2D Shadow2 : register(s8);
sampler2D Shadow3 : register(s9);
sampler2D Shadow4 : register(s5);

struct VS_FILL_OUT
{
    float4 position : POSITION;
    float4 colour : COLOR0;
};

VS_FILL_OUT VS_FillShadow(float3 position : POSITION)
{
    VS_FILL_OUT output;
    float4 p = mul(float4(position, 1.0), WorldView);
    output.position = float4(p.x, p.y, 0.5, 1.0);
    output.colour = ShadowIntensity;
    return output;
}

float4 PS_FillShadow(float4 colour : COLOR0) : COLOR0
{
    return float4(colour.xyz, 1.0);
}

struct VS_APPLY_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
};

struct VS_APPLY_OUT
{
    float4 position : POSITION;
    float4 uv01 : TEXCOORD0;
    float4 uv23 : TEXCOORD1;
    float4 uv4r : TEXCOORD2;
    float4 depth0123 : TEXCOORD3;
    float4 depth4 : TEXCOORD4;
    float4 colour0 : TEXCOORD5;
    float4 colour1 : TEXCOORD6;
    float4 colour2 : TEXCOORD7;
    float4 colour3 : TEXCOORD8;
    float4 colour4 : TEXCOORD9;
};

// The stage's depth factor: the depth row where the switch is on, else 1.
float StageDepth(float4 p, float4 row, float on)
{
    return lerp(1.0, dot(p, row), on);
}

VS_APPLY_OUT VS_ApplyShadow(VS_APPLY_IN input)
{
    VS_APPLY_OUT output;
    float4 p = float4(input.position, 1.0);
    float4 world = mul(p, World);
    output.position = mul(world, CameraMatrix);
    output.uv01 = float4(dot(p, ShadowU[0]), dot(p, ShadowV[0]), dot(p, ShadowU[1]), dot(p, ShadowV[1]));
    output.uv23 = float4(dot(p, ShadowU[2]), dot(p, ShadowV[2]), dot(p, ShadowU[3]), dot(p, ShadowV[3]));
    float2 receiver = float2(dot(float4(input.uv0, 0.0, 1.0), ReceiverUV[0]), dot(float4(input.uv0, 0.0, 1.0), ReceiverUV[1]));
    output.uv4r = float4(dot(p, ShadowU[4]), dot(p, ShadowV[4]), receiver.x, receiver.y);
    float d0 = 1.0;
    float d1 = 1.0;
    float d2 = 1.0;
    float d3 = 1.0;
    float d4 = 1.0;
    if (DepthFade[0]) { d0 = dot(p, ShadowDepth[0]); }
    if (DepthFade[1]) { d1 = dot(p, ShadowDepth[1]); }
    if (DepthFade[2]) { d2 = dot(p, ShadowDepth[2]); }
    if (DepthFade[3]) { d3 = dot(p, ShadowDepth[3]); }
    if (DepthFade[4]) { d4 = dot(p, ShadowDepth[4]); }
    output.depth0123 = float4(d0, d1, d2, d3);
    output.depth4 = float4(d4, 0.0, 0.0, 0.0);
    output.colour0 = ShadowColour[0];
    output.colour1 = ShadowColour[1];
    output.colour2 = ShadowColour[2];
    output.colour3 = ShadowColour[3];
    output.colour4 = ShadowColour[4];
    return output;
}

// What the pixel shader reads of VS_APPLY_OUT.
struct PS_APPLY_IN
{
    float4 uv01 : TEXCOORD0;
    float4 uv23 : TEXCOORD1;
    float4 uv4r : TEXCOORD2;
    float4 depth0123 : TEXCOORD3;
    float4 depth4 : TEXCOORD4;
    float4 colour0 : TEXCOORD5;
    float4 colour1 : TEXCOORD6;
    float4 colour2 : TEXCOORD7;
    float4 colour3 : TEXCOORD8;
    float4 colour4 : TEXCOORD9;
};

float3 ShadowSum(PS_APPLY_IN input)
{
    float4 depth = saturate(input.depth0123);
    float3 sum = tex2D(Shadow0, input.uv01.xy).xyz * depth.x * input.colour0.xyz;
    sum += tex2D(Shadow1, input.uv01.zw).xyz * depth.y * input.colour1.xyz;
    sum += tex2D(Shadow2, input.uv23.xy).xyz * depth.z * input.colour2.xyz;
    sum += tex2D(Shadow3, input.uv23.zw).xyz * depth.w * input.colour3.xyz;
    sum += tex2D(Shadow4, input.uv4r.xy).xyz * saturate(input.depth4.x) * input.colour4.xyz;
    return saturate(sum);
}

float4 PS_ApplyShadow(PS_APPLY_IN input) : COLOR0
{
    return float4(ShadowSum(input), 1.0);
}

float4 PS_ApplyShadowMasked(PS_APPLY_IN input) : COLOR0
{
    return float4(ShadowSum(input), tex2D(ReceiverBase, input.uv4r.zw).w);
}

technique tech_FillShadow
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_FillShadow();
        PixelShader = compile ps_3_0 PS_FillShadow();
    }
}

technique tech_ApplyShadow
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_ApplyShadow();
        PixelShader = compile ps_3_0 PS_ApplyShadow();
    }
}

technique tech_ApplyShadowMasked
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_ApplyShadow();
        PixelShader = compile ps_3_0 PS_ApplyShadowMasked();
    }
}
