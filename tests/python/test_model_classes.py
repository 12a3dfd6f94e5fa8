"""Python classes of the model layer: construction, errors, list properties."""
import gc

import pytest


def raises(vt, build, error, message):
    with pytest.raises(error) as info:
        build(vt)
    if message is not None:
        assert str(info.value) == message


ERRORS = [
    (lambda vt: vt.SpinHalfBasis(64), RuntimeError, "SpinHalfBasis: N must satisfy 1 <= N <= 63"),
    (lambda vt: vt.FermionBasis(0), RuntimeError, "FermionBasis: N must satisfy 1 <= N <= 63"),
    (lambda vt: vt.HubbardBasis(32), RuntimeError, "HubbardBasis: N must satisfy 1 <= N <= 31"),
    (lambda vt: vt.TJBasis(0), RuntimeError, "TJBasis: N must satisfy 1 <= N <= 31"),
    (lambda vt: vt.SpinSBasis(0), RuntimeError, "SpinSBasis: N must be > 0."),
    (lambda vt: vt.SpinSSite(0.0), RuntimeError,
     "SpinSSite: Spin S must be positive (e.g., 0.5, 1.0, 1.5, 2.0, 2.5)."),
    (lambda vt: vt.SpinHalfBasis(4).state(16), IndexError, "SpinHalfBasis::state: index out of range"),
    (lambda vt: vt.FermionBasis(3).state(8), IndexError, None),
    (lambda vt: vt.SpinHalfBasis(4).index(99), RuntimeError, "State not present in basis"),
    (lambda vt: vt.HubbardBasis(2).index(1 << 40), RuntimeError, "State not present in basis"),
    (lambda vt: vt.Device("gpu:x"), ValueError, "stoi"),
    (lambda vt: vt.Device("cpu:"), ValueError, "stoi"),
    (lambda vt: vt.Device("gpu:99999999999"), IndexError, "stoi"),
    (lambda vt: vt.FermionBasis(60), ValueError, "vector::reserve"),
    (lambda vt: vt.HubbardBasis(31), ValueError, "vector::reserve"),
    (lambda vt: vt.FermionBasis(50), MemoryError, None),
    (lambda vt: vt.TJBasis(31), ValueError, "vector::reserve"),
    (lambda vt: vt.TJBasis(30), MemoryError,
     "TJBasis(N=30, nup=[], ndn=[]): 205891132094649 states need 1647129056757192 bytes, more than memory allows"),
    (lambda vt: vt.Site(), TypeError, "_vantrel_cpp.Site: no constructor defined!"),
    (lambda vt: vt.Basis(), TypeError, "_vantrel_cpp.Basis: no constructor defined!"),
    (lambda vt: vt.SpinHalfBasis(4).state(-1), TypeError, None),
    (lambda vt: vt.SpinHalfBasis(2**31), TypeError, None),
    (lambda vt: vt.SpinHalfBasis(4.0), TypeError, None),
    (lambda vt: vt.SpinHalfBasis(4, None), TypeError, None),
    (lambda vt: vt.Sector(sz=[0.0]), TypeError, None),
    (lambda vt: vt.Device(None), TypeError, None),
    (lambda vt: vt.Device(1.5), TypeError, None),
    (lambda vt: vt.OperatorFactor("Sz", 0.5), TypeError, None),
    (lambda vt: vt.OpSumExpr(), TypeError, None),
    (lambda vt: vt.models.Heisenberg1D(4, pbc=1), TypeError, None),
    (lambda vt: len(vt.OpSum()), TypeError, None),
]


@pytest.mark.parametrize("build, error, message", ERRORS)
def test_model_errors(vt, build, error, message):
    raises(vt, build, error, message)


def sz_sector(vt, values):
    s = vt.Sector()
    s.sz = values
    return s


SPIN_VALUE = "SpinSBasis: spin S must be a positive multiple of 1/2 (e.g., 0.5, 1.0, 1.5, 2.0), not "
MEANINGLESS = [
    # sector values that are not finite numbers (sz=[nan] gave an empty basis)
    (lambda vt: vt.SpinHalfBasis(4, sz_sector(vt, [float("nan")])),
     "SpinHalfBasis: sector value sz = nan is not a finite number."),
    (lambda vt: vt.SpinHalfBasis(4, sz_sector(vt, [0.0, float("inf")])),
     "SpinHalfBasis: sector value sz = inf is not a finite number."),
    (lambda vt: vt.SpinSBasis(3, 1.0, sz_sector(vt, [-float("inf")])),
     "SpinSBasis: sector value sz = -inf is not a finite number."),
    # spins that are not a positive multiple of 1/2 (S = 0.3 was taken as 1/2, S = 0 gave one state)
    (lambda vt: vt.SpinSBasis(3, 0.3), SPIN_VALUE + "0.3."),
    (lambda vt: vt.SpinSBasis(3, 0.0), SPIN_VALUE + "0."),
    (lambda vt: vt.SpinSBasis(3, -1.0), SPIN_VALUE + "-1."),
    (lambda vt: vt.SpinSBasis(3, 1.25, sz_sector(vt, [0.0])), SPIN_VALUE + "1.25."),
    (lambda vt: vt.SpinSBasis(3, float("nan")), SPIN_VALUE + "nan."),
    (lambda vt: vt.SpinSBasis(3, float("inf")), SPIN_VALUE + "inf."),
    # chains longer than any basis (10^8 sites filled 19 GB before the kernel stopped the process)
    (lambda vt: vt.models.Heisenberg1D(64),
     "Heisenberg1D: L = 64 sites is more than any basis holds (at most 63)."),
    (lambda vt: vt.models.Heisenberg1D(10 ** 8, pbc=True),
     "Heisenberg1D: L = 100000000 sites is more than any basis holds (at most 63)."),
    (lambda vt: vt.models.TransverseFieldIsing1D(2 ** 31 - 1),
     "TransverseFieldIsing1D: L = 2147483647 sites is more than any basis holds (at most 63)."),
]


@pytest.mark.parametrize("build, message", MEANINGLESS)
def test_inputs_that_describe_nothing_are_refused(vt, build, message):
    raises(vt, build, ValueError, message)


def test_the_limits_of_the_refusals_are_still_built(vt):
    assert vt.models.Heisenberg1D(63, pbc=True).size() == 3 * 63
    assert vt.models.TransverseFieldIsing1D(63).size() == 62 + 63
    assert [vt.models.Heisenberg1D(L).size() for L in (0, -5)] == [0, 0]  # the empty sum
    assert [vt.SpinSBasis(2, S).size() for S in (0.5, 1.0, 1.5, 2.0)] == [4, 9, 16, 25]
    assert vt.SpinSBasis(4, 1.5, sz_sector(vt, [0.0])).size() == 44  # digit sum 6 of four base-4 digits
    assert vt.SpinHalfBasis(4, sz_sector(vt, [1e300, 0.0])).size() == 6  # finite but unreachable: selects nothing


def test_no_constructor_message_names_the_class(vt):
    with pytest.raises(TypeError, match=r"Site: no constructor defined!$"):
        vt.Site()


def test_sector_lists_are_snapshots(vt):
    s = vt.Sector()
    assert s.unconstrained() and (s.sz, s.nup, s.ndn, s.n, s.nb) == ([], [], [], [], [])
    s.sz.append(0.0)
    assert s.sz == []
    s.sz = (0.0,)
    s.nup = [1, 2]
    assert (s.sz, s.nup, s.unconstrained()) == ([0.0], [1, 2], False)
    for bad in ([1.5], [2**31], "12", [None]):
        with pytest.raises(TypeError):
            s.nup = bad
        assert s.nup == [1, 2]


def test_bases(vt):
    b = vt.SpinHalfBasis(4)
    assert (b.size(), b.nsites(), b.state(5), b.index(5), b.contains(15), b.contains(16)) == (16, 4, 5, 5, True, False)
    half = vt.Sector()
    half.sz = [0.0]
    b = vt.SpinHalfBasis(4, half)
    assert [b.state(i) for i in range(b.size())] == [3, 5, 6, 9, 10, 12]
    assert isinstance(b, vt.Basis) and not b.contains(1)
    s = vt.SpinSBasis(3, S=1)
    assert (s.size(), s.spin, s.dimension_per_site, s.nsites()) == (27, 1.0, 3, 3)
    filled = vt.Sector()
    filled.nup, filled.ndn = [1], [1]
    assert vt.HubbardBasis(2, sector=filled).size() == 4 and vt.TJBasis(2, filled).size() == 2


def sector(vt, **fields):
    s = vt.Sector()
    for name, values in fields.items():
        setattr(s, name, values)
    return s


def bits(*positions):
    return sum(1 << p for p in positions)


# Few states on many sites: the lists from their definition, merged in ascending order.
SMALL_SECTORS = [
    ("SpinHalfBasis", 33, dict(sz=[-15.5]), [bits(i) for i in range(33)]),
    ("SpinHalfBasis", 63, dict(sz=[-30.5, 31.5]), [bits(i) for i in range(63)] + [2**63 - 1]),
    ("FermionBasis", 40, dict(n=[2, 1]),
     sorted([bits(i) for i in range(40)] + [bits(i, j) for j in range(40) for i in range(j)])),
    ("HubbardBasis", 17, dict(nup=[1], ndn=[1]), sorted(bits(2 * i, 2 * j + 1) for i in range(17) for j in range(17))),
    ("TJBasis", 31, dict(nup=[1], ndn=[1]),
     sorted(bits(2 * i, 2 * j + 1) for i in range(31) for j in range(31) if i != j)),
]


@pytest.mark.parametrize("cls, N, fields, expected", SMALL_SECTORS, ids=lambda v: str(v)[:20])
def test_small_sectors_at_many_sites(vt, cls, N, fields, expected):
    b = getattr(vt, cls)(N, sector(vt, **fields))
    assert [b.state(i) for i in range(b.size())] == expected
    assert all(b.index(w) == i for i, w in enumerate(expected))


def test_default_sector_stays_empty(vt):
    first, second = vt.FermionBasis(3), vt.FermionBasis(3)
    assert first.size() == second.size() == 8
    assert vt.SpinSBasis(2).size() == vt.SpinSBasis(2).size() == 4


def test_sites(vt):
    s = vt.SpinSSite(1)  # an int converts to S = 1.0
    assert (s.spin, s.dimension_per_site) == (1.0, 3)
    assert (vt.SpinSSite().spin, vt.SpinSSite(S=1.5).dimension_per_site) == (0.5, 4)
    for name in ("SpinHalfSite", "FermionSite", "HubbardSite", "TJSite"):
        assert isinstance(getattr(vt, name)(), vt.Site)
    with pytest.raises(AttributeError):
        s.spin = 2.0


@pytest.mark.parametrize("args, device_id", [
    ((), 0), (("cpu",), 0), (("",), 0), (("cpu:1",), 1), (("x:7",), 7), (("7",), 0), ((" cpu",), 0),
    ((":  -3abc",), -3), ((5,), 5), ((-2,), -2),
])
def test_device(vt, args, device_id):
    d = vt.Device(*args)
    assert d.id == device_id
    with pytest.raises(AttributeError):
        d.id = 1


def test_device_statics(vt):
    assert (vt.Device.is_gpu_build(), vt.Device.backend_name(), vt.Device.gpu_count()) == (False, "openmp", 0)
    assert vt.Device(device_string="cpu:4").id == 4 and vt.Device(device_id=4).id == 4


def test_model_builders(vt):
    h = vt.models.Heisenberg1D(4)
    assert isinstance(h, vt.OpSum) and h.size() == 9
    assert vt.models.Heisenberg1D(4, pbc=True).size() == 12
    t = vt.models.TransverseFieldIsing1D(L=3, J=2.0, h=0.5, pbc=False)
    assert [(x.coeff, [(f.op, f.site) for f in x.factors]) for x in t.terms()] == [
        (-2, [("Sz", 0), ("Sz", 1)]), (-2, [("Sz", 1), ("Sz", 2)]),
        (-0.5, [("Sx", 0)]), (-0.5, [("Sx", 1)]), (-0.5, [("Sx", 2)])]


def test_operator_records(vt):
    f = vt.OperatorFactor("Sz", 2)
    f.op, f.site = "Sp", 3
    assert (f.op, f.site) == ("Sp", 3)
    t = vt.OperatorTerm()
    assert (t.coeff, t.factors) == (0j, [])
    t.coeff = 2  # converting pass: int → complex
    assert t.coeff == 2 + 0j
    op = vt.LocalOp(name="Sx", site=1)
    assert (op.name, op.site) == ("Sx", 1)


def test_opsum_terms_are_copies(vt):
    s = vt.OpSum()
    s += (1.0, "Sz", 0)
    copy = s.terms()[0]
    copy.coeff = 5
    copy.factors[0].site = 9
    assert (s.terms()[0].coeff, s.terms()[0].factors[0].site) == (1, 0)
    s.clear()
    assert s.size() == 0 and copy.coeff == 5


class TestElementViews:
    """Items of `factors` / `terms` are views of the owner's elements."""

    def term(self, vt, *factors):
        t = vt.OperatorTerm()
        t.factors = [vt.OperatorFactor(op, site) for op, site in factors]
        return t

    def test_items_write_through(self, vt):
        t = self.term(vt, ("Sz", 0))
        t.factors[0].site = 3
        assert t.factors[0].site == 3
        t.factors.append(vt.OperatorFactor("Sp", 1))
        assert len(t.factors) == 1
        e = vt.OpSumExpr(t)
        e.terms[0].factors[0].op = "Sm"
        e.terms[0].coeff = 2j
        assert (e.terms[0].coeff, e.terms[0].factors[0].op, t.factors[0].op) == (2j, "Sm", "Sz")

    def test_setter_copies_and_keeps_failed_assignment_out(self, vt):
        f = vt.OperatorFactor("Sz", 1)
        t = self.term(vt)
        t.factors = [f]
        f.site = 5
        assert t.factors[0].site == 1
        with pytest.raises(TypeError):
            t.factors = [vt.OperatorFactor("Sp", 2), "Sz"]
        assert [(x.op, x.site) for x in t.factors] == [("Sz", 1)]

    def test_item_keeps_owner_alive(self, vt):
        item = self.term(vt, ("Sz", 4)).factors[0]
        gc.collect()
        [vt.OperatorTerm() for _ in range(100)]
        assert (item.op, item.site) == ("Sz", 4)
        term = vt.OpSumExpr(self.term(vt, ("Sp", 1))).terms[0]
        gc.collect()
        assert term.factors[0].op == "Sp"

    def test_stale_items_survive_many_replacements(self, vt):
        t = self.term(vt, ("Sz", 0), ("Sp", 1))
        stale = t.factors
        for i in range(300):
            t.factors = [vt.OperatorFactor("X" * 64 + str(i), i) for _ in range(3)]
            gc.collect()
        assert [(f.op, f.site) for f in stale] == [("Sz", 0), ("Sp", 1)]
        stale[0].op, stale[1].site = "Sm" * 40, 7  # writes go to the retired elements
        assert (stale[0].op, stale[1].site) == ("Sm" * 40, 7)
        assert [(f.op, f.site) for f in t.factors] == [("X" * 64 + "299", 299)] * 3
        live = t.factors[1]
        live.site = -1
        assert t.factors[1].site == -1

    def test_stale_items_of_an_expression(self, vt):
        e = vt.OpSumExpr(self.term(vt, ("Sz", 0)))
        stale_term = e.terms[0]
        stale_factor = stale_term.factors[0]
        del e
        gc.collect()
        owner = stale_term  # the expression lives on through its items
        for i in range(100):
            owner.factors = [vt.OperatorFactor("Y" * 50, i)]
            gc.collect()
        assert (stale_factor.op, stale_factor.site) == ("Sz", 0)
        assert owner.factors[0].site == 99

        e = vt.OpSumExpr(self.term(vt, ("Sp", 2)))
        stale_term = e.terms[0]
        stale_factor = stale_term.factors[0]
        for i in range(100):
            e.terms = [self.term(vt, ("Z" * 50, i))] * 2
            gc.collect()
        assert (stale_term.factors[0].op, stale_factor.site) == ("Sp", 2)
        stale_term.factors = [vt.OperatorFactor("Sm", 8)]
        assert stale_term.factors[0].site == 8 and stale_factor.op == "Sp"
        assert [x.factors[0].site for x in e.terms] == [99, 99]
        del e, stale_term
        gc.collect()
        assert (stale_factor.op, stale_factor.site) == ("Sp", 2)
