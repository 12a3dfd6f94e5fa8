// Value records of the finite-temperature Lanczos method (FTLM), written once
// over Real and exposed per precision namespace:
//   LevelMerge         a merge of what may be distinct levels, where it matters;
//   FTLMResult         thermodynamics at one inverse temperature β;
//   FTLMSweepResult    the same on a grid of β (per-point lists, observable
//                      tables indexed [observable][grid point]);
//   FTLMKrylovSample   one random sample's Ritz values E_k, first components
//                      s_k, Ritz vectors q_kj and projected observables;
//   ProjectedOperator  O in a sample's Lanczos basis, M[i·n + j] = ⟨v_i|O|v_j⟩;
//   FTLMSamplesHolder  the stored samples handed to Python;
//   FTLMWorkflow       how ftlm_sweep reaches its estimates.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// A split Δ that the extreme level merges while the samples show distinct
// levels there, at a β where that matters (|β|·Δ > 0.05;
// thermo/level_merge_evidence.hpp): the first such grid point, Δ in H's
// units and how many grid points merge one. The Python layer warns with it;
// points = 0 means none.
template <class Real>
struct LevelMergeT {
  Real beta = 0;
  Real split = 0;
  std::size_t points = 0;
};

template <class Real>
struct FTLMResultT {
  std::size_t dimension = 0;
  Real beta = 0;
  Real partition_function = 0;  // Z = Tr e^{−βH}, shift undone, dimension included
  Real free_energy = 0;         // F = −ln Z / β
  Real internal_energy = 0;     // U = ⟨H⟩
  Real specific_heat = 0;       // C = β²(⟨H²⟩ − U²)
  Real entropy = 0;             // S
  Real effective_samples = 0;   // Kish: (Σ Z_r)² / Σ Z_r²
  std::vector<std::complex<Real>> observable_expectations;
  std::vector<Real> observable_errors;
  LevelMergeT<Real> level_merge;
};

template <class Real>
struct FTLMSweepResultT {
  std::size_t dimension = 0;
  std::vector<Real> beta_grid;
  std::vector<Real> partition_functions;
  std::vector<Real> free_energies;
  std::vector<Real> internal_energies;
  std::vector<Real> specific_heats;
  std::vector<Real> entropies;
  std::vector<Real> effective_samples;
  std::vector<std::vector<std::complex<Real>>> observable_expectations;  // [observable][grid point]
  std::vector<std::vector<Real>> observable_errors;                      // [observable][grid point]
  LevelMergeT<Real> level_merge;
};

template <class Real>
struct ProjectedOperatorT {
  std::string label;
  std::vector<std::complex<Real>> matrix;  // n·n, row-major: [i·n + j] = ⟨v_i|O|v_j⟩
  bool flag = true;
};

template <class Real>
struct FTLMKrylovSampleT {
  std::size_t dimension = 0;
  Real weight = 1;
  int energy_exponent = 0;                      // k: the values below are energies of H_u − s, H_u = 2^−k·H
  double energy_shift = 0;                      // s, in H_u's unit (hamiltonian/offset_frame.hpp); 0 in double
  Real residual_norm = 0;                       // β_n: Ritz value k lies within |β_n·q_k[n−1]| of H's spectrum
  std::vector<Real> ritz_values;                // E_k ascending
  std::vector<Real> first_components;           // s_k = ritz_vectors[k][0]
  std::vector<std::vector<Real>> ritz_vectors;  // [k][j]: component j of Ritz vector k
  std::vector<ProjectedOperatorT<Real>> projected_operators;
};

template <class Real>
struct FTLMSamplesHolderT {
  std::vector<FTLMKrylovSampleT<Real>> samples;
  std::size_t size() const { return samples.size(); }
};

enum class FTLMWorkflow : std::int32_t { Streamed = 0, StoredSamples = 1 };

namespace fp32 {
using FTLMResult = FTLMResultT<float>;
using FTLMSweepResult = FTLMSweepResultT<float>;
using ProjectedOperator = ProjectedOperatorT<float>;
using FTLMKrylovSample = FTLMKrylovSampleT<float>;
using FTLMSamplesHolder = FTLMSamplesHolderT<float>;
using ::vantrel::FTLMWorkflow;
}  // namespace fp32

namespace fp64 {
using FTLMResult = FTLMResultT<double>;
using FTLMSweepResult = FTLMSweepResultT<double>;
using ProjectedOperator = ProjectedOperatorT<double>;
using FTLMKrylovSample = FTLMKrylovSampleT<double>;
using FTLMSamplesHolder = FTLMSamplesHolderT<double>;
using ::vantrel::FTLMWorkflow;
}  // namespace fp64

}  // namespace vantrel
