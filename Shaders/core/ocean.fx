// The ocean surface. Six simulation passes draw full-screen quads into float
// targets of the surface grid's size (one texel per grid vertex: column x,
// row y); the final passes draw the grid itself.
//   PS c0-c13 (OCEAN_A, the simulation passes):
//     c0  (0, 1 / d0, 1 / ((H - 1) d3), (1 / d3 - 1 / d0) / (H - 1)): the row
//         parameter s = R c0.z / (R c0.w + c0.y), R the row index
//     c1  (1 - H q, q, 1 / (W - 1), 2^N)    c2-c5 the region's corners c0-c3
//     c6  (foam direction, 1 / 2^N)          c7 (1 / 128, foam gain, second-
//         octave scale, second-octave amplitude)
//     c8  (displacement scale / tile, height scale / tile, 4, 2^N tile)
//     c9  (W, ...)  c10 (grid origin x, y, snap factor)  c11 camera position
//     c12 (0.65, -0.1, 0.65) c13 (1, 1, 1, 1)
//   PS c0-c7 (OCEAN_B, tech_FinalRender): c0 ambient, c1 (1, 1, 1, 1), c2 foam
//     and debris weights, c3 (specular weight, ..., power), c4 deep, c5
//     middle, c6 shallow colour, c7 sky colour; c36 (1 or -1: camera above or
//     below the water).
//   tech_FinalRender_CPU reads PS c3 only (added to its colour).
//   VS c0 world to view, c4 projection (both transposed, again at c16 and
//     c32), c60-c63 the ground projection to texture space, c64 identity,
//     c80-c83 (I x view x projection) transposed, c117 the time.
//   Simulation passes: s0 the source (FFT texture or a grid target). Final
//   pass: s0 foam, s1 debris, s4 water normals, s5 mud, s8 cube map; vertex
//   samplers vs0 PositionAndFoam, vs1 UVs, vs2 NormalsAndColor, vs3
//   DryPosition.
#include "system/common.fxh"
#include "system/registers.fxh"

M_DECL_ARRFCONST(float4, OceanA, 0, 14);
M_DECL_ARRFCONST(float4, OceanB, 0, 8);
M_DECL_FCONST(float4, OceanSide, 36);
M_DECL_FCONST(float4, OceanCpuColour, 3);
M_DECL_ARRFCONST(float4, OceanView, 0, 4);
M_DECL_ARRFCONST(float4, OceanProj, 4, 4);
M_DECL_ARRFCONST(float4, OceanGroundProj, 60, 4);
M_DECL_ARRFCONST(float4, OceanViewProj, 80, 4);
M_DECL_FCONST(float4, OceanTime, 117);

sampler2D OceanSource : register(s0);
sampler2D OceanDebris : register(s1);
sampler2D OceanWaterNormals : register(s4);
sampler2D OceanMud : register(s5);
samplerCUBE OceanCube : register(s8);

sampler2D OceanPositionAndFoam : register(s0);
sampler2D OceanUVs : register(s1);
sampler2D OceanNormalsAndColor : register(s2);
sampler2D OceanDryPosition : register(s3);

struct VS_OCEAN_QUAD_IN
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_OCEAN_QUAD_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

VS_OCEAN_QUAD_OUT VS_OceanQuad(VS_OCEAN_QUAD_IN input)
{
    VS_OCEAN_QUAD_OUT output;
    output.position = QuadToClip(input.position.xy, input.position.z);
    output.uv = input.uv;
    return output;
}

// The undisplaced point of the water plane of grid texel uv.
float3 OceanGridPoint(float2 uv)
{
    float r = floor(uv.y * OceanA[9].x);
    float s = r * OceanA[0].z / max(r * OceanA[0].w + OceanA[0].y, 0.000001);
    float3 e0 = lerp(OceanA[2].xyz, OceanA[5].xyz, s);
    float3 e1 = lerp(OceanA[3].xyz, OceanA[4].xyz, s);
    float column = floor(uv.x * OceanA[9].x) * OceanA[1].z;
    return lerp(e0, e1, column);
}

// Displacements and height of both octaves at a point of the plane.
float3 OceanWaves(float2 p)
{
    float2 uv1 = (p + OceanA[8].z) * OceanA[8].w * OceanA[6].w;
    float3 a = tex2D(OceanSource, uv1).xyz;
    float k = 0.09 * OceanA[7].z;
    float2 q = k * float2(p.x * 0.9848077 + p.y * 0.17364818, p.y * 0.9848077 - p.x * 0.17364818);
    float3 b = tex2D(OceanSource, (q + OceanA[8].z) * OceanA[8].w * OceanA[6].w).xyz;
    float3 sum = a + OceanA[7].w * b;
    return float3(sum.xy * OceanA[8].x, sum.z * OceanA[8].y);
}

float4 PS_PositionAndFoam(float2 uv : TEXCOORD0) : COLOR0
{
    float3 p = OceanGridPoint(uv);
    float3 w = OceanWaves(p.xy);
    return float4(p + w, OceanA[7].y * dot(OceanA[6].xyz, w));
}

float4 PS_DryPosition(float2 uv : TEXCOORD0) : COLOR0
{
    float3 p = OceanGridPoint(uv);
    return float4(p, 1.0);
}

float4 PS_UVs(float2 uv : TEXCOORD0) : COLOR0
{
    float3 p = OceanGridPoint(uv);
    return float4((p.xy - OceanA[10].xy) * OceanA[10].z, 0.0, 1.0);
}

float4 PS_NormalAndColor(float2 uv : TEXCOORD0) : COLOR0
{
    float texel = 1.0 / OceanA[9].x;
    float3 p = tex2D(OceanSource, uv).xyz;
    float3 a = tex2D(OceanSource, uv + float2(texel, 0.0)).xyz - p;
    float3 b = tex2D(OceanSource, uv + float2(0.0, texel)).xyz - p;
    float3 n = normalize(cross(b, a) + float3(0.0, 0.0, 0.000001));
    float3 v = normalize(p - OceanA[11].xyz);
    float grey = saturate(1.0 - abs(dot(n, v)));
    return float4(n, grey);
}

float4 OceanBlur(float2 uv)
{
    float texel = 1.0 / OceanA[9].x;
    float4 c = tex2D(OceanSource, uv);
    float4 sum = c + tex2D(OceanSource, uv + float2(texel, 0.0)) + tex2D(OceanSource, uv - float2(texel, 0.0)) +
                 tex2D(OceanSource, uv + float2(0.0, texel)) + tex2D(OceanSource, uv - float2(0.0, texel));
    return sum * 0.2;
}

float4 PS_BlurNormals(float2 uv : TEXCOORD0) : COLOR0
{
    float4 b = OceanBlur(uv);
    return float4(normalize(b.xyz + float3(0.0, 0.0, 0.000001)), b.w);
}

float4 PS_BlurFoam(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(OceanSource, uv);
    return float4(c.xyz, OceanBlur(uv).w);
}

float4 PS_CopyFFT(float2 uv : TEXCOORD0) : COLOR0
{
    return tex2D(OceanSource, uv);
}

struct VS_OCEAN_BEACH_OUT
{
    float4 position : POSITION;
    float depth : TEXCOORD0;
};

VS_OCEAN_BEACH_OUT VS_BeachZ(float3 position : POSITION)
{
    VS_OCEAN_BEACH_OUT output;
    float4 p = float4(position, 1.0);
    output.position = float4(dot(OceanGroundProj[0], p), dot(OceanGroundProj[1], p), dot(OceanGroundProj[2], p),
                             dot(OceanGroundProj[3], p));
    output.depth = position.z;
    return output;
}

float4 PS_BeachZ(float depth : TEXCOORD0) : COLOR0
{
    return float4(depth, depth, depth, 1.0);
}

struct VS_OCEAN_FINAL_OUT
{
    float4 position : POSITION;
    float4 uv : TEXCOORD0;
    float4 normal : TEXCOORD1;
    float3 view : TEXCOORD2;
};

float4 OceanToClip(float3 world)
{
    float4 w = float4(world, 1.0);
    float4 v = float4(dot(OceanView[0], w), dot(OceanView[1], w), dot(OceanView[2], w), dot(OceanView[3], w));
    return float4(dot(OceanProj[0], v), dot(OceanProj[1], v), dot(OceanProj[2], v), dot(OceanProj[3], v));
}

VS_OCEAN_FINAL_OUT VS_Final(float3 position : POSITION)
{
    VS_OCEAN_FINAL_OUT output;
    float4 at = float4(position.xy, 0.0, 0.0);
    float4 p = tex2Dlod(OceanPositionAndFoam, at);
    float4 uvs = tex2Dlod(OceanUVs, at);
    float4 n = tex2Dlod(OceanNormalsAndColor, at);
    float4 dry = tex2Dlod(OceanDryPosition, at);
    output.position = OceanToClip(p.xyz);
    output.uv = float4(uvs.xy + OceanTime.x * 0.001, p.w, dry.z);
    output.normal = n;
    output.view = p.xyz - dry.xyz;
    return output;
}

struct PS_OCEAN_FINAL_IN
{
    float4 uv : TEXCOORD0;
    float4 normal : TEXCOORD1;
    float3 view : TEXCOORD2;
};

float4 PS_Final(PS_OCEAN_FINAL_IN input) : COLOR0
{
    float grey = input.normal.w * OceanSide.x;
    float3 deep = OceanB[4].rgb * 8.0;
    float3 sky = OceanB[6].rgb;
    float3 colour = lerp(deep, sky, saturate(abs(grey)));
    float foam = saturate(input.uv.z) * tex2D(OceanSource, input.uv.xy).r * OceanB[2].x;
    float3 debris = tex2D(OceanDebris, input.uv.xy).rgb * OceanB[2].y;
    return float4(colour + OceanB[0].rgb * foam + debris, 1.0);
}

struct VS_OCEAN_CPU_IN
{
    float3 position : POSITION;
    float3 reflection : NORMAL;
    float2 uv : TEXCOORD0;
    float2 foam : TEXCOORD1;
    float4 colour : COLOR0;
};

struct VS_OCEAN_CPU_OUT
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 foam : TEXCOORD1;
    float4 colour : COLOR0;
};

VS_OCEAN_CPU_OUT VS_FinalCPU(VS_OCEAN_CPU_IN input)
{
    VS_OCEAN_CPU_OUT output;
    float4 w = float4(input.position, 1.0);
    output.position = float4(dot(OceanViewProj[0], w), dot(OceanViewProj[1], w), dot(OceanViewProj[2], w),
                             dot(OceanViewProj[3], w));
    output.uv = input.uv;
    output.foam = input.foam;
    output.colour = input.colour;
    return output;
}

struct PS_OCEAN_CPU_IN
{
    float2 uv : TEXCOORD0;
    float2 foam : TEXCOORD1;
    float4 colour : COLOR0;
};

float4 PS_FinalCPU(PS_OCEAN_CPU_IN input) : COLOR0
{
    float foam = saturate(input.foam.x) * tex2D(OceanSource, input.uv).r;
    return float4(saturate(input.colour.rgb + foam + OceanCpuColour.rgb), 1.0);
}

technique tech_PositionAndFoam
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_OceanQuad();
        PixelShader = compile ps_3_0 PS_PositionAndFoam();
    }
}

technique tech_FirstPassBis_DryPosition
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_OceanQuad();
        PixelShader = compile ps_3_0 PS_DryPosition();
    }
}

technique tech_SecondPass_UVs
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_OceanQuad();
        PixelShader = compile ps_3_0 PS_UVs();
    }
}

technique tech_ThirdPass_NormalAndColor
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_OceanQuad();
        PixelShader = compile ps_3_0 PS_NormalAndColor();
    }
}

technique tech_ThirdPass_BlurFoam
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_OceanQuad();
        PixelShader = compile ps_3_0 PS_BlurFoam();
    }
}

technique tech_ThirdPass_BlurNormals
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_OceanQuad();
        PixelShader = compile ps_3_0 PS_BlurNormals();
    }
}

technique tech_CopyFFT_to_16F
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_OceanQuad();
        PixelShader = compile ps_3_0 PS_CopyFFT();
    }
}

technique tech_BeachZPass
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_BeachZ();
        PixelShader = compile ps_3_0 PS_BeachZ();
    }
}

technique tech_FinalRender
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_Final();
        PixelShader = compile ps_3_0 PS_Final();
    }
}

technique tech_FinalRender_CPU
{
    pass p0
    {
        VertexShader = compile vs_3_0 VS_FinalCPU();
        PixelShader = compile ps_3_0 PS_FinalCPU();
    }
}
