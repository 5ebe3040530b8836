vs_2_0
#define X r1
#ifdef ONE
mov REG, X
#endif
#include "self"
