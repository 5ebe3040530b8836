#ifndef COMMON_CGINC
#define COMMON_CGINC
float3 unpackNormal(float4 t) { return t.xyz * 2 - 1; }
#endif
