// Python class of one matrix-free Hamiltonian (one precision, one back-end):
//   __init__(basis, site, ops, device=Device())  shares basis and site, copies ops
//   apply(x, /)   → H·x as a new array (x: 1-D, C-contiguous, read only)
//   dimension()   → number of basis states
//   diagonal()    → the diagonal D[i] = ⟨s_i|H|s_i⟩ as a new array
// Basis and site arrive as shared pointers whose control block holds a
// reference to the Python object, so the Hamiltonian (and every copy of it)
// keeps them alive; returned arrays own their storage and outlive it all.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/shared_ptr.h>

#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hamiltonian/matrix_free_hamiltonian.hpp"
#include "model/basis.hpp"
#include "model/device.hpp"
#include "model/operators.hpp"
#include "model/site.hpp"
#include "python/numpy_arrays.hpp"

namespace vantrel::bindings {

template <class Real, class ExecSpace>
void bind_hamiltonian_class(nb::module_& m, const std::string& name) {
  using namespace nb::literals;
  using Hamiltonian = MatrixFreeHamiltonianT<Real, ExecSpace>;
  using Amplitude = std::complex<Real>;

  nb::class_<Hamiltonian>(m, name.c_str())
      .def(
          "__init__",
          [](Hamiltonian* self, std::shared_ptr<Basis> basis, std::shared_ptr<Site> site, const OpSum& ops,
             const Device& device) {
            new (self) Hamiltonian(std::move(basis), std::move(site), ops, Device(device.id));
          },
          "basis"_a, "site"_a, "ops"_a, "device"_a = Device())  // one default Device per class
      .def("apply",
           [](const Hamiltonian& H, ConstVectorArg<Amplitude> x) {
             // y = H·x into a fresh vector whose buffer becomes the result array
             if (x.shape(0) != H.dimension())
               throw std::invalid_argument("Input array size does not match Hamiltonian dimension");
             std::vector<Amplitude> y(H.dimension());
             H.apply(x.data(), y.data());
             return vector_to_numpy(std::move(y));
           })
      .def("dimension", &Hamiltonian::dimension)
      .def("diagonal", [](const Hamiltonian& H) { return vector_to_numpy(H.diagonal_host()); });
}

}  // namespace vantrel::bindings
