"""Multiplicities and p = 2 from Python: find_roots(multiplicities=True),
find_roots_result and roots against a naive count in Python's integers
(repeated synthetic division by x - r)."""
import random

import numpy as np

import pytest

import graeffe

P = 87 * 2**56 + 1
NON_FFT = 10**9 + 7


def multiply(a, b, p):
    out = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        if x:
            for j, y in enumerate(b):
                out[i + j] = (out[i + j] + x * y) % p
    return out


def build(p, powers, zeros=0, other=()):
    """x^zeros * prod (x - r)^m * prod other, constant term first."""
    c = [1]
    for r, m in powers:
        for _ in range(m):
            c = [(a - r * b) % p for a, b in zip([0] + c, c + [0])]
    for factor in other:
        c = multiply(c, factor, p)
    return [0] * zeros + c


def naive_multiplicity(f, r, p):
    m = 0
    while len(f) > 1:
        quotient, carry = [], 0
        for c in reversed(f[1:]):
            carry = (carry * r + c) % p
            quotient.append(carry)
        if (carry * r + f[0]) % p:
            break
        f, m = quotient[::-1], m + 1
    return m


def brute_force_roots(f, p):
    return [x for x in range(p) if sum(c * pow(x, i, p) for i, c in enumerate(f)) % p == 0]


_rng = random.Random(5)
CASES = {
    # square-free, on an FFT prime and another
    "squarefree FFT": (P, build(P, [(_rng.randrange(1, P), 1) for _ in range(40)], other=[[3, 0, 1]])),
    "squarefree non-FFT": (NON_FFT, build(NON_FFT, [(i, 1) for i in range(1, 30)], other=[[5, 1, 1]])),
    # repeated and high multiplicities, zero roots
    "high FFT": (P, build(P, [(1, 40), (2, 3), (3, 2)] + [(i, 1) for i in range(10, 20)], zeros=3)),
    "high non-FFT": (NON_FFT, build(NON_FFT, [(7, 25), (8, 9), (9, 1)], zeros=1)),
    # multiplicities p and 2p where deg f >= p
    "p = 3": (3, build(3, [(1, 3), (2, 6)], zeros=2, other=[[1, 0, 1]] * 3)),
    "p = 5": (5, build(5, [(1, 5), (2, 10), (3, 7)], other=[[2, 0, 1]] * 5)),
    "p = 7": (7, build(7, [(1, 7), (2, 14), (4, 1)], zeros=7)),
    # p = 2
    "p = 2": (2, build(2, [(1, 5)], zeros=2, other=[[1, 1, 1]] * 2)),
    "p = 2, no roots": (2, [1, 1, 1]),
}


@pytest.mark.parametrize("case", CASES)
def test_multiplicities_match_the_naive_count(case):
    p, f = CASES[case]
    expect_roots = brute_force_roots(f, p) if p < 100 else None
    roots, counts = graeffe.find_roots(f, p, multiplicities=True)
    assert roots.dtype == np.uint64 and counts.dtype == np.uint64
    assert len(roots) == len(counts)
    if expect_roots is not None:
        assert roots.tolist() == expect_roots
    naive = [naive_multiplicity(f, int(r), p) for r in roots]
    assert counts.tolist() == naive
    assert graeffe.roots(f, p) == list(zip(roots.tolist(), naive))
    result = graeffe.find_roots_result(f, p, multiplicities=True, workers=2)
    assert result.roots.tolist() == roots.tolist() and result.multiplicities.tolist() == naive


def test_pairs_are_python_ints_sorted_by_root():
    f = build(P, [(5, 2), (3, 1), (P - 1, 4)])
    pairs = graeffe.roots(f, P, leading_first=False)
    assert pairs == [(3, 1), (5, 2), (P - 1, 4)]
    assert all(type(r) is int and type(m) is int for r, m in pairs)
    assert graeffe.roots([1, 0, 1], 7) == []  # x^2 + 1 has no root mod 7


def test_without_the_option_nothing_changes():
    f = build(P, [(1, 2), (2, 1)])
    assert graeffe.find_roots(f, P).tolist() == [1, 2]
    assert graeffe.find_roots_result(f, P).multiplicities is None


def test_p_2_at_every_entry():
    f = [0, 1, 1]  # x(x + 1)
    assert graeffe.find_roots(f, 2).tolist() == [0, 1]
    assert graeffe.find_roots(f, 2, check=True).tolist() == [0, 1]
    assert graeffe.find_roots([1, 1, 1], 2).tolist() == []
    assert graeffe.find_roots_result(f, 2).method == "direct"
    assert graeffe.roots([1, 0, 1], 2) == [(1, 2)]  # x^2 + 1 = (x + 1)^2
    with pytest.raises(ValueError, match="p must be a prime below 2"):
        graeffe.find_roots(f, 4)
