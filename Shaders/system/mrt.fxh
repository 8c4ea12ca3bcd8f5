// The colour outputs of a pixel shader for 1 to 4 render targets.
// USE_MRT1 to USE_MRT3 are tested by the system effects that include this.
struct PS_OUT_MRT
{
    float4 color0 : COLOR0;
#if defined(USE_MRT1) || defined(USE_MRT2) || defined(USE_MRT3)
    float4 color1 : COLOR1;
#endif
#if defined(USE_MRT2) || defined(USE_MRT3)
    float4 color2 : COLOR2;
#endif
#if defined(USE_MRT3)
    float4 color3 : COLOR3;
#endif
};
