// Application y = H·x of the matrix-free Hamiltonian (see the header for the
// row formula). The kernel is instantiated once per lookup form so that the
// per-instruction basis lookup is a direct, non-virtual call.
#include <bit>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel {

namespace {
// Records are scanned in blocks: a branch-free pass collects, in array order,
// the records whose mask test passes for this row (about a quarter for
// typical spin models, so testing with branches would mispredict often), then
// only those are looked up and accumulated, in the same order.
constexpr int kBlock = 64;

template <class Real, class ExecSpace, class Lookup>
void apply_rows(const Lookup lookup, std::size_t dim, const Kokkos::complex<Real>* diag,
                const detail::KernelInstruction<Real>* ins, int n_ins, const Kokkos::complex<Real>* x,
                Kokkos::complex<Real>* y) {
  using KComplex = Kokkos::complex<Real>;
  Kokkos::parallel_for(
      "vantrel::H_apply", Kokkos::RangePolicy<ExecSpace, Kokkos::IndexType<Index>>(0, dim), [=](Index i) {
        const std::uint64_t s = lookup.state(i);
        KComplex acc = diag[i] * x[i];  // D[i]·x[i]
        for (int start = 0; start < n_ins; start += kBlock) {
          const int end = n_ins - start < kBlock ? n_ins : start + kBlock;
          int matched[kBlock];
          int n_matched = 0;
          for (int k = start; k < end; ++k) {  // (o AND mask) == value with o = s XOR flip
            matched[n_matched] = k;
            n_matched += (((s ^ ins[k].flip) & ins[k].mask) == ins[k].value);
          }
          for (int m = 0; m < n_matched; ++m) {
            const detail::KernelInstruction<Real>& r = ins[matched[m]];
            const std::uint64_t o = s ^ r.flip;  // column word
            const std::uint64_t j = lookup.find(o);
            if (j == detail::kNotInBasis) continue;
            // c = coeff · (−1)^popcount(o AND sign_mask)
            const KComplex c = (std::popcount(o & r.sign_mask) & 1) ? -r.coeff : r.coeff;
            acc += c * x[j];
          }
        }
        y[i] = acc;
      });
}
}  // namespace

template <class Real, class ExecSpace>
void MatrixFreeHamiltonianT<Real, ExecSpace>::apply(const VectorView& x, VectorView& y) const {
  if (dim_ == 0) return;
  // Rows below dim are overwritten completely; only the tail is cleared.
  for (std::size_t i = dim_; i < y.extent(0); ++i) y(i) = KComplex(0);
  const KComplex* diag = diagonal_.data();
  const detail::KernelInstruction<Real>* ins = kernel_instructions_.data();
  const int n_ins = n_instructions_;
  const KComplex* xp = x.data();
  KComplex* yp = y.data();
  lookup_->visit([&](auto lookup) { apply_rows<Real, ExecSpace>(lookup, dim_, diag, ins, n_ins, xp, yp); });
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
