// Matrix-free Hamiltonian H = Σ_t c_t · Π_f O_f over a finite lattice basis.
//
// Construction splits H = D + Σ_k I_k:
//   D[i] = Σ_t ⟨s_i| term_t |s_i⟩, evaluated factor by factor with Site::apply;
//   I_k  = compiled off-diagonal patterns (Instruction) of every term.
// Application is a gather, one row per loop iteration:
//   y[i] = D[i]·x[i] + Σ_k c_k(o)·x[index(o)],  o = s_i XOR flip_k,
// over the records with (o AND mask_k) == value_k and o in the basis, where
// c_k(o) = coeff_k · (−1)^popcount(o AND sign_mask_k). Each row is written by one
// iteration in a fixed order, so every back-end and thread count gives
// bitwise the same y.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "hamiltonian/acting_terms.hpp"
#include "hamiltonian/generator_facts.hpp"
#include "hamiltonian/instruction.hpp"
#include "hamiltonian/kernel_records.hpp"
#include "base/precision.hpp"
#include "hamiltonian/state_lookup.hpp"
#include "model/basis.hpp"
#include "model/device.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"

namespace vantrel {

namespace detail {
// The Rayleigh quotient of a vector x and its residual, from one pass:
//   E = ⟨x|H x⟩/⟨x|x⟩,  ‖H x − E x‖/‖x‖ = √(‖H x‖²/⟨x|x⟩ − E²);
// both 0 for x = 0.
struct EnergyInDouble {
  double energy = 0;
  double residual = 0;
};

// ⟨x|x⟩, Re⟨x|z⟩ and ‖z‖² of z = (H − θ)x, from one pass.
struct ShiftedNorms {
  double xx = 0;
  double xz = 0;
  double zz = 0;
};

}  // namespace detail

template <class Real, class ExecSpace>
class MatrixFreeHamiltonianT {
 public:
  using real_type = Real;
  using execution_space = ExecSpace;
  using KComplex = Kokkos::complex<Real>;
  using VectorView = VectorViewT<Real>;

  // Coefficients are refused (std::invalid_argument, naming the term) when
  // not finite, or, for a term that acts on the basis (acting_terms.hpp),
  // outside the couplings the precision handles (energy_scale.hpp). Terms that
  // do not act are left out of everything else. The site's own errors (an
  // operator name it does not know, a term it cannot compile) come before
  // these refusals; hamiltonian/hamiltonian_checks.hpp gives the whole order.
  MatrixFreeHamiltonianT(std::shared_ptr<Basis> basis, std::shared_ptr<Site> site, const OpSum& ops,
                         Device device);

  std::size_t dimension() const;
  // D[i] = ⟨s_i|H|s_i⟩
  const VectorView& diagonal() const { return diagonal_; }
  const Device& device() const { return device_; }

  // y = H·x; x and y are distinct and hold at least dimension() elements.
  void apply(const VectorView& x, VectorView& y) const;
  // The same product on caller-owned arrays of dimension() elements, through
  // the staging vectors (not re-entrant).
  void apply(const std::complex<Real>* x, std::complex<Real>* y) const;
  std::vector<std::complex<Real>> diagonal_host() const;

  // H's scale σ: the largest max(|Re|, |Im|) among its diagonal elements and
  // the coefficients of its (merged) off-diagonal records, i.e. of what H
  // holds, not of the terms it was written with. Every solver reads its
  // tolerances relative to it (solvers/recurrence_scale.hpp). For H_u of
  // in_energy_unit() it is σ_u = 2^−k·σ.
  double energy_scale() const { return energy_scale_; }
  // H's move scale σ_m, which every solver reads its tolerances relative to
  // (solvers/recurrence_scale.hpp): the larger of the largest merged
  // off-diagonal coefficient and the largest change of the diagonal along
  // one of H's off-diagonal moves, max |D[i] − D[j]| (j reached from i by a
  // record); max|D| when H has no off-diagonal record. A diagonal element
  // sums a term per bond or site and grows with the lattice, one move changes
  // only the bonds it touches: σ_m = J for a Heisenberg ring at any length,
  // and a term that shifts every state of the basis alike (a field h·ΣSz on
  // a fixed-Sz sector) leaves it as it is. 2^−k·σ_m for H_u.
  double move_scale() const { return move_scale_; }
  // k of the unit the solvers work in (hamiltonian/energy_scale.hpp), taken
  // from σ: H = 2^k·H_u.
  int energy_exponent() const { return energy_exponent_; }
  // H_u = 2^−k·H as a Hamiltonian of its own (sharing every array with this
  // one): its apply, diagonal and dimension are those of H_u, its exponent 0,
  // its unit_exponent() k.
  // It shares the generator checks too, which are decided on H itself: every
  // solver asks require_generator of H before it forms H_u.
  MatrixFreeHamiltonianT in_energy_unit() const;
  // k when this is H_u = 2^−k·H of in_energy_unit(), else 0.
  int unit_exponent() const { return unit_exponent_; }

  int n_instructions() const { return n_instructions_; }
  const std::shared_ptr<Basis>& basis() const { return basis_; }
  const std::shared_ptr<Site>& site() const { return site_; }
  const OpSum& ops() const { return ops_; }
  // Whether term t of ops() acts on the basis (hamiltonian/acting_terms.hpp).
  bool term_acts(std::size_t t) const { return (*acting_)(t); }

  // Single precision in double arithmetic, for the energies of returned
  // vectors and the Hermiticity test (hermiticity_test.hpp): H applied with
  // its records in double (detail::RecordsInDouble, formed once with H) in
  // the same unit 2^k, the real part of each row's diagonal element summed
  // from the terms' diagonal records (detail::DiagonalRecords; the imaginary
  // parts are judged on their own), row by row, holding nothing
  // dimension-long of its own.
  //   energy_in_double: the energy ⟨x|H x⟩/⟨x|x⟩ of a float x and its
  //     residual, in one pass (x widened as it is read);
  //   shifted_norms_in_double: ⟨x|x⟩, Re⟨x|(H − θ)x⟩ and ‖(H − θ)x‖² of a
  //     float x, in one pass, each (H − θ)x element formed in double before
  //     it is used;
  //   apply_in_double: y = H·x into a double y, x float or double.
  detail::EnergyInDouble energy_in_double(const std::complex<Real>* x) const;
  detail::ShiftedNorms shifted_norms_in_double(const std::complex<Real>* x, double theta) const;
  template <class RealX>
  void apply_in_double(const Kokkos::complex<RealX>* x, Kokkos::complex<double>* y) const;

  // H − s·1 for an H in its energy unit (energy_exponent() = 0, as H_u of
  // in_energy_unit() is; std::logic_error otherwise), single precision: every
  // array is H's but the diagonal, which is D − s rounded once from D summed
  // in double (detail::DiagonalRecords), so a shift that cancels most of D
  // leaves float's bits to what remains: products with H − s round by
  // ε·‖(H − s)x‖, not by ε·‖H x‖. Its passes in double take D − s too; σ,
  // σ_m and the unit are H's (no move changes by the shift). It holds one
  // diagonal of its own, a float vector's worth.
  MatrixFreeHamiltonianT shifted_by(double s) const
    requires std::is_same_v<Real, float>;
  // s of H − s·1 (0 for H itself), in this object's own unit.
  double diagonal_shift() const { return std::ldexp(diagonal_shift_, energy_exponent_); }

  // Refuses (std::invalid_argument, the message led by `role`) an H that
  // cannot serve as the generator of a solver or of dynamics: one with a term
  // that changes a quantum number which the basis's sector fixes, or one that
  // is not Hermitian on its basis. Decided at the first call, at the cost of
  // two products H·x, and kept (hamiltonian/generator_facts.hpp).
  void require_generator(const char* role) const;
  // The first term that changes a quantum number fixed by the basis's sector,
  // as text; nothing when every term keeps them. Found from the compiled
  // records alone, once.
  std::optional<std::string> sector_leak() const;

 private:
  // Hands use(kernel, diagonal) the records in double of a single-precision
  // H as the kernel reads them, with this object's shift (hamiltonian_apply.cpp).
  template <class Use>
  void with_records_in_double(const Use& use) const;
  // max |D[i] − D[j]| over the off-diagonal moves (hamiltonian_apply.cpp)
  double largest_move_energy() const;

  // What one pass over the rows found (matrix_free_hamiltonian.cpp).
  struct DiagonalPass {
    double largest = 0;       // max(|Re|, |Im|) of the rows' sums, in double
    bool overflowed = false;  // a sum beyond the working precision's range
  };
  // The tables of H built from the validated terms: D and 2^−k·D, the
  // kernel's records, σ, k, σ_m and the state lookup.
  void build_tables();
  // These take the terms that act on the basis. `out` receives 2^−e·D.
  DiagonalPass diagonal_pass(const std::vector<OperatorTerm>& terms, int e, VectorView& out) const;
  void rescale_diagonal(const std::vector<OperatorTerm>& terms, bool overflowed);

  Device device_;
  std::size_t dim_ = 0;
  int n_instructions_ = 0;
  VectorView diagonal_;         // D
  VectorView kernel_diagonal_;  // 2^−k·D, read by apply (the same array as D when k = 0)
  int energy_exponent_ = 0;     // k; apply scales the kernel's 2^−k·H x by 2^k
  double energy_scale_ = 0;     // σ, in this object's own unit
  double move_scale_ = 0;       // σ_m, likewise
  int unit_exponent_ = 0;       // k of the H this one is H_u of (0 for H itself)
  double diagonal_shift_ = 0;   // s of H − s·1 in the kernel's unit 2^−k (0 for H itself)
  mutable VectorView scratch_x_;
  mutable VectorView scratch_y_;
  std::shared_ptr<Basis> basis_;
  std::shared_ptr<Site> site_;
  OpSum ops_;
  std::shared_ptr<const detail::ActingTerms> acting_ = std::make_shared<const detail::ActingTerms>();
  // Kernel-side forms, shared by copies.
  detail::KernelRecords<Real> records_;
  std::shared_ptr<const detail::StateIndex> lookup_;
  std::shared_ptr<detail::GeneratorFacts> generator_facts_ = std::make_shared<detail::GeneratorFacts>();
  // Only for single precision: its records in double, for the passes in double.
  std::shared_ptr<const detail::RecordsInDouble> records_in_double_;
};

namespace detail {
// The class's Python name, for messages: "MatrixFreeHamiltonian" + "Serial"
// or "CPU" (the OpenMP back-end) + "_FP32" or "_FP64".
// The Python tag of a back-end, "Serial" or "CPU" (the OpenMP back-end), and
// the suffix of a precision, "_FP32" or "_FP64".
template <class ExecSpace>
std::string backend_tag() {
  return std::is_same_v<ExecSpace, Kokkos::Serial> ? "Serial" : "CPU";
}
template <class Real>
std::string precision_suffix() {
  return std::is_same_v<Real, float> ? "_FP32" : "_FP64";
}
template <class Real, class ExecSpace>
std::string hamiltonian_class_name() {
  return "MatrixFreeHamiltonian" + backend_tag<ExecSpace>() + precision_suffix<Real>();
}
}  // namespace detail

// The out-of-line members are defined and instantiated for both precisions
// and both back-ends in matrix_free_hamiltonian.cpp and hamiltonian_apply.cpp.

namespace fp32 {
template <class ExecSpace>
using MatrixFreeHamiltonian = MatrixFreeHamiltonianT<float, ExecSpace>;
}
namespace fp64 {
template <class ExecSpace>
using MatrixFreeHamiltonian = MatrixFreeHamiltonianT<double, ExecSpace>;
}

}  // namespace vantrel
