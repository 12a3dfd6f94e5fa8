// The x86 vector intrinsics, for the kernels that choose an instruction set at
// run time.
//
// GCC 12's AVX-512 headers build their "undefined" vectors from themselves
// (`__m512d __Y = __Y;` in _mm512_undefined_pd and its kin), which
// -Wuninitialized and -Wmaybe-uninitialized report inside the header at every
// inlined use. Those two warnings are silenced for the header's own lines
// only; the project's code stays under them.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
