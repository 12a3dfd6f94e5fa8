// Application y = H·x of the matrix-free Hamiltonian (see the header for the
// row formula). The kernel is instantiated once per lookup form so that the
// per-instruction basis lookup is a direct, non-virtual call, and once per
// instruction set of the mask tests (record_match.hpp), chosen at run time.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "hamiltonian/record_match.hpp"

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
  int padded;
  const Kokkos::complex<Real>* x;
  Kokkos::complex<Real>* y;
};
}  // namespace

namespace plain {
namespace {
inline std::uint64_t match_records(std::uint64_t s, const std::uint64_t* m, const std::uint64_t* w, int n) {
  return match_records_plain(s, m, w, n);
}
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
#include "hamiltonian/row_kernel.inc"
#pragma GCC pop_options
}  // namespace
}  // namespace avx512
#endif

namespace {
template <class Real, class Lookup>
using RowRange = void (*)(const RowKernel<Real, Lookup>&, Index, Index);

// The row-range body for this processor's instruction set and for records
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

// Rows are independent, so any schedule gives the same y: the range is
// handed out in chunks dynamically, each chunk running its rows in order.
template <class Real, class ExecSpace, class Lookup>
void apply_rows(const RowKernel<Real, Lookup>& kernel, bool signs, std::size_t dim) {
  const RowRange<Real, Lookup> rows = row_range_for<Real, Lookup>(signs);
  if (dim * static_cast<std::size_t>(std::max(kernel.padded, 1)) < kMinParallelTests) {
    rows(kernel, 0, dim);
    return;
  }
  const Index chunk = apply_chunk(dim);
  const Index n_chunks = (dim + chunk - 1) / chunk;
  Kokkos::parallel_for(
      "vantrel::H_apply",
      Kokkos::RangePolicy<ExecSpace, Kokkos::Schedule<Kokkos::Dynamic>, Kokkos::IndexType<Index>>(0, n_chunks)
          .set_chunk_size(1),
      [=](Index c) { rows(kernel, c * chunk, std::min<Index>(dim, (c + 1) * chunk)); });
}
}  // namespace
}  // namespace detail

template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::apply(const VectorView& x, VectorView& y) const {
  if (dim_ == 0) return;
  // Rows below dim are overwritten completely; only the tail is cleared.
  for (std::size_t i = dim_; i < y.extent(0); ++i) y(i) = KComplex(0);
  lookup_->visit([&](auto lookup) {
    const detail::RowKernel<Real, decltype(lookup)> kernel{
        lookup,           diagonal_.data(),      records_.mask.data(), records_.want.data(), records_.flip.data(),
        records_.sign_mask.data(), records_.coeff.data(), records_.padded, x.data(),            y.data()};
    detail::apply_rows<Real, ExecSpace>(kernel, records_.signed_records, dim_);
  });
}

template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::apply(const std::complex<Real>* x, std::complex<Real>* y) const {
  if (dim_ == 0) return;
  // Both staging vectors are checked and replaced together, so a failed
  // allocation can never leave one of them shorter than the dimension.
  if (scratch_x_.extent(0) != dim_ || scratch_y_.extent(0) != dim_) {
    VectorView sx("scratch_x", dim_);
    VectorView sy("scratch_y", dim_);
    scratch_x_ = sx;
    scratch_y_ = sy;
  }
  Kokkos::deep_copy(ExecSpace(), scratch_x_, host_view(x, dim_));
  apply(scratch_x_, scratch_y_);
  Kokkos::deep_copy(ExecSpace(), host_view(y, dim_), scratch_y_);
}

#define VANTREL_INSTANTIATE(R, E)                                                                       \
  template void MatrixFreeHamiltonianT<R, E>::apply(const VectorViewT<R>&, VectorViewT<R>&) const;       \
  template void MatrixFreeHamiltonianT<R, E>::apply(const std::complex<R>*, std::complex<R>*) const;
VANTREL_FOR_EACH_PRECISION_AND_SPACE(VANTREL_INSTANTIATE)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel
