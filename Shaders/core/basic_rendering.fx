// Opaque geometry of the basic pass. The material's template selects the
// technique and binds its textures:
//   tech_BasicTex       texture 0 on texture coordinate 0
//   tech_LightMap       texture 0 times the light map (texture 1) on
//                       texture coordinate 1
//   tech_CopyLightMap   the light map alone
//   tech_ToveBasicTex   texture 0 times the vertex colour (movie layers)
//   tech_ToveBasicTexAA the same, its alpha times the edge coverage held in
//                       texture coordinate 1 (x)
// USE_RLI1 multiplies by the first vertex-colour stream, USE_RLI2 by the
// second. With USE_INSTANCING tech_BasicTex places each instance by the
// rows of the instance stream (its normal turned by the same rows). With
// USE_NORMAL (the mesh has normals) tech_BasicTex is lit per
// vertex by the hardware lights of the draw: the ambient colour and light
// count (c87) and up to seven lights of four registers at c54 + 4i (angle
// terms and k0; direction and k1; colour and k2; position), all in object
// space. Each light adds colour x max(0, N.L) x angle attenuation over
// distance attenuation, where the angle attenuation is
// a0 + a1 cos + a2 cos^2 (cos between the light's direction and the way to
// the vertex, clamped to 0..1) and the distance attenuation k0 + k1 d +
// k2 d^2. A draw with no light stays unlit.
// The lighting-mode vector c86 = (a, b, c, m) says how tech_BasicTex takes
// the vertex-colour streams:
//   m = -1  no blend: the streams multiply the texture, the lights multiply
//           the result (as above)
//   m = 0   the colour set at full weight, as it stands
//   m = 1   the first stream at weight a
//   m = 2   the second stream at weight b
//   m = 3   both: first x a + second x b, alpha from the first towards the
//           second by c
// With m >= 0 the colour sets are baked light: the hardware lights and the
// ambient colour add to them (nothing is added without a light).
#include "system/common.fxh"
#include "system/registers.fxh"

uniform float4x4 WorldViewProjection : register(REG_VS_WORLDVIEWPROJ);
M_DECL_ARRFCONST(float4, HardwareLights, 54, 28);
M_DECL_FCONST(float4, LightingMode, 86);
M_DECL_FCONST(float4, AmbientAndCount, 87);

sampler2D BaseMap : register(s0);
sampler2D LightMap : register(s1);

struct VS_BASIC_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
#if defined(USE_NORMAL)
    float4 normal : NORMAL;  // packed: each component v * 0.5 + 0.5
#endif
#if defined(USE_RLI1)
    float4 rli1 : COLOR0;
#endif
#if defined(USE_RLI2)
    float4 rli2 : COLOR1;
#endif
#if defined(USE_INSTANCING)
    float4 instanceRow0 : TEXCOORD3;
    float4 instanceRow1 : TEXCOORD4;
    float4 instanceRow2 : TEXCOORD5;
#endif
};

struct VS_BASIC_OUT
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float4 colour : COLOR0;
};

float4 VertexColour(VS_BASIC_IN input)
{
    float4 first = float4(1.0, 1.0, 1.0, 1.0);
    float4 second = float4(1.0, 1.0, 1.0, 1.0);
#if defined(USE_RLI1)
    first = input.rli1;
#endif
#if defined(USE_RLI2)
    second = input.rli2;
#endif
    float m = LightingMode.w;
    float weighted = step(0.5, m);                 // m 1, 2, 3
    float firstOff = step(1.5, m) * step(m, 2.5);  // m 2: the second stream alone
    float3 blend = first.xyz * (LightingMode.x * (1.0 - firstOff)) + second.xyz * LightingMode.y;
    float alpha = lerp(first.w, second.w, LightingMode.z * step(2.5, m) + firstOff);
    float4 product = first * second;
    return lerp(product, float4(blend, alpha), weighted);
}

// Light i's contribution at object-space point p with unit normal n.
float3 HardwareLight(float4 angle, float4 direction, float4 colour, float4 position, float3 p, float3 n)
{
    float3 toLight = position.xyz - p;
    float d = length(toLight);
    float3 l = toLight / max(d, 0.0001);
    float c = saturate(dot(-l, direction.xyz));
    float spot = saturate(angle.x + angle.y * c + angle.z * c * c);
    float distance = angle.w + direction.w * d + colour.w * d * d;
    return colour.xyz * (max(dot(n, l), 0.0) * spot / max(distance, 0.0001));
}

// The ambient colour and the draw's lights at p.
float3 LightSum(float3 p, float3 n)
{
    float count = AmbientAndCount.w;
    float3 sum = AmbientAndCount.xyz;
    sum += step(0.5, count) * HardwareLight(HardwareLights[0], HardwareLights[1], HardwareLights[2], HardwareLights[3], p, n);
    sum += step(1.5, count) * HardwareLight(HardwareLights[4], HardwareLights[5], HardwareLights[6], HardwareLights[7], p, n);
    sum += step(2.5, count) * HardwareLight(HardwareLights[8], HardwareLights[9], HardwareLights[10], HardwareLights[11], p, n);
    sum += step(3.5, count) * HardwareLight(HardwareLights[12], HardwareLights[13], HardwareLights[14], HardwareLights[15], p, n);
    sum += step(4.5, count) * HardwareLight(HardwareLights[16], HardwareLights[17], HardwareLights[18], HardwareLights[19], p, n);
    sum += step(5.5, count) * HardwareLight(HardwareLights[20], HardwareLights[21], HardwareLights[22], HardwareLights[23], p, n);
    sum += step(6.5, count) * HardwareLight(HardwareLights[24], HardwareLights[25], HardwareLights[26], HardwareLights[27], p, n);
    return sum;
}

VS_BASIC_OUT VS_BasicTex(VS_BASIC_IN input)
{
    VS_BASIC_OUT output;
    float4 position = float4(input.position, 1.0);
#if defined(USE_INSTANCING)
    // Mesh lists: each instance's transform in three rows of the instance
    // stream (the list's own transform is the identity).
    position = float4(dot(position, input.instanceRow0), dot(position, input.instanceRow1),
                      dot(position, input.instanceRow2), 1.0);
#endif
    output.position = mul(position, WorldViewProjection);
    output.uv0 = input.uv0;
    output.colour = VertexColour(input);
#if defined(USE_NORMAL)
    float3 n = normalize(input.normal.xyz * 2.0 - 1.0);
#if defined(USE_INSTANCING)
    n = normalize(float3(dot(n, input.instanceRow0.xyz), dot(n, input.instanceRow1.xyz), dot(n, input.instanceRow2.xyz)));
#endif
    float lit = step(0.5, AmbientAndCount.w);
    float3 sum = LightSum(position.xyz, n);
    float3 multiplied = output.colour.xyz * lerp(float3(1.0, 1.0, 1.0), saturate(sum), lit);
    float3 added = saturate(output.colour.xyz + sum * lit);
    output.colour.xyz = lerp(multiplied, added, step(-0.5, LightingMode.w));
#endif
    return output;
}

float4 PS_BasicTex(float2 uv0 : TEXCOORD0, float4 colour : COLOR0) : COLOR0
{
    return tex2D(BaseMap, uv0) * colour;
}

struct VS_LIGHTMAP_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

struct VS_LIGHTMAP_OUT
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
};

VS_LIGHTMAP_OUT VS_LightMap(VS_LIGHTMAP_IN input)
{
    VS_LIGHTMAP_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uv0 = input.uv0;
    output.uv1 = input.uv1;
    return output;
}

float4 PS_LightMap(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0
{
    return tex2D(BaseMap, uv0) * tex2D(LightMap, uv1);
}

float4 PS_CopyLightMap(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR0
{
    return tex2D(LightMap, uv1);
}

struct VS_TOVE_IN
{
    float3 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float4 colour : COLOR0;
};

struct VS_TOVE_OUT
{
    float4 position : POSITION;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float4 colour : COLOR0;
};

VS_TOVE_OUT VS_Tove(VS_TOVE_IN input)
{
    VS_TOVE_OUT output;
    output.position = mul(float4(input.position, 1.0), WorldViewProjection);
    output.uv0 = input.uv0;
    output.uv1 = input.uv1;
    output.colour = input.colour;
    return output;
}

float4 PS_ToveBasicTex(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 colour : COLOR0) : COLOR0
{
    return tex2D(BaseMap, uv0) * colour;
}

float4 PS_ToveBasicTexAA(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 colour : COLOR0) : COLOR0
{
    float4 c = tex2D(BaseMap, uv0) * colour;
    c.a = c.a * saturate(uv1.x);
    return c;
}

technique tech_BasicTex
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_BasicTex();
        PixelShader = compile ps_3_0 PS_BasicTex();
    }
}

technique tech_LightMap
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_LightMap();
        PixelShader = compile ps_3_0 PS_LightMap();
    }
}

technique tech_CopyLightMap
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_LightMap();
        PixelShader = compile ps_3_0 PS_CopyLightMap();
    }
}

technique tech_ToveBasicTex
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Tove();
        PixelShader = compile ps_3_0 PS_ToveBasicTex();
    }
}

technique tech_ToveBasicTexAA
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Tove();
        PixelShader = compile ps_3_0 PS_ToveBasicTexAA();
    }
}
