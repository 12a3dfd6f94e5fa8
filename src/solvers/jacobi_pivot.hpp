// The pivot of the classical Jacobi method (hermitian_jacobi.hpp): the
// first entry of largest modulus in the upper triangle, in row-major order,
// by a full scan and by row maxima kept up to date between rotations.
#pragma once

#include "solvers/jacobi_screen.hpp"

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace vantrel::detail {

template <class Real>
using HermitianMatrix = std::vector<std::vector<std::complex<Real>>>;

// Pivot: the first (p, q), p < q in row-major order, of strictly largest
// |A[p][q]|; the running maximum starts at 0, so a NaN modulus is never chosen.
template <class Real>
struct JacobiPivotT {
  int p = 0;
  int q = 1;
  Real modulus = Real(0);
};

template <class Real>
JacobiPivotT<Real> largest_off_diagonal(const HermitianMatrix<Real>& A) {
  const int m = static_cast<int>(A.size());
  JacobiPivotT<Real> pivot;
  for (int i = 0; i + 1 < m; ++i) {
    for (int j = i + 1; j < m; ++j) {
      const Real modulus = std::abs(A[i][j]);
      if (modulus > pivot.modulus) pivot = {i, j, modulus};
    }
  }
  return pivot;
}

// The same pivot without scanning the whole triangle at every rotation: the
// first largest modulus of each row's upper part is kept and refreshed after
// a rotation on (p, q), which changes rows p and q completely and, in every
// other row r, only the entries of columns p and q that lie right of r. A row
// is scanned again only when its largest entry was one of those; otherwise
// the two new entries compete with it (the earlier column winning a tie, as a
// scan would decide). The first row of strictly largest row maximum then holds
// the first largest entry of the triangle in row-major order: the pivot of
// largest_off_diagonal, with the same moduli. That row is kept by a
// tournament over the rows (a tie goes to the earlier row), so a rotation
// replays only the matches of the rows it changed. Entries are screened by
// their squares before their moduli are taken (jacobi_screen.hpp).
// The upper parts of the rows are read from the m×m row-major array A
// (A[r·m + c], c > r); a rotation hands over its new rows p and q whole.
template <class Real>
class JacobiPivotIndex {
 public:
  JacobiPivotIndex(const std::complex<Real>* A, int m)
      : A_(A), m_(m), max_(m, Real(0)), bound_(m, 0.0), arg_(m, 0), rows_(m), works_(m), squares_(m) {
    leaves_ = 1;
    while (leaves_ < m_) leaves_ *= 2;
    value_.assign(leaves_, Real(-1));
    winner_.assign(2 * std::size_t(leaves_), 0);
    for (int i = 0; i < leaves_; ++i) winner_[leaves_ + i] = i;
    for (int r = 0; r + 1 < m_; ++r) scan(r);
    for (int node = leaves_ - 1; node > 0; --node) play(node);
  }

  // The first row of strictly largest row maximum (none while all are 0).
  JacobiPivotT<Real> largest() const {
    const int r = winner_[1];
    if (r + 1 >= m_ || !(max_[r] > Real(0))) return JacobiPivotT<Real>();
    return {r, arg_[r], max_[r]};
  }

  // Rows r > q keep their upper parts; rows p, q are scanned again, and every
  // other row r < q is checked again when its largest entry changed, else its
  // new entries A[r][p] (r < p) and A[r][q] compete with that; they are read
  // from their mirrors, the entries r of rows p and q.
  void rotated(int p, int q, const std::complex<Real>* row_p, const std::complex<Real>* row_q) {
    p_ = p;
    row_p_ = row_p;
    row_q_ = row_q;
    const int n = loops_.rows_to_update(row_p, row_q, bound_.data(), arg_.data(), p, q, rows_.data(),
                                        works_.data());
    for (int i = 0; i < n; ++i) {
      const int r = rows_[i];
      if (works_[i] & jacobi::kRescan) {
        recheck(r, p, q);
        continue;
      }
      if (works_[i] & jacobi::kCompeteP) compete(r, p);
      if (works_[i] & jacobi::kCompeteQ) compete(r, q);
    }
    scan(p);
    if (q + 1 < m_) scan(q);
  }

 private:
  const std::complex<Real>* row(int r) const { return A_ + std::size_t(r) * m_; }
  // entry r of the new row col (p or q) of the last rotation
  const std::complex<Real>& new_entry(int col, int r) const { return col == p_ ? row_p_[r] : row_q_[r]; }

  // A[r][col] (its mirror's modulus) against row r's maximum, the earlier
  // column winning a tie.
  void compete(int r, int col) {
    const Real modulus = std::abs(new_entry(col, r));
    if (modulus > max_[r] || (modulus == max_[r] && col < arg_[r])) set_max(r, modulus, col);
  }

  // Row r whose first largest entry lay in column p or q. If that entry has
  // not shrunk it is still the first largest of the unchanged ones (the
  // entries before it were smaller, those after it no larger), and only the
  // other new entry can beat it; else the row is scanned again.
  void recheck(int r, int p, int q) {
    const int col = arg_[r];
    const Real modulus = std::abs(new_entry(col, r));
    if (!(modulus >= max_[r])) {
      scan(r);
      return;
    }
    set_max(r, modulus, col);
    const int other = col == p ? q : p;
    if (other > r) compete(r, other);
  }

  void scan(int r) {
    Real best;
    int arg;
    loops_.scan(row(r), r + 1, m_, best, arg, squares_.data());
    set_max(r, best, arg);
  }

  void set_max(int r, Real modulus, int col) {
    max_[r] = modulus;
    bound_[r] = jacobi::screen_bound(modulus);
    arg_[r] = col;
    if (r + 1 < m_) value_[r] = modulus;
    // Replay r's matches upwards; once a node's winner is another row than r
    // and the match did not change it, nothing above it changes.
    for (int node = (leaves_ + r) / 2; node > 0; node /= 2) {
      const int before = winner_[node];
      play(node);
      if (winner_[node] == before && before != r) break;
    }
  }

  // The winner of a node: the larger row maximum, the earlier row on a tie
  // (the last row and the padding hold −1 and never win).
  void play(int node) {
    const int a = winner_[2 * node], b = winner_[2 * node + 1];
    winner_[node] = value_[a] >= value_[b] ? a : b;
  }

  const jacobi::ScreenLoops<Real> loops_ = jacobi::screen_loops_for_this_processor<Real>();
  const std::complex<Real>* A_;
  int m_;
  int p_ = 0;  // the last rotation's p and its new rows p, q (full)
  const std::complex<Real>* row_p_ = nullptr;
  const std::complex<Real>* row_q_ = nullptr;
  std::vector<Real> max_;      // largest |A[r][q]|, q > r (0 when none is above 0)
  std::vector<double> bound_;  // its screen bound
  std::vector<int> arg_;       // its first column
  std::vector<int> rows_, works_;  // rows a rotation changes, and how
  std::vector<double> squares_;    // a scan's spare
  int leaves_ = 1;
  std::vector<Real> value_;  // row maxima as tournament values, −1 where no row competes
  std::vector<int> winner_;  // tournament: node i's winning row, leaves at leaves_ + r
};

}  // namespace vantrel::detail
