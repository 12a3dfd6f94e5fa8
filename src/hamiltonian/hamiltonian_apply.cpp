// Application y = H·x of the matrix-free Hamiltonian (see the header for the
// row formula). The kernel is instantiated once per lookup form so that the
// per-instruction basis lookup is a direct, non-virtual call, and once per
// instruction set (record_match.hpp), chosen at run time.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "base/interrupt.hpp"
#include "base/memory_request.hpp"
#include "hamiltonian/exact_sum.hpp"
#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "hamiltonian/record_match.hpp"
#include "hamiltonian/row_blocks.hpp"

namespace vantrel {

namespace detail {
namespace {
// −c when odd is 1, c when 0, by flipping the sign bits (exactly the
// negation −c, without a branch on the data-dependent parity).
template <class Real>
inline Kokkos::complex<Real> negate_if(Kokkos::complex<Real> c, unsigned odd) {
  using Bits = std::conditional_t<sizeof(Real) == 8, std::uint64_t, std::uint32_t>;
  const Bits sign = Bits(odd) << (8 * sizeof(Real) - 1);
  return {std::bit_cast<Real>(std::bit_cast<Bits>(c.real()) ^ sign),
          std::bit_cast<Real>(std::bit_cast<Bits>(c.imag()) ^ sign)};
}

// Room for N values of T left uninitialised: the kernel's buffers are filled
// before they are read, and a complex type's zeroing constructor would
// otherwise clear them on every call.
template <class T, int N>
union Scratch {
  Scratch() {}
  T data[N];
};

// Everything one application reads and writes, as plain pointers.
template <class Real, class Lookup>
struct RowKernel {
  Lookup lookup;
  const Kokkos::complex<Real>* diag;
  const std::uint64_t* mask;
  const std::uint64_t* want;
  const std::uint64_t* flip;
  const std::uint64_t* sign_mask;
  const Kokkos::complex<Real>* coeff;
  bool same_coeff;  // coeff[k] = coeff[0] (bitwise) for every record k
  int padded;
  const std::uint64_t* lane_mask;
  const std::uint64_t* lane_flip;
  const std::uint64_t* lane_want_first;
  const std::uint64_t* lane_want_second;
  const std::int64_t* lane_record_first;
  const std::int64_t* lane_record_second;
  int lanes;
  const Kokkos::complex<Real>* x;
  Kokkos::complex<Real>* y;
};

// The kernel's view of records r with the lookup form, the diagonal and the
// vectors it reads and writes (null where a pass takes neither).
template <class Real, class Lookup>
RowKernel<Real, Lookup> kernel_of(const KernelRecords<Real>& r, Lookup lookup, const Kokkos::complex<Real>* diag,
                                  const Kokkos::complex<Real>* x, Kokkos::complex<Real>* y) {
  return {lookup,          diag,          r.mask.data(), r.want.data(), r.flip.data(), r.sign_mask.data(),
          r.coeff.data(),  r.same_coeff,  r.padded,      r.lane_mask.data(), r.lane_flip.data(),
          r.lane_want_first.data(), r.lane_want_second.data(), r.lane_record_first.data(),
          r.lane_record_second.data(), r.lanes, x, y};
}

// Instruction sets without a vector form of pass 1 walk every row's terms
// one by one (row_terms in row_kernel.inc).
namespace row_by_row {
template <class Lookup>
inline constexpr bool kVectorTerms = false;
template <class Real, class Lookup, bool Signs>
void vector_terms(const RowKernel<Real, Lookup>&, Index, Index, Kokkos::complex<Real>*, int*) {}
}  // namespace row_by_row
}  // namespace

namespace plain {
namespace {
inline std::uint64_t match_records(std::uint64_t s, const std::uint64_t* m, const std::uint64_t* w, int n) {
  return match_records_plain(s, m, w, n);
}
using row_by_row::kVectorTerms;
using row_by_row::vector_terms;
#include "hamiltonian/row_kernel.inc"
}  // namespace
}  // namespace plain

#if defined(__x86_64__)
namespace avx2 {
namespace {
#pragma GCC push_options
#pragma GCC target("avx2")
inline std::uint64_t match_records(std::uint64_t s, const std::uint64_t* m, const std::uint64_t* w, int n) {
  return match_records_avx2(s, m, w, n);
}
using row_by_row::kVectorTerms;
using row_by_row::vector_terms;
#include "hamiltonian/row_kernel.inc"
#pragma GCC pop_options
}  // namespace
}  // namespace avx2

namespace avx512 {
namespace {
#pragma GCC push_options
#pragma GCC target("avx512f")
inline std::uint64_t match_records(std::uint64_t s, const std::uint64_t* m, const std::uint64_t* w, int n) {
  return match_records_avx512(s, m, w, n);
}
// The column indices j of eight column words o (lanes in `lanes`), and which
// of them lie in the basis.
struct FoundColumns {
  __mmask8 found;
  __m512i j;
};
// complete basis: j = o where o < D
inline FoundColumns find_columns(const IdentityLookup& t, __mmask8 lanes, __m512i o) {
  return {_mm512_mask_cmplt_epu64_mask(lanes, o, _mm512_set1_epi64(static_cast<long long>(t.dim))), o};
}
// table: j = offset(runs[hi]) + rank, rank = ranks[table(runs[hi])·2^k + (o AND lo_mask)], both loads as gathers
// (a spare entry ends ranks, so the 32-bit gather of a 16-bit rank stays inside)
inline FoundColumns find_columns(const TableLookup& t, __mmask8 lanes, __m512i o) {
  const __m512i lo_bits = _mm512_set1_epi64(t.lo_bits);
  const __m512i hi = _mm512_srlv_epi64(o, lo_bits);
  const __mmask8 in_range = _mm512_mask_cmplt_epu64_mask(lanes, hi, _mm512_set1_epi64(static_cast<long long>(t.n_runs)));
  const __m512i run = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), in_range, hi, t.runs, 8);
  const __m512i slot =
      _mm512_or_si512(_mm512_sllv_epi64(_mm512_and_si512(run, _mm512_set1_epi64(static_cast<long long>(TableLookup::kTableMask))), lo_bits),
                      _mm512_and_si512(o, _mm512_set1_epi64(static_cast<long long>(t.lo_mask))));
  const __m256i rank32 = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), in_range, slot, t.ranks, 2);
  const __m512i rank = _mm512_and_si512(_mm512_cvtepu32_epi64(rank32), _mm512_set1_epi64(0xFFFF));
  return {_mm512_mask_cmpneq_epu64_mask(in_range, rank, _mm512_set1_epi64(TableLookup::kAbsent)),
          _mm512_add_epi64(_mm512_srli_epi64(run, TableLookup::kTableBits), rank)};
}

// (−1)^parity(v) as the sign bit (bit 63) of each lane
inline __m512i parity_sign(__m512i v) {
  v = _mm512_xor_si512(v, _mm512_srli_epi64(v, 32));
  v = _mm512_xor_si512(v, _mm512_srli_epi64(v, 16));
  v = _mm512_xor_si512(v, _mm512_srli_epi64(v, 8));
  v = _mm512_xor_si512(v, _mm512_srli_epi64(v, 4));
  v = _mm512_xor_si512(v, _mm512_srli_epi64(v, 2));
  v = _mm512_xor_si512(v, _mm512_srli_epi64(v, 1));
  return _mm512_slli_epi64(v, 63);
}

// The products p_t = c_t·x[j_t] of n terms, eight per vector instruction,
// with c_t = coeff_k·(−1)^parity(o_t AND sign_mask_k) for the term's record
// k and found word o_t:
//   Re p = Re c·Re x − Im c·Im x,  Im p = Re c·Im x + Im c·Re x,
// each product rounded on its own: exactly the scalar complex product. The
// gathers of x of a whole group do not wait on one another, so their cache
// misses overlap. The writes may run on by up to seven entries.
template <class Real, class Lookup, bool Signs>
void term_products(const RowKernel<Real, Lookup>& a, int n, const std::uint64_t* col, const std::int64_t* record,
                   const std::uint64_t* found_word, Kokkos::complex<Real>* product) {
  for (int t = 0; t < n; t += 8) {
    const __mmask8 lanes = static_cast<__mmask8>(n - t >= 8 ? 0xFF : (1u << (n - t)) - 1);
    const __m512i j = _mm512_maskz_loadu_epi64(lanes, col + t);
    const __m512i k = _mm512_maskz_loadu_epi64(lanes, record + t);
    __m512i sign = _mm512_setzero_si512();
    if constexpr (Signs) {
      const __m512i sign_mask = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), lanes, k, a.sign_mask, 8);
      sign = parity_sign(_mm512_and_si512(sign_mask, _mm512_maskz_loadu_epi64(lanes, found_word + t)));
    }
    if constexpr (sizeof(Real) == 8) {
      // Re and Im of eight terms in two vectors each
      const __m512i jb = _mm512_slli_epi64(j, 4), kb = _mm512_slli_epi64(k, 4);  // byte offsets of 16-byte entries
      const char* xb = reinterpret_cast<const char*>(a.x);
      const char* cb = reinterpret_cast<const char*>(a.coeff);
      const __m512d xr = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), lanes, jb, xb, 1);
      const __m512d xi = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), lanes, jb, xb + 8, 1);
      __m512d cr, ci;
      if (a.same_coeff) {  // the coefficient every gather would return
        cr = _mm512_set1_pd(a.coeff[0].real());
        ci = _mm512_set1_pd(a.coeff[0].imag());
      } else {
        cr = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), lanes, kb, cb, 1);
        ci = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), lanes, kb, cb + 8, 1);
      }
      if constexpr (Signs) {
        cr = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(cr), sign));
        ci = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(ci), sign));
      }
      const __m512d pr = _mm512_sub_pd(_mm512_mul_pd(cr, xr), _mm512_mul_pd(ci, xi));
      const __m512d pi = _mm512_add_pd(_mm512_mul_pd(cr, xi), _mm512_mul_pd(ci, xr));
      // stored as (Re, Im) pairs
      double* out = reinterpret_cast<double*>(product + t);
      _mm512_storeu_pd(out, _mm512_permutex2var_pd(pr, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), pi));
      _mm512_storeu_pd(out + 8, _mm512_permutex2var_pd(pr, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), pi));
    } else {
      // one 64-bit lane is one complex float (Re low, Im high)
      const __m512 xv = _mm512_castsi512_ps(_mm512_mask_i64gather_epi64(_mm512_setzero_si512(), lanes, j, a.x, 8));
      __m512 cv;
      if (a.same_coeff) {  // the coefficient every gather would return, (Re, Im) in each 64-bit lane
        long long bits;
        std::memcpy(&bits, a.coeff, sizeof bits);
        cv = _mm512_castsi512_ps(_mm512_set1_epi64(bits));
      } else {
        cv = _mm512_castsi512_ps(_mm512_mask_i64gather_epi64(_mm512_setzero_si512(), lanes, k, a.coeff, 8));
      }
      if constexpr (Signs) {  // the sign bits of both halves
        cv = _mm512_castsi512_ps(
            _mm512_xor_si512(_mm512_castps_si512(cv), _mm512_or_si512(sign, _mm512_srli_epi64(sign, 32))));
      }
      const __m512 t1 = _mm512_mul_ps(_mm512_moveldup_ps(cv), xv);                           // (Re c·Re x, Re c·Im x)
      const __m512 t2 = _mm512_mul_ps(_mm512_movehdup_ps(cv), _mm512_permute_ps(xv, 0xB1));  // (Im c·Im x, Im c·Re x)
      _mm512_storeu_ps(reinterpret_cast<float*>(product + t), _mm512_mask_add_ps(_mm512_sub_ps(t1, t2), 0xAAAA, t1, t2));
    }
  }
}

// The terms of a group of rows, eight lanes per vector instruction, on a
// complete or table basis. First every row's matched records give their
// column words o = s XOR flip_k, packed in record order (compress keeps the
// lane order); then the packed words of the whole group are looked up eight
// at a time and the found columns j, their record numbers k (and, with sign
// masks, their words o) packed again; last the products c_k·x[j] of them all
// are formed. The terms are exactly those, in the order, of the scalar walk;
// row r's end is the number found among its words.
template <class Lookup>
inline constexpr bool kVectorTerms = std::is_same_v<Lookup, TableLookup> || std::is_same_v<Lookup, IdentityLookup>;
template <class Real, class Lookup, bool Signs>
void vector_terms(const RowKernel<Real, Lookup>& a, Index first, Index last, Kokkos::complex<Real>* product,
                  int* row_end) {
  constexpr int kMax = 512 + 8;  // the kernel's terms per group of rows (at most 64 rows), and a spare vector
  std::uint64_t word[kMax];
  std::int64_t word_record[kMax];
  std::uint64_t col[kMax];
  std::int64_t record[kMax];
  std::uint64_t found_word[Signs ? kMax : 1];
  int word_end[64];
  std::uint8_t found_bits[kMax / 8];
  int found_before[kMax / 8 + 1];

  // column words of the matched records, row by row, a lane (one record or
  // two exclusive ones) per vector element:
  //   matched: (s AND mask) = want_first or want_second,  o = s XOR flip,
  //   record: the second where its want matched, else the first
  int n_words = 0;
  for (Index i = first; i < last; ++i) {
    const __m512i sv = _mm512_set1_epi64(static_cast<long long>(a.lookup.state(i)));
    for (int l = 0; l < a.lanes; l += 8) {
      const __m512i masked = _mm512_and_si512(sv, _mm512_loadu_si512(a.lane_mask + l));
      const __mmask8 second = _mm512_cmpeq_epi64_mask(masked, _mm512_loadu_si512(a.lane_want_second + l));
      const __mmask8 matched = _mm512_mask_cmpeq_epi64_mask(static_cast<__mmask8>(~second), masked,
                                                            _mm512_loadu_si512(a.lane_want_first + l)) | second;
      const __m512i k = _mm512_mask_blend_epi64(second, _mm512_loadu_si512(a.lane_record_first + l),
                                                _mm512_loadu_si512(a.lane_record_second + l));
      _mm512_mask_compressstoreu_epi64(word + n_words, matched, _mm512_xor_si512(sv, _mm512_loadu_si512(a.lane_flip + l)));
      _mm512_mask_compressstoreu_epi64(word_record + n_words, matched, k);
      n_words += std::popcount(static_cast<unsigned>(matched));
    }
    word_end[i - first] = n_words;
  }

  // the words in the basis, with their columns j and records k
  int n = 0;
  for (int w = 0; w < n_words; w += 8) {
    const __mmask8 lanes = static_cast<__mmask8>(n_words - w >= 8 ? 0xFF : (1u << (n_words - w)) - 1);
    const __m512i o = _mm512_maskz_loadu_epi64(lanes, word + w);
    const FoundColumns c = find_columns(a.lookup, lanes, o);
    _mm512_mask_compressstoreu_epi64(col + n, c.found, c.j);
    _mm512_mask_compressstoreu_epi64(record + n, c.found, _mm512_maskz_loadu_epi64(lanes, word_record + w));
    if constexpr (Signs) _mm512_mask_compressstoreu_epi64(found_word + n, c.found, o);
    found_bits[w / 8] = c.found;
    found_before[w / 8] = n;
    n += std::popcount(static_cast<unsigned>(c.found));
  }
  found_before[(n_words + 7) / 8] = n;
  // row end = terms found among the words before word_end
  for (Index i = first; i < last; ++i) {
    const int e = word_end[i - first];
    row_end[i - first] = e % 8 == 0 ? found_before[e / 8]
                                    : found_before[e / 8] + std::popcount(static_cast<unsigned>(found_bits[e / 8] & ((1u << (e % 8)) - 1)));
  }

  term_products<Real, Lookup, Signs>(a, n, col, record, found_word, product);
}
#include "hamiltonian/row_kernel.inc"
#pragma GCC pop_options
}  // namespace
}  // namespace avx512
#endif

namespace {
template <class Real, class Lookup>
using RowRange = void (*)(const RowKernel<Real, Lookup>&, Index, Index);

// The row-range body for the library's instruction set and for records
// with or without sign masks (spin models have none: no parity to count).
template <class Real, class Lookup>
RowRange<Real, Lookup> row_range_for(bool signs) {
#if defined(__x86_64__)
  switch (instruction_set()) {
    case InstructionSet::Avx512:
      return signs ? &avx512::apply_row_range<Real, Lookup, true> : &avx512::apply_row_range<Real, Lookup, false>;
    case InstructionSet::Avx2:
      return signs ? &avx2::apply_row_range<Real, Lookup, true> : &avx2::apply_row_range<Real, Lookup, false>;
    default: break;
  }
#endif
  return signs ? &plain::apply_row_range<Real, Lookup, true> : &plain::apply_row_range<Real, Lookup, false>;
}

// Rows per chunk handed to a thread: small enough that a thread slowed by
// another process on its core leaves its share to the others, large enough
// that taking a chunk (one atomic increment) costs nothing next to its rows.
inline Index apply_chunk(std::size_t dim) {
  const Index per_thread = dim / (64 * static_cast<Index>(Kokkos::OpenMP::concurrency()));
  return std::clamp<Index>(per_thread, 64, 4096);
}

// Below this many mask tests (rows × records, about 0.1 ms of work) an
// application runs on the calling thread: waking the team and waiting at
// its barrier for a thread that another process holds off its core would
// cost more than the rows.
inline constexpr std::size_t kMinParallelTests = std::size_t(1) << 18;

// From this many mask tests on (rows × records, milliseconds of work) an
// application answers an interrupt (base/interrupt.hpp) at its start and
// before each chunk of rows the calling thread takes: a product that takes seconds (a large space, or very many terms)
// stops within one chunk, and the shorter ones never poll.
inline constexpr std::size_t kMinPolledTests = std::size_t(1) << 24;

// Rows are independent, so any schedule gives the same y: the range is
// handed out in chunks dynamically, each chunk running its rows in order.
template <class Real, class ExecSpace, class Lookup>
void apply_rows(const RowKernel<Real, Lookup>& kernel, bool signs, std::size_t dim) {
  const RowRange<Real, Lookup> rows = row_range_for<Real, Lookup>(signs);
  const std::size_t tests = dim * static_cast<std::size_t>(std::max(kernel.padded, 1));
  if (tests < kMinParallelTests) {
    rows(kernel, 0, dim);
    return;
  }
  const Index chunk = apply_chunk(dim);
  const Index n_chunks = (dim + chunk - 1) / chunk;
  const auto chunks = Kokkos::RangePolicy<ExecSpace, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<Index>>(
                          0, n_chunks)
                          .set_chunk_size(1);
  if (tests < kMinPolledTests) {
    Kokkos::parallel_for("vantrel::H_apply", chunks,
                         [=](Index c) { rows(kernel, c * chunk, std::min<Index>(dim, (c + 1) * chunk)); });
    return;
  }
  InterruptPoller interrupt;
  if (interrupt.poll()) interrupt.rethrow_if_stopped();
  Kokkos::parallel_for("vantrel::H_apply", chunks, [&](Index c) {
    if (!interrupt.poll()) rows(kernel, c * chunk, std::min<Index>(dim, (c + 1) * chunk));
  });
  interrupt.rethrow_if_stopped();
}

// The columns j a row word s reaches, in record order, handed to column(j).
template <class Real, class Lookup, bool Signs, class Column>
void row_by_row_terms(const RowKernel<Real, Lookup>& a, std::uint64_t s, const Column& column) {
  plain::row_terms<Real, Lookup, Signs>(a, s, [&](std::uint64_t j, Kokkos::complex<Real>) { column(j); });
}

// The diagonal of the passes in double: the diagonal records in the kernel's
// unit and the shift s of H − s·1 (0 for H itself) in the same unit.
struct DiagonalInDouble {
  const DiagonalRecords& records;
  double shift;
};

// Re D_u[i] − s of the row word w in Real: −s and the matched records'
// coefficients c_k (unsigned: DiagonalRecords) summed exactly and
// rounded once (exact_sum.hpp), so that a large shift or large terms that
// cancel leave the remainder right to the one rounding.
template <class Real>
inline Real diagonal_in(const DiagonalInDouble& diag, std::uint64_t w) {
  const DiagonalRecords& d = diag.records;
  ExactSum sum;
  sum.add(-diag.shift);
  for (int start = 0; start < d.padded; start += kMatchBlock) {
    const int len = std::min(kMatchBlock, d.padded - start);
    for (std::uint64_t bits = match_records_plain(w, d.mask.data() + start, d.value.data() + start, len); bits != 0;
         bits &= bits - 1) {
      const int k = start + std::countr_zero(bits);
      sum.add(d.coeff[k]);
    }
  }
  return sum.rounded_to<Real>();
}

inline double diagonal_in_double(const DiagonalInDouble& diag, std::uint64_t w) { return diagonal_in<double>(diag, w); }

// Single precision in double arithmetic: rows of (H_u − s)·v = 2^−k·(H − 2^k s)·v
// with the records in double (compiled anew, the same unit), the diagonal
// element summed in double from the diagonal records and the column values
// v_j handed in double by `column(j)`:
//   ((H_u − s) v)_i = (Re D_u[i] − s)·v_i + Σ_k c_k(o)·v_j,
// the same terms in the same order as the kernel. Nothing dimension-long is
// formed unless the caller stores the rows.
template <class Lookup, bool Signs, class Column>
Kokkos::complex<double> row_in_double(const RowKernel<double, Lookup>& a, const DiagonalInDouble& diag_u,
                                      const Column& column, Index i) {
  using C = Kokkos::complex<double>;
  const C vi = column(i);
  const std::uint64_t w = a.lookup.state(i);
  const double d = diagonal_in_double(diag_u, w);
  C h(d * vi.real(), d * vi.imag());  // (Re D_u[i] − s)·v_i
  plain::row_terms<double, Lookup, Signs>(a, w, [&](std::uint64_t j, C c) { h += c * column(j); });  // + c_k·v_j
  return h;
}

// block(lo, hi) over blocks of kRowBlock rows (row_blocks.hpp), on the Hamiltonian's execution
// space when the work is worth the team (the blocks are independent); `padded`
// counts the records each row is tested against. Each block first asks for a
// pending Ctrl-C (base/interrupt.hpp), a block's rows being milliseconds of
// work at most: a pass over 4·10⁷ rows takes seconds.
template <class ExecSpace, class Block>
void for_row_blocks(std::size_t dim, int padded, const Block& block) {
  const Index n_blocks = (dim + kRowBlock - 1) / kRowBlock;
  InterruptPoller interrupt;
  const auto rows_of = [&](Index b) {
    if (interrupt.poll()) return;  // stopped: leave the remaining blocks
    block(b, b * kRowBlock, std::min<Index>(dim, (b + 1) * kRowBlock));
  };
  const std::size_t tests = dim * static_cast<std::size_t>(std::max(padded, 1));
  if (n_blocks < 2 || tests < kMinParallelTests) {
    for (Index b = 0; b < n_blocks; ++b) rows_of(b);
  } else {
    Kokkos::parallel_for(
        "vantrel::H_apply_in_double",
        Kokkos::RangePolicy<ExecSpace, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<Index>>(0, n_blocks)
            .set_chunk_size(1),
        rows_of);
  }
  interrupt.rethrow_if_stopped();
}

// The energy pass of a float x, reduced at once to
//   ⟨x|x⟩ = Σ_i |x_i|²,  Re⟨x|z⟩ = Σ_i Re(conj(x_i)·z_i),  ‖z‖² = Σ_i |z_i|²,
// z = (H_u − s − θ)·x (s the diagonal records' shift), each z_i formed in double before it is squared (no
// cancellation of large sums where z is small), x widened as it is read;
// each block's sums are added in block order (the same bits on every
// back-end and thread count).
struct EnergySums {
  double xx = 0, xhx = 0, hh = 0;
};

template <class ExecSpace, class Lookup, bool Signs>
EnergySums energy_sums(const RowKernel<double, Lookup>& a, const DiagonalInDouble& diag_u,
                       const std::complex<float>* x, std::size_t dim, double theta) {
  using C = Kokkos::complex<double>;
  const auto widened = [x](std::uint64_t j) { return C(x[j].real(), x[j].imag()); };
  std::vector<EnergySums> partial((dim + kRowBlock - 1) / kRowBlock);
  for_row_blocks<ExecSpace>(dim, a.padded + diag_u.records.padded, [&](Index b, Index lo, Index hi) {
    EnergySums sums;
    for (Index i = lo; i < hi; ++i) {
      const C xi = widened(i), hx = row_in_double<Lookup, Signs>(a, diag_u, widened, i);
      const C h(hx.real() - theta * xi.real(), hx.imag() - theta * xi.imag());  // z_i = (H_u x)_i − θ·x_i
      sums.xx += xi.real() * xi.real() + xi.imag() * xi.imag();
      sums.xhx += xi.real() * h.real() + xi.imag() * h.imag();
      sums.hh += h.real() * h.real() + h.imag() * h.imag();
    }
    partial[b] = sums;
  });
  EnergySums total;
  for (const EnergySums& p : partial) {
    total.xx += p.xx;
    total.xhx += p.xhx;
    total.hh += p.hh;
  }
  return total;
}

// y = H·x = 2^k·(H_u x) into a double y, x widened as it is read (2^k exact).
template <class ExecSpace, class Lookup, bool Signs, class RealX>
void apply_in_double(const RowKernel<double, Lookup>& a, const DiagonalInDouble& diag_u,
                     const Kokkos::complex<RealX>* x, Kokkos::complex<double>* y, std::size_t dim, int k) {
  const double up = std::ldexp(1.0, k);
  const auto column = [x](std::uint64_t j) { return Kokkos::complex<double>(x[j].real(), x[j].imag()); };
  for_row_blocks<ExecSpace>(dim, a.padded + diag_u.records.padded, [&](Index, Index lo, Index hi) {
    for (Index i = lo; i < hi; ++i) {
      const Kokkos::complex<double> h = row_in_double<Lookup, Signs>(a, diag_u, column, i);
      y[i] = Kokkos::complex<double>(h.real() * up, h.imag() * up);
    }
  });
}

// The largest energy of one move of H: max |D[i] − D[j]| over the rows i
// and the columns j ≠ i an off-diagonal record reaches from them, the
// records' coefficients aside. Blocks of rows on the OpenMP threads
// (row_blocks.hpp, which answers Ctrl-C), their maxima combined at the end.
template <class Real, class Lookup, bool Signs>
double largest_move_energy(const RowKernel<Real, Lookup>& a, std::size_t dim) {
  std::vector<double> partial((dim + kRowBlock - 1) / kRowBlock, 0.0);
  const std::exception_ptr error = first_row_error(
      "vantrel::H_moves", dim, static_cast<std::size_t>(std::max(a.padded, 1)),
      [&](std::size_t b, std::size_t lo, std::size_t hi, const auto& stop) {
        double largest = 0;
        for (std::size_t i = lo; i < hi; ++i) {
          const Kokkos::complex<Real> d_i = a.diag[i];
          row_by_row_terms<Real, Lookup, Signs>(a, a.lookup.state(i), [&](std::uint64_t j) {
            const double re = double(a.diag[j].real()) - double(d_i.real());
            const double im = double(a.diag[j].imag()) - double(d_i.imag());
            largest = std::max({largest, std::abs(re), std::abs(im)});  // |D[j] − D[i]| as max(|Re|, |Im|)
          });
          if (stop()) return;
        }
        partial[b] = largest;
      });
  if (error) std::rethrow_exception(error);
  return partial.empty() ? 0.0 : *std::max_element(partial.begin(), partial.end());
}

// y ← f·y over the first dim rows: H·x = 2^k·(H_u·x), exact for a power of two f.
template <class Real, class ExecSpace>
void scale_rows(Real f, VectorViewT<Real>& y, std::size_t dim) {
  Kokkos::complex<Real>* out = y.data();
  Kokkos::parallel_for("vantrel::H_apply_unit", Kokkos::RangePolicy<ExecSpace, Kokkos::IndexType<Index>>(0, dim),
                       [=](Index i) { out[i] = Kokkos::complex<Real>(out[i].real() * f, out[i].imag() * f); });
}
}  // namespace
}  // namespace detail

template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::apply(const VectorView& x, VectorView& y) const {
  if (dim_ == 0) return;
  // Rows below dim are overwritten completely; only the tail is cleared.
  for (std::size_t i = dim_; i < y.extent(0); ++i) y(i) = KComplex(0);
  lookup_->visit([&](auto lookup) {
    const auto kernel = detail::kernel_of<Real>(records_, lookup, kernel_diagonal_.data(), x.data(), y.data());
    detail::apply_rows<Real, ExecSpace>(kernel, records_.signed_records, dim_);
  });
  if (energy_exponent_ != 0) detail::scale_rows<Real, ExecSpace>(std::ldexp(Real(1), energy_exponent_), y, dim_);
}

template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::apply(const std::complex<Real>* x, std::complex<Real>* y) const {
  if (dim_ == 0) return;
  // Both staging vectors are checked and replaced together, so a failed
  // allocation can never leave one of them shorter than the dimension.
  if (scratch_x_.extent(0) != dim_ || scratch_y_.extent(0) != dim_) {
    detail::claim_memory({detail::hamiltonian_class_name<Real, ExecSpace>() + ".apply",
                          "the product H·x",
                          {{"staging vectors", {2, dim_}, sizeof(KComplex)}}});
    VectorView sx("scratch_x", dim_);
    VectorView sy("scratch_y", dim_);
    scratch_x_ = sx;
    scratch_y_ = sy;
  }
  Kokkos::deep_copy(ExecSpace(), scratch_x_, host_view(x, dim_));
  apply(scratch_x_, scratch_y_);
  Kokkos::deep_copy(ExecSpace(), host_view(y, dim_), scratch_y_);
}

// The float H's records in double (formed with H), as the kernel reads them,
// handed to use(kernel, diagonal with this object's shift) with the sign
// flag as a type.
template <class Real, class ExecSpace>
template <class Use>
void MatrixFreeHamiltonianT<Real, ExecSpace>::with_records_in_double(const Use& use) const {
  static_assert(std::is_same_v<Real, float>, "the records in double serve single precision");
  const detail::KernelRecords<double>& r = records_in_double_->moves;
  const detail::DiagonalInDouble diagonal{records_in_double_->diagonal, diagonal_shift_};
  lookup_->visit([&](auto lookup) {
    using Lookup = decltype(lookup);
    const auto kernel = detail::kernel_of<double, Lookup>(r, lookup, nullptr, nullptr, nullptr);
    if (r.signed_records)
      use(kernel, diagonal, std::true_type{});
    else
      use(kernel, diagonal, std::false_type{});
  });
}

// E = 2^k·E_u and the residual 2^k·r_u, from the sums of the energy pass:
//   E_u = Re⟨x|H_u x⟩/⟨x|x⟩,  r_u = √(max(‖H_u x‖²/⟨x|x⟩ − E_u², 0)).
template <class Real, class ExecSpace>
detail::EnergyInDouble MatrixFreeHamiltonianT<Real, ExecSpace>::energy_in_double(const std::complex<Real>* x) const {
  if (dim_ == 0) return {};
  detail::check_interrupt();
  detail::EnergySums sums;
  with_records_in_double([&](const auto& kernel, const detail::DiagonalInDouble& diag, auto signs) {
    using Lookup = decltype(kernel.lookup);
    sums = detail::energy_sums<ExecSpace, Lookup, decltype(signs)::value>(kernel, diag, x, dim_, 0.0);
  });
  detail::check_interrupt();
  if (!(sums.xx > 0)) return {};
  const double energy_u = sums.xhx / sums.xx;
  const double residual_u = std::sqrt(std::max(sums.hh / sums.xx - energy_u * energy_u, 0.0));
  return {std::ldexp(energy_u, energy_exponent_), std::ldexp(residual_u, energy_exponent_)};
}

// ‖(H − θ)x‖² = 4^k·‖(H_u − 2^−k·θ)x‖², Re⟨x|(H − θ)x⟩ = 2^k·Re⟨x|(H_u − 2^−k·θ)x⟩
// and ⟨x|x⟩, from the same pass.
template <class Real, class ExecSpace>
detail::ShiftedNorms MatrixFreeHamiltonianT<Real, ExecSpace>::shifted_norms_in_double(const std::complex<Real>* x,
                                                                                       double theta) const {
  if (dim_ == 0) return {};
  detail::check_interrupt();
  detail::EnergySums sums;
  with_records_in_double([&](const auto& kernel, const detail::DiagonalInDouble& diag, auto signs) {
    using Lookup = decltype(kernel.lookup);
    sums = detail::energy_sums<ExecSpace, Lookup, decltype(signs)::value>(kernel, diag, x, dim_,
                                                                          std::ldexp(theta, -energy_exponent_));
  });
  detail::check_interrupt();
  return {sums.xx, std::ldexp(sums.xhx, energy_exponent_), std::ldexp(sums.hh, 2 * energy_exponent_)};
}

template <class Real, class ExecSpace>
template <class RealX>
void MatrixFreeHamiltonianT<Real, ExecSpace>::apply_in_double(const Kokkos::complex<RealX>* x,
                                                              Kokkos::complex<double>* y) const {
  if (dim_ == 0) return;
  detail::check_interrupt();
  with_records_in_double([&](const auto& kernel, const detail::DiagonalInDouble& diag, auto signs) {
    using Lookup = decltype(kernel.lookup);
    detail::apply_in_double<ExecSpace, Lookup, decltype(signs)::value>(kernel, diag, x, y, dim_, energy_exponent_);
  });
}

// H − s·1: each row's D − s summed exactly from the diagonal records (with
// the shift, in the kernel's unit, which is H's own here) and rounded once to float;
// the imaginary part of the float diagonal kept as it is.
template <class Real, class ExecSpace>
MatrixFreeHamiltonianT<Real, ExecSpace> MatrixFreeHamiltonianT<Real, ExecSpace>::shifted_by(double s) const
  requires std::is_same_v<Real, float>
{
  if (energy_exponent_ != 0)
    throw std::logic_error("MatrixFreeHamiltonian::shifted_by: shift H_u of in_energy_unit(), whose exponent is 0");
  MatrixFreeHamiltonianT out = *this;
  out.diagonal_shift_ = diagonal_shift_ + s;
  if (dim_ == 0) return out;
  detail::check_interrupt();
  const VectorView shifted("vantrel::shifted_diagonal", dim_);
  const KComplex* const from = kernel_diagonal_.data();
  KComplex* const to = shifted.data();
  out.with_records_in_double([&](const auto& kernel, const detail::DiagonalInDouble& diag, auto) {
    detail::for_row_blocks<ExecSpace>(dim_, diag.records.padded, [&](Index, Index lo, Index hi) {
      for (Index i = lo; i < hi; ++i)  // D_s[i] = fl(Re D[i] − s) + i·Im D[i]
        to[i] = KComplex(detail::diagonal_in<Real>(diag, kernel.lookup.state(i)), from[i].imag());
    });
  });
  detail::check_interrupt();
  out.diagonal_ = out.kernel_diagonal_ = shifted;
  return out;
}

template <class Real, class ExecSpace>
double MatrixFreeHamiltonianT<Real, ExecSpace>::largest_move_energy() const {
  if (dim_ == 0 || records_.padded == 0) return 0.0;
  double largest = 0;
  lookup_->visit([&](auto lookup) {
    using Lookup = decltype(lookup);
    const auto kernel = detail::kernel_of<Real, Lookup>(records_, lookup, kernel_diagonal_.data(), nullptr, nullptr);
    largest = records_.signed_records ? detail::largest_move_energy<Real, Lookup, true>(kernel, dim_)
                                      : detail::largest_move_energy<Real, Lookup, false>(kernel, dim_);
  });
  return std::ldexp(largest, energy_exponent_);  // the kernel's diagonal is 2^−k·D
}

#define VANTREL_INSTANTIATE_FLOAT(E)                                                                           \
  template detail::EnergyInDouble MatrixFreeHamiltonianT<float, E>::energy_in_double(const std::complex<float>*) \
      const;                                                                                                   \
  template detail::ShiftedNorms MatrixFreeHamiltonianT<float, E>::shifted_norms_in_double(                     \
      const std::complex<float>*, double) const;                                                               \
  template void MatrixFreeHamiltonianT<float, E>::apply_in_double(const Kokkos::complex<float>*,               \
                                                                   Kokkos::complex<double>*) const;            \
  template void MatrixFreeHamiltonianT<float, E>::apply_in_double(const Kokkos::complex<double>*,              \
                                                                   Kokkos::complex<double>*) const;            \
  template MatrixFreeHamiltonianT<float, E> MatrixFreeHamiltonianT<float, E>::shifted_by(double) const;
VANTREL_INSTANTIATE_FLOAT(Kokkos::Serial)
VANTREL_INSTANTIATE_FLOAT(Kokkos::OpenMP)
#undef VANTREL_INSTANTIATE_FLOAT

#define VANTREL_INSTANTIATE(R, E)                                                                       \
  template double MatrixFreeHamiltonianT<R, E>::largest_move_energy() const;                            \
  template void MatrixFreeHamiltonianT<R, E>::apply(const VectorViewT<R>&, VectorViewT<R>&) const;       \
  template void MatrixFreeHamiltonianT<R, E>::apply(const std::complex<R>*, std::complex<R>*) const;
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel
