"""The Python module against independent references: brute force over a small
prime, known root sets, Python's own integer arithmetic."""
import os
import random
import re
import signal
import subprocess
import sys
import textwrap

import numpy as np

import pytest

import graeffe

P = 87 * 2**56 + 1


def poly_from_roots(roots, p, other=()):
    """Coefficients (constant first, Python ints in [0, p)) of prod (x - r) * other."""
    c = [1]
    for r in roots:
        c = [(a - r * b) % p for a, b in zip([0] + c, c + [0])]
    for factor in other:  # further factors, each a coefficient list
        out = [0] * (len(c) + len(factor) - 1)
        for i, a in enumerate(c):
            for j, b in enumerate(factor):
                out[i + j] = (out[i + j] + a * b) % p
        c = out
    return c


def brute_force_roots(coeffs, p):
    def value(x):
        acc = 0
        for c in reversed(coeffs):
            acc = (acc * x + c) % p
        return acc
    return [x for x in range(p) if value(x) == 0]


# A degree-27 polynomial over a small prime with roots planted twice over (so
# with repeated roots), times a random factor: every form below must give the
# brute-force roots.
SMALL_P = 10007
_rng = random.Random(15)
_planted = [_rng.randrange(SMALL_P) for _ in range(6)]
SMALL_F = poly_from_roots(_planted + _planted[:3], SMALL_P,
                          [[_rng.randrange(SMALL_P) for _ in range(19)]])
SMALL_ROOTS = brute_force_roots(SMALL_F, SMALL_P)
_shifts = [_rng.randrange(-2**200, 2**200) for _ in SMALL_F]

FORMS = {
    "list": lambda f: list(f),
    "tuple": lambda f: tuple(f),
    "generator": lambda f: (c for c in f),
    "int64 array": lambda f: np.array(f, dtype=np.int64),
    "int32 array": lambda f: np.array(f, dtype=np.int32),
    "strided int64 array": lambda f: np.array([[c, -1] for c in f], dtype=np.int64)[:, 0],
    "uint16 array": lambda f: np.array(f, dtype=np.uint16),
    # uint64 words above 2^63 - 1, each of the same residue
    "uint64 array": lambda f: np.array([c + SMALL_P * ((2**64 - 1 - c) // SMALL_P) for c in f],
                                       dtype=np.uint64),
    "negative ints": lambda f: [c - SMALL_P * 3**40 for c in f],
    "big and negative ints": lambda f: [c + SMALL_P * s for c, s in zip(f, _shifts)],
    "object array of big ints": lambda f: np.array([c + SMALL_P * s for c, s in zip(f, _shifts)],
                                                   dtype=object),
    "numpy scalars": lambda f: [np.int64(c) for c in f],
}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("workers", [1, 3])
def test_coefficient_forms_give_the_brute_force_roots(form, workers):
    assert 5 <= len(SMALL_ROOTS) < 27
    coeffs = FORMS[form](SMALL_F)
    roots = graeffe.find_roots(coeffs, SMALL_P, workers=workers)
    assert roots.dtype == np.uint64 and roots.ndim == 1
    assert roots.tolist() == SMALL_ROOTS
    backwards = FORMS[form](SMALL_F[::-1])
    assert graeffe.find_roots(backwards, np.int64(SMALL_P), leading_first=True).tolist() == SMALL_ROOTS


def test_roots_over_the_main_prime_and_the_result_record():
    # x^2 + 1 has the roots ±i, since P = 1 mod 4: six roots in all.
    roots = [5, 2**62 + 7, P - 1, 123456789]
    non_square = next(g for g in range(2, 100) if pow(g, (P - 1) // 2, P) == P - 1)
    i = pow(non_square, (P - 1) // 4, P)
    assert i * i % P == P - 1
    f = poly_from_roots(roots, P, [[1, 0, 1], [P - 7, 1]])
    found = graeffe.find_roots(f, P, check=True)
    assert found.tolist() == sorted(roots + [i, P - i, 7])
    r = graeffe.find_roots_result([0, 0, 1, 1], P)
    assert r.roots.tolist() == [0, P - 1]
    assert (r.degree, r.zero_multiplicity, r.search_degree, r.method) == (3, 2, 1, "direct")
    assert r.checked is False


LARGE_P = 3 * 5**5 * 2**43 + 1  # 10^5 divides p - 1


def test_degree_100000_against_known_roots():
    # (x + a)^n - b^n has the n distinct roots -a + b*z, z over the n-th roots
    # of unity; its coefficients are binomials.
    n, p = 10**5, LARGE_P
    rng = random.Random(100000)
    a, b = rng.randrange(1, p), rng.randrange(1, p)
    g = next(g for g in range(2, 100) if all(pow(g, (p - 1) // q, p) != 1 for q in (2, 3, 5)))
    zeta = pow(g, (p - 1) // n, p)
    inverse = [0, 1] + [0] * (n - 1)  # inverse[i] = 1/i mod p, by p = (p // i)·i + p % i
    for i in range(2, n + 1):
        inverse[i] = (p - p // i) * inverse[p % i] % p
    coeffs, binomial, power = [0] * (n + 1), 1, pow(a, n, p)
    a_inverse = pow(a, -1, p)
    for k in range(n + 1):  # binomial = C(n, k), power = a^(n - k)
        coeffs[k] = binomial * power % p
        binomial = binomial * (n - k) % p * inverse[k + 1] % p if k < n else 0
        power = power * a_inverse % p
    coeffs[0] = (coeffs[0] - pow(b, n, p)) % p
    known, z = [], 1
    for _ in range(n):
        known.append((b * z - a) % p)
        z = z * zeta % p
    known.sort()
    assert graeffe.find_roots(np.array(coeffs, dtype=np.int64), p).tolist() == known


def test_repeated_roots_above_the_classical_finish_are_complete():
    p = 65537
    # (x^2048 - 1)^2: all 4096 roots repeated; the search goes on with the
    # square-free part and finds the 2048 roots of unity, with nothing missing.
    square = [0] * 4097
    square[0], square[2048], square[4096] = 1, p - 2, 1
    r = graeffe.find_roots_result(square, p)
    assert r.roots.size == 2048
    assert all(pow(int(x), 2048, p) == 1 for x in r.roots)


def test_primes_without_the_power_of_two_are_answered():
    # 1 + x + ... + x^4001 = (x^4002 - 1)/(x - 1): gcd(4002, p - 1) = 2 for
    # both primes, so -1 is its only root; once refused above degree 4000.
    for p in (40961, 10007):
        assert graeffe.find_roots([1] * 4002, p).tolist() == [p - 1]


PRIME_WORDS = "p must be a prime below 2^63"
REFUSALS = [
    ([1, 1], 1, {}, f"p = 1 is not prime: {PRIME_WORDS}"),
    ([1, 1], 15, {}, f"p = 15 is not prime: {PRIME_WORDS}"),
    ([1, 1], -7, {}, f"p = -7 is not prime: {PRIME_WORDS}"),
    ([1, 1], -2**70, {}, f"p = {-2**70} is not prime: {PRIME_WORDS}"),
    ([1, 1], 2**64 - 59, {}, f"p = {2**64 - 59} is not below 2^63: {PRIME_WORDS}"),
    ([], 7, {}, "the polynomial is zero mod p = 7 (no coefficients): every element of Z/pZ is a root"),
    ([7 * 2**100, -14 * 3**90, 0], 7, {},
     "the polynomial is zero mod p = 7 (every coefficient is divisible by p): every element of "
     "Z/pZ is a root"),
    ([1, 1], 7, {"workers": 0}, "workers must be from 1 to 1024, not 0"),
    ([1, 1], 7, {"workers": 1025}, "workers must be from 1 to 1024, not 1025"),
    ([1, 1], 7, {"workers": 2**40}, f"workers must be from 1 to 1024, not {2**40}"),
    (np.zeros((2, 2), dtype=np.int64), 7, {}, "coefficients must be a one-dimensional array, not 2-dimensional"),
]


@pytest.mark.parametrize("coeffs,p,options,message", REFUSALS)
def test_refusals_raise_value_error_with_the_message(coeffs, p, options, message):
    with pytest.raises(ValueError) as error:
        graeffe.find_roots(coeffs, p, **options)
    assert str(error.value) == message


@pytest.mark.parametrize("coeffs,p,options", [
    ([1, 1.5], 7, {}),
    ([1, "2"], 7, {}),
    (np.array([1.0, 2.0]), 7, {}),
    (np.array([True, False]), 7, {}),
    ([1, 1], 7.0, {}),
    ([1, 1], 7, {"progress": 3}),
    (5, 7, {}),
])
def test_non_integers_raise_type_error(coeffs, p, options):
    with pytest.raises(TypeError):
        graeffe.find_roots(coeffs, p, **options)


def test_prints_nothing_unless_asked(capfd):
    f = poly_from_roots(range(1, 300), P)
    graeffe.find_roots(f, P)
    assert capfd.readouterr() == ("", "")
    lines = []
    graeffe.find_roots(f, P, progress=lines.append)
    assert capfd.readouterr() == ("", "")
    assert "ROOTS :: n=299  k=53  s=696\n" in lines
    assert all(isinstance(l, str) and l.endswith("\n") for l in lines)

    class Stop(Exception):
        pass

    def fail(line):
        raise Stop(line)
    with pytest.raises(Stop):
        graeffe.find_roots(f, P, progress=fail)


def test_is_prime_and_degree_limit():
    def trial_division(n):
        return n >= 2 and all(n % d for d in range(2, int(n**0.5) + 1))
    assert [n for n in range(-5, 3000) if graeffe.is_prime(n)] == [n for n in range(3000) if trial_division(n)]
    for n, prime in [(2**61 - 1, True), (P, True), (2**64 - 59, True), (2**64 - 1, False),
                     (3215031751, False), (3825123056546413051, False)]:
        assert graeffe.is_prime(n) is prime, n
    with pytest.raises(ValueError):
        graeffe.is_prime(2**64)
    limits = {12289: 768, 40961: 1280, 65537: 16384, 2**61 - 1: 1, P: 2**31 - 1, LARGE_P: 2**31 - 1}
    assert {p: graeffe.degree_limit(p) for p in limits} == limits
    # The rounds' limit: odd primes only (p = 2 has no rounds).
    with pytest.raises(ValueError, match=re.escape("p = 15 is not prime: p must be an odd prime below 2^63")):
        graeffe.degree_limit(15)
    with pytest.raises(ValueError, match=re.escape("p = 2 is even: p must be an odd prime below 2^63")):
        graeffe.degree_limit(2)


def test_version_is_the_programs():
    build = os.environ.get("GRAEFFE_BUILD_DIR")
    if build is None:
        pytest.skip("GRAEFFE_BUILD_DIR names the build folder of graeffe-roots")
    out = subprocess.run([os.path.join(build, "graeffe-roots"), "--version"], check=True,
                         capture_output=True, text=True).stdout
    version, engine = out.splitlines()
    assert version == f"graeffe-roots {graeffe.__version__}"
    assert re.fullmatch(r"transform engine: (scalar|avx2|avx512|avx512ifma) \(.*\)", engine)
    assert re.fullmatch(r"\d+\.\d+\.\d+", graeffe.__version__)


# A child that searches x^262144 - 1 over P: 10 rounds (seconds), the first
# two of them most of the time. Its report lines go straight to its standard
# output, line by line, through a built-in (Python code in the callback would
# take the signal itself).
INTERRUPTED_CHILD = textwrap.dedent("""
    import sys, graeffe
    sys.stdout.reconfigure(line_buffering=True)
    f = [0] * 262145
    f[0], f[262144] = {P} - 1, 1
    graeffe.find_roots(f, {P}, workers=int(sys.argv[1]), progress=sys.stdout.write)
    print("finished")
""").format(P=P)
ROUND_LINE = "ROOTS :: n="


@pytest.mark.parametrize("workers", [1, 4])
def test_ctrl_c_ends_the_search_at_the_next_round(workers):
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_CHILD, str(workers)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rounds = 0
    while rounds < 2:
        line = child.stdout.readline()
        assert line, "the child ended early"
        rounds += line.startswith(ROUND_LINE)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    rounds += out.count(ROUND_LINE)
    assert child.returncode != 0
    assert "finished" not in out
    assert err.rstrip().endswith("KeyboardInterrupt"), err
    assert rounds < 6, rounds  # 10 when the search runs to its end
