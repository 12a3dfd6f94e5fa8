// Application y = H·x of the matrix-free Hamiltonian (see the header for the
// row formula). The kernel is instantiated once per lookup form so that the
// per-instruction basis lookup is a direct, non-virtual call.
#include <bit>

#include "hamiltonian/matrix_free_hamiltonian.hpp"

namespace vantrel {

namespace {
template <class Real, class ExecSpace, class Lookup>
void apply_rows(const Lookup lookup, std::size_t dim, const Kokkos::complex<Real>* diag,
                const detail::KernelInstruction<Real>* ins, int n_ins, const Kokkos::complex<Real>* x,
                Kokkos::complex<Real>* y) {
  using KComplex = Kokkos::complex<Real>;
  Kokkos::parallel_for(
      "vantrel::H_apply", Kokkos::RangePolicy<ExecSpace, Kokkos::IndexType<Index>>(0, dim), [=](Index i) {
        const std::uint64_t s = lookup.state(i);
        KComplex acc = diag[i] * x[i];  // D[i]·x[i]
        for (int k = 0; k < n_ins; ++k) {
          const detail::KernelInstruction<Real>& r = ins[k];
          const std::uint64_t o = s ^ r.flip;  // column word
          if ((o & r.mask) != r.value) continue;
          const std::uint64_t j = lookup.find(o);
          if (j == detail::kNotInBasis) continue;
          // c = coeff · (−1)^popcount(o AND sign_mask)
          const KComplex c = (std::popcount(o & r.sign_mask) & 1) ? -r.coeff : r.coeff;
          acc += c * x[j];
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
  using Unmanaged = UnmanagedVectorT<Real>;
  Kokkos::deep_copy(ExecSpace(), scratch_x_, Unmanaged(reinterpret_cast<KComplex*>(const_cast<std::complex<Real>*>(x)), dim_));
  apply(scratch_x_, scratch_y_);
  Kokkos::deep_copy(ExecSpace(), Unmanaged(reinterpret_cast<KComplex*>(y), dim_), scratch_y_);
}

#define VANTREL_INSTANTIATE(R, E)                                                                       \
  template void MatrixFreeHamiltonianT<R, E>::apply(const VectorViewT<R>&, VectorViewT<R>&) const;       \
  template void MatrixFreeHamiltonianT<R, E>::apply(const std::complex<R>*, std::complex<R>*) const;
VANTREL_INSTANTIATE(float, Kokkos::Serial)
VANTREL_INSTANTIATE(float, Kokkos::OpenMP)
VANTREL_INSTANTIATE(double, Kokkos::Serial)
VANTREL_INSTANTIATE(double, Kokkos::OpenMP)
#undef VANTREL_INSTANTIATE

}  // namespace vantrel
