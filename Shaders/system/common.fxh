// Declaration macros shared by every effect. The register arguments are
// decimal literals (the shader-list preprocessing and the driver's scans read
// them as written); '##' glues them to the register class.
#define M_DECL_BCONST(type, stage, name, reg) uniform type name : register(b##reg)
#define M_DECL_ARRBCONST(type, name, first, count) uniform type name[count] : register(b##first)
#define M_DECL_FCONST(type, name, reg) uniform type name : register(c##reg)
#define M_DECL_ARRFCONST(type, name, reg, count) uniform type name[count] : register(c##reg)

// Display quads give positions in [0, 1], y down, already shifted by half a
// pixel; this maps them to clip space.
float4 QuadToClip(float2 p, float z)
{
    return float4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, z, 1.0);
}
