#!/usr/bin/env python3
"""The markup expression language through `wrenly-view expr`, against an
evaluator written here from python3's own numbers.

Usage: markup_expr_oracle_test.py TOOL [--seed N] [--cases N].

Random expressions over random bindings (integers near the 64-bit limits,
32-bit floats including NaN, the infinities and -0, strings, bools) are
evaluated here: 32-bit float arithmetic by rounding python's double results
with struct (exact for + - * /, whose double results round once more
without harm), a float's text from its shortest round-trip digits found by
trying more digits until one reads back, `fixed` and `percent` by decimal
rounding of those digits, dates by datetime. Cases expected to give a value
run many to a process, joined into one text by a separator; cases expected
to fail run alone and must print their message.
"""
import concurrent.futures
import datetime
import decimal
import fractions
import math
import random
import struct
import subprocess
import sys

TOOL = None
FAILURES = []
SEP = "\x1f"
INT_MIN, INT_MAX = -(1 << 63), (1 << 63) - 1
# Room for a float's 39 whole digits and six decimals.
decimal.getcontext().prec = 100


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message)


# --- Values: ("int", i), ("float", f), ("str", s), ("bool", b). A failure is
# raised as Failed with its message, in evaluation order.

class Failed(Exception):
    pass


M_OVERFLOW = "integer overflow in expression arithmetic"
M_MINUS = "unary minus takes a number"
M_BOOL = "and/or/not take booleans - write the comparison out (count > 0)"
M_NONFINITE = "expression arithmetic produced a non-finite number - clean the value in the model"
M_ARITH = ("arithmetic takes numbers on both sides - strings never coerce (join text with ++, or fix the model "
           "type)")
M_DIV = "division by zero - guard with an if, or clamp the divisor in the model"
M_ORDER = "< <= > >= order numbers only - compare strings with ==, or order in a model fn"
M_DIGITS = "digits must be a whole number between 0 and 6"
M_DATE = "timestamp is outside the formattable range (years 1-9999)"
M_ABS = "abs overflows on the most negative integer"
M_WHOLE = "round/floor/ceil result does not fit in a whole number"

HELP = {
    "fixed": "fixed takes (number, digits) with digits 0-6 and returns a string with exactly that many decimals",
    "thousands": "thousands takes one whole number (round() a float first) and returns it with , separators",
    "percent": "percent takes (fraction) or (fraction, digits) with digits 0-6 - 0.42 formats as 42%",
    "date": "date takes one unix timestamp in seconds (a model integer) and formats it as YYYY-MM-DD in UTC",
    "time": "time takes one unix timestamp in seconds (a model integer) and formats it as HH:MM in UTC",
    "datetime": ("datetime takes one unix timestamp in seconds (a model integer) and formats it as YYYY-MM-DD HH:MM "
                 "in UTC"),
    "upper": "upper takes one string (ASCII letters map; other characters pass through unchanged)",
    "lower": "lower takes one string (ASCII letters map; other characters pass through unchanged)",
    "trim": "trim takes one string and removes leading/trailing whitespace",
    "min": "min takes two numbers",
    "max": "max takes two numbers",
    "abs": "abs takes one number",
    "round": "round takes one number and returns the nearest whole number",
    "floor": "floor takes one number and returns the nearest whole number at or below it",
    "ceil": "ceil takes one number and returns the nearest whole number at or above it",
    "plural": "plural takes (count, singular, plural) - a count of exactly 1 picks the singular",
    "pad": ("pad takes (whole number, width) with width 0-6 (round() a float first) and zero-pads on the left to "
            "width digits - a - sign does not count toward width"),
}
ARITY = {"fixed": (2, 2), "thousands": (1, 1), "percent": (1, 2), "date": (1, 1), "time": (1, 1),
         "datetime": (1, 1), "upper": (1, 1), "lower": (1, 1), "trim": (1, 1), "min": (2, 2), "max": (2, 2),
         "abs": (1, 1), "round": (1, 1), "floor": (1, 1), "ceil": (1, 1), "plural": (3, 3), "pad": (2, 2)}


def f32(x):
    """x rounded to the nearest 32-bit float (infinite past the range)."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def f32_of_int(i):
    """An integer rounded once to a 32-bit float, ties to even (as the
    conversion does; going through a double would round twice)."""
    if abs(i) < (1 << 53):
        return f32(float(i))
    sign = -1 if i < 0 else 1
    m = abs(i)
    shift = m.bit_length() - 24
    q, r = divmod(m, 1 << shift)
    half = 1 << (shift - 1)
    if r > half or (r == half and q & 1):
        q += 1
    return f32(sign * float(q << shift))


def as32(v):
    return f32_of_int(v[1]) if v[0] == "int" else v[1]


def is_num(v):
    return v[0] in ("int", "float")


def shortest(x):
    """The fewest significant digits that read back as the float x (and of
    those, the nearest; of two as near, the even one), as (digits, exponent):
    x ~ 0.digits * 10^exponent."""
    exact = fractions.Fraction(x)
    for p in range(1, 10):
        mant, exp = ("%.*e" % (p - 1, x)).split("e")
        digits = int(mant.replace(".", "").replace("-", ""))
        e = int(exp) - (p - 1)
        best = None
        for d in (digits - 1, digits, digits + 1):
            if d <= 0 or len(str(d)) != p:
                continue
            value = fractions.Fraction(d) * fractions.Fraction(10) ** e
            if f32(float(value)) == abs(x):
                dist = abs(value - abs(exact))
                # A tie goes to the even digit, as rounding to nearest does.
                if best is None or dist < best[0] or (dist == best[0] and d % 2 == 0):
                    best = (dist, d)
        if best is not None:
            return str(best[1]), e + p
    raise AssertionError(f"no shortest form for {x!r}")


def plain(x):
    """A finite float's text: shortest digits in positional notation."""
    if x == 0:
        return "-0" if math.copysign(1, x) < 0 else "0"
    digits, point = shortest(x)
    sign = "-" if x < 0 else ""
    if point <= 0:
        return sign + "0." + "0" * -point + digits
    if point >= len(digits):
        return sign + digits + "0" * (point - len(digits))
    return sign + digits[:point] + "." + digits[point:]


def text_of(v):
    kind, x = v
    if kind == "str":
        return x
    if kind == "int":
        return str(x)
    if kind == "bool":
        return "true" if x else "false"
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return plain(x)


def fixed_text(v, digits, suffix):
    if v[0] == "int":
        return str(v[1]) + ("." + "0" * digits if digits else "") + suffix
    x = v[1]
    if not math.isfinite(x):
        raise Failed(M_NONFINITE)
    negative = math.copysign(1, x) < 0
    magnitude = decimal.Decimal(plain(abs(x)))
    q = magnitude.quantize(decimal.Decimal(1).scaleb(-digits), rounding=decimal.ROUND_HALF_UP)
    return ("-" if negative else "") + format(q, "f") + suffix


def checked(i):
    if not INT_MIN <= i <= INT_MAX:
        raise Failed(M_OVERFLOW)
    return ("int", i)


def finite(x):
    if not math.isfinite(x):
        raise Failed(M_NONFINITE)
    return ("float", x)


def eql(a, b):
    if a[0] == "str" and b[0] == "str":
        return a[1] == b[1]
    if a[0] == "int" and b[0] == "int":
        return a[1] == b[1]
    if is_num(a) and is_num(b):
        return as32(a) == as32(b)
    if a[0] == "bool" and b[0] == "bool":
        return a[1] == b[1]
    return False


def digits_of(v):
    if v[0] != "int" or not 0 <= v[1] <= 6:
        raise Failed(M_DIGITS)
    return v[1]


def timestamp(name, v):
    if v[0] != "int":
        raise Failed(HELP[name])
    try:
        d = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=v[1])
    except OverflowError:
        raise Failed(M_DATE)
    day = f"{d.year:04d}-{d.month:02d}-{d.day:02d}"
    clock = f"{d.hour:02d}:{d.minute:02d}"
    return ("str", {"date": day, "time": clock, "datetime": day + " " + clock}[name])


def whole(name, v):
    if v[0] == "int":
        return v
    if v[0] != "float":
        raise Failed(HELP[name])
    x = v[1]
    if not math.isfinite(x):
        raise Failed(M_NONFINITE)
    if name == "round":
        q = fractions.Fraction(x)
        r = math.floor(abs(q) + fractions.Fraction(1, 2))
        r = -r if q < 0 else r
    else:
        r = math.floor(x) if name == "floor" else math.ceil(x)
    if not INT_MIN <= r <= INT_MAX:
        raise Failed(M_WHOLE)
    return ("int", r)


def ascii_case(s, upper):
    out = []
    for c in s:
        if upper and "a" <= c <= "z":
            c = c.upper()
        elif not upper and "A" <= c <= "Z":
            c = c.lower()
        out.append(c)
    return "".join(out)


def call(name, args):
    a = args[0]
    if name in ("fixed", "percent"):
        if not is_num(a):
            raise Failed(HELP[name])
        digits = digits_of(args[1]) if len(args) > 1 else 0
        if name == "fixed":
            return ("str", fixed_text(a, digits, ""))
        product = f32(as32(a) * 100.0)
        if not math.isfinite(product):
            raise Failed(M_NONFINITE)
        return ("str", fixed_text(("float", product), digits, "%"))
    if name == "thousands":
        if a[0] != "int":
            raise Failed(HELP[name])
        return ("str", f"{a[1]:,}")
    if name in ("date", "time", "datetime"):
        return timestamp(name, a)
    if name in ("upper", "lower"):
        if a[0] != "str":
            raise Failed(HELP[name])
        return ("str", ascii_case(a[1], name == "upper"))
    if name == "trim":
        if a[0] != "str":
            raise Failed(HELP[name])
        return ("str", a[1].strip(" \t\n\r"))
    if name in ("min", "max"):
        b = args[1]
        if not is_num(a) or not is_num(b):
            raise Failed(HELP[name])
        if a[0] == "int" and b[0] == "int":
            return ("int", min(a[1], b[1]) if name == "min" else max(a[1], b[1]))
        x, y = as32(a), as32(b)
        if math.isnan(x):
            return ("float", y)
        if math.isnan(y):
            return ("float", x)
        if name == "min":
            return ("float", y if y < x else x)
        return ("float", y if y > x else x)
    if name == "abs":
        if a[0] == "int":
            if a[1] == INT_MIN:
                raise Failed(M_ABS)
            return ("int", abs(a[1]))
        if a[0] != "float":
            raise Failed(HELP[name])
        if math.isnan(a[1]):
            raise Failed(M_NONFINITE)
        return ("float", abs(a[1]))
    if name in ("round", "floor", "ceil"):
        return whole(name, a)
    if name == "plural":
        if a[0] != "int" or args[1][0] != "str" or args[2][0] != "str":
            raise Failed(HELP[name])
        return args[1] if a[1] == 1 else args[2]
    if name == "pad":
        if a[0] != "int":
            raise Failed(HELP[name])
        width = digits_of(args[1])
        return ("str", ("-" if a[1] < 0 else "") + str(abs(a[1])).zfill(width))
    raise AssertionError(name)


def evaluate(node, env):
    """A tree ("lit", v) | ("name", n) | ("neg", t) | ("not", t) |
    ("bin", op, l, r) | ("call", name, [args]), operands first, left to right."""
    kind = node[0]
    if kind == "lit":
        return node[1]
    if kind == "name":
        return env[node[1]]
    if kind in ("neg", "not"):
        v = evaluate(node[1], env)
        if kind == "not":
            if v[0] != "bool":
                raise Failed(M_BOOL)
            return ("bool", not v[1])
        if v[0] == "int":
            return checked(-v[1])
        if v[0] == "float":
            return ("float", -v[1])
        raise Failed(M_MINUS)
    if kind == "call":
        return call(node[1], [evaluate(a, env) for a in node[2]])
    op, l, r = node[1], evaluate(node[2], env), evaluate(node[3], env)
    if op in ("+", "-", "*"):
        if not is_num(l) or not is_num(r):
            raise Failed(M_ARITH)
        if l[0] == "int" and r[0] == "int":
            return checked({"+": l[1] + r[1], "-": l[1] - r[1], "*": l[1] * r[1]}[op])
        x, y = as32(l), as32(r)
        if math.isnan(x) or math.isnan(y):
            raise Failed(M_NONFINITE)
        try:
            result = {"+": x + y, "-": x - y, "*": x * y}[op]
        except (OverflowError, ValueError):
            result = math.nan
        return finite(f32(result))
    if op == "/":
        if not is_num(l) or not is_num(r):
            raise Failed(M_ARITH)
        x, y = as32(l), as32(r)
        if y == 0:
            raise Failed(M_DIV)
        if math.isnan(x) or math.isnan(y) or (math.isinf(x) and math.isinf(y)):
            raise Failed(M_NONFINITE)
        return finite(f32(x / y))
    if op == "++":
        return ("str", text_of(l) + text_of(r))
    if op in ("==", "!="):
        return ("bool", eql(l, r) == (op == "=="))
    if op in ("<", "<=", ">", ">="):
        if not is_num(l) or not is_num(r):
            raise Failed(M_ORDER)
        x, y = as32(l), as32(r)
        return ("bool", {"<": x < y, "<=": x <= y, ">": x > y, ">=": x >= y}[op])
    if op in ("and", "or"):
        if l[0] != "bool" or r[0] != "bool":
            raise Failed(M_BOOL)
        return ("bool", (l[1] and r[1]) if op == "and" else (l[1] or r[1]))
    raise AssertionError(op)


# --- Generation.

def float_literal_text(x):
    """A float as the language writes it: digits, ".", digits, exponent."""
    if x == 0:
        return "-0.0" if math.copysign(1, x) < 0 else "0.0"
    digits, point = shortest(abs(x))
    mantissa = digits[0] + "." + (digits[1:] or "0")
    return ("-" if math.copysign(1, x) < 0 else "") + f"{mantissa}e{point - 1}"


def random_int(rng):
    pick = rng.random()
    if pick < 0.45:
        return rng.randint(-20, 20)
    if pick < 0.6:
        return rng.choice([INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1, 1 << 62, -(1 << 62), 1 << 53, 16777217])
    if pick < 0.8:
        # Timestamps from year 1 to past 9999.
        return rng.randint(-62135596800 - 86400 * 3, 253402300799 + 86400 * 3)
    return rng.randint(-10 ** rng.randint(1, 18), 10 ** rng.randint(1, 18))


def random_float(rng, specials=True):
    pick = rng.random()
    if specials and pick < 0.06:
        return rng.choice([math.nan, math.inf, -math.inf, -0.0, 0.0])
    if pick < 0.35:
        # Few decimals, where fixed's rounding of the shortest digits shows.
        return f32(rng.randint(-100000, 100000) / 10 ** rng.randint(0, 5))
    if pick < 0.45:
        return f32(rng.choice([0.5, 1.5, 2.5, -0.5, -2.5, 1.005, 2.675, 0.125, 9.995, 0.42, 0.005, 99.5]))
    if pick < 0.6:
        return f32(rng.choice([1e30, -1e30, 9.2233720e18, -9.2233720e18, 1e-7, 3.4028235e38, 1.4e-45, 1e-40]))
    e = rng.randint(-45, 38)
    return f32(rng.uniform(-1, 1) * 10.0 ** e)


ALPHABET = "abcXYZ 09-_.:é\t"


def random_str(rng):
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 8)))


def make_env(rng):
    env = {}
    for i in range(4):
        env[f"i{i}"] = ("int", random_int(rng))
        env[f"f{i}"] = ("float", random_float(rng))
    for i in range(3):
        env[f"s{i}"] = ("str", random_str(rng))
    env["b0"] = ("bool", True)
    env["b1"] = ("bool", False)
    env["row.term"] = ("str", " " + random_str(rng) + " ")
    return env


def binding_args(env):
    args = []
    for name, (kind, x) in env.items():
        if kind == "int":
            args += ["--int", f"{name}={x}"]
        elif kind == "float":
            text = "nan" if math.isnan(x) else ("%.9g" % x)
            args += ["--float", f"{name}={text}"]
        elif kind == "str":
            args += ["--str", f"{name}={x}"]
        else:
            args += ["--bool", f"{name}={'true' if x else 'false'}"]
    return args


class Gen:
    def __init__(self, rng, env):
        self.rng = rng
        self.names = list(env)
        self.nodes = 0

    def leaf(self):
        """A literal or a name, and its source."""
        rng = self.rng
        self.nodes += 1
        pick = rng.random()
        if pick < 0.45:
            name = rng.choice(self.names)
            return ("name", name), name
        if pick < 0.65:
            i = random_int(rng)
            return ("lit", ("int", i)), str(i)
        if pick < 0.8:
            x = random_float(rng, specials=False)
            return ("lit", ("float", x)), float_literal_text(x)
        if pick < 0.92:
            s = random_str(rng)
            quote = rng.choice("'\"")
            return ("lit", ("str", s)), quote + s + quote
        b = rng.random() < 0.5
        return ("lit", ("bool", b)), "true" if b else "false"

    def small_int(self):
        self.nodes += 1
        i = self.rng.choice([0, 1, 2, 3, 6, 7, -1, 2, 2])
        return ("lit", ("int", i)), str(i)

    def tree(self, depth):
        rng = self.rng
        if depth == 0 or self.nodes > 40 or rng.random() < 0.3:
            return self.leaf()
        pick = rng.random()
        if pick < 0.08:
            t, s = self.tree(depth - 1)
            self.nodes += 1
            return ("neg", t), f"-({s})"
        if pick < 0.13:
            t, s = self.tree(depth - 1)
            self.nodes += 1
            return ("not", t), f"not ({s})"
        if pick < 0.6:
            op = rng.choice(["+", "-", "*", "/", "++", "==", "!=", "<", "<=", ">", ">=", "and", "or",
                             "+", "-", "*", "++"])
            l, ls = self.tree(depth - 1)
            r, rs = self.tree(depth - 1)
            self.nodes += 1
            return ("bin", op, l, r), f"({ls}) {op} ({rs})"
        name = rng.choice(list(ARITY))
        lo, hi = ARITY[name]
        n = rng.randint(lo, hi)
        args, texts = [], []
        for k in range(n):
            if k == 1 and name in ("fixed", "percent", "pad") and rng.random() < 0.85:
                a, s = self.small_int()
            else:
                a, s = self.tree(depth - 1)
            args.append(a)
            texts.append(s)
        self.nodes += 1
        return ("call", name, args), f"{name}({', '.join(texts)})"


def lit(v):
    kind, x = v
    if kind == "int":
        return ("lit", v), str(x)
    return ("lit", v), float_literal_text(x)


# The year 1 starts here and the year 9999 ends before this.
FIRST_SECOND, PAST_LAST_SECOND = -62135596800, 253402300800


def focused(rng):
    """Cases aimed where the rules are finest: fixed and percent at every
    digit count over floats with few decimals (ties at the rounding digit),
    timestamps around the ends of the calendar and 1970, padding and
    grouping of any integer, float arithmetic on two literals."""
    cases = []
    for _ in range(8):
        x = f32(rng.randint(-2000000, 2000000) / 10 ** rng.randint(1, 7))
        name = rng.choice(["fixed", "percent"])
        d = rng.randint(0, 6)
        (xt, xs), (dt, ds) = lit(("float", x)), lit(("int", d))
        cases.append((("call", name, [xt, dt]), f"{name}({xs}, {ds})"))
    for _ in range(6):
        base = rng.choice([FIRST_SECOND, PAST_LAST_SECOND, 0, 951782400])
        t = base + rng.randint(-3 * 86400, 3 * 86400)
        name = rng.choice(["date", "time", "datetime"])
        tt, ts = lit(("int", t))
        cases.append((("call", name, [tt]), f"{name}({ts})"))
    for _ in range(3):
        i = random_int(rng)
        w = rng.randint(0, 6)
        (it, is_), (wt, ws) = lit(("int", i)), lit(("int", w))
        cases.append((("call", "pad", [it, wt]), f"pad({is_}, {ws})"))
        cases.append((("call", "thousands", [it]), f"thousands({is_})"))
    for _ in range(6):
        op = rng.choice(["+", "-", "*", "/", "<", "==", "++"])
        (at, as_), (bt, bs) = lit(("float", random_float(rng, False))), lit(("float", random_float(rng, False)))
        cases.append((("bin", op, at, bt), f"({as_}) {op} ({bs})"))
    return cases


def run_tool(args):
    proc = subprocess.run([TOOL, "expr", *args], capture_output=True, timeout=60)
    return proc.returncode, proc.stdout.decode("utf-8", errors="replace"), proc.stderr.decode(errors="replace")


def check_batch(env, cases):
    """Cases that give values, all in one text; singly again on a mismatch."""
    text = SEP.join("{" + src + "}" for src, _ in cases)
    code, out, err = run_tool([text, *binding_args(env)])
    want = SEP.join(expected for _, expected in cases) + "\n"
    if code == 0 and out == want:
        return
    for src, expected in cases:
        code, out, err = run_tool(["{" + src + "}", *binding_args(env)])
        if code != 0 or out != expected + "\n":
            fail(f"{src!r} with {env}: want {expected!r}, got exit {code} {out!r} {err!r}")


def check_single(env, src, message):
    code, out, err = run_tool(["{" + src + "}", *binding_args(env)])
    if code != 1 or out != "message: " + message + "\n":
        fail(f"{src!r} with {env}: want message {message!r}, got exit {code} {out!r} {err!r}")


def check_each(env, failures):
    """Failing cases, each a run of its own, in one process (--each); singly
    again on a mismatch."""
    code, out, err = run_tool(["--each", *("{" + src + "}" for src, _ in failures), *binding_args(env)])
    want = "".join("message: " + message + "\n" for _, message in failures)
    if code == 1 and out == want:
        return
    for src, message in failures:
        check_single(env, src, message)


def generated(seed, count):
    rng = random.Random(seed)
    jobs = []
    made = 0
    while made < count:
        env = make_env(rng)
        values, failures = [], []
        trees = [Gen(rng, env).tree(rng.randint(1, 4)) for _ in range(40)] + focused(rng)
        for tree, src in trees:
            try:
                values.append((src, text_of(evaluate(tree, env))))
            except Failed as f:
                failures.append((src, str(f)))
        made += len(values) + len(failures)
        jobs.append((check_batch, (env, values)))
        # Each run alone (a failure ends its text): two of each message, the
        # rarer ones kept, all of an environment's in one process.
        per_message, kept = {}, []
        for src, message in failures:
            if per_message.setdefault(message, 0) < 2:
                per_message[message] += 1
                kept.append((src, message))
        if kept:
            jobs.append((check_each, (env, kept)))
    return jobs


def fixed_cases():
    """Interpolation, bare names, usage, arena and compile refusals."""
    code, out, _ = run_tool(["{pad(m, 2)}:{pad(s, 2)} left", "--int", "m=4", "--int", "s=9"])
    if (code, out) != (0, "04:09 left\n"):
        fail(f"the pill clock: {code} {out!r}")
    code, out, _ = run_tool(["}{n} item{ '' ++ \"s\"}{b}", "--int", "n=3", "--bool", "b=true"])
    if (code, out) != (0, "}3 itemstrue\n"):
        fail(f"an interpolation with a stray brace: {code} {out!r}")
    code, out, _ = run_tool(["{row.term}|{x}", "--str", "row.term=a b", "--float", "x=-0"])
    if (code, out) != (0, "a b|-0\n"):
        fail(f"bare names: {code} {out!r}")
    code, out, _ = run_tool([""])
    if (code, out) != (0, "\n"):
        fail(f"an empty text: {code} {out!r}")
    code, out, err = run_tool(["{a + b}", "--int", "a=1"])
    if code != 2 or "no value given for the binding b" not in err:
        fail(f"a missing binding: {code} {out!r} {err!r}")
    for args in (["{x}", "--int", "x=1.5"], ["{x}", "--bool", "x=yes"], ["{x}", "--int", "x"],
                 ["{x}", "--int", "x=1", "--int", "x=2"], ["{x}", "--arena"], ["a", "b"], []):
        code, out, err = run_tool(args)
        if code != 2 or "usage: wrenly-view" not in err:
            fail(f"refused arguments {args}: {code} {out!r} {err!r}")
    code, out, _ = run_tool(["--each", "{n + 1}", "{1 +}", "x{n}", "--int", "n=2"])
    if (code, out) != (1, "3\ncompile error at byte 4: expected a value (a number, a 'string', true, false, a name, "
                          "a call or ( ) but found the end of the expression\nx2\n"):
        fail(f"runs of their own: {code} {out!r}")
    code, out, err = run_tool(["--each", "{n}", "{m}", "--int", "n=2"])
    if code != 2 or "no value given for the binding m" not in err:
        fail(f"runs of their own with a missing binding: {code} {out!r} {err!r}")
    code, out, _ = run_tool(["ab {1 +} cd"])
    if (code, out) != (1, "compile error at byte 7: expected a value (a number, a 'string', true, false, a name, "
                          "a call or ( ) but found the end of the expression\n"):
        fail(f"a compile error: {code} {out!r}")
    code, out, _ = run_tool(["x {'a' ++ 'b'}", "--arena", "0"])
    if (code, out) != (1, "error OutOfMemory\n"):
        fail(f"an arena of nothing: {code} {out!r}")
    code, out, _ = run_tool(["{'a' ++ 'b'}", "--arena", "100000"])
    if (code, out) != (0, "ab\n"):
        fail(f"an arena with room: {code} {out!r}")


def main():
    global TOOL
    args = sys.argv[1:]
    seed, count = 4900, 3000
    if "--seed" in args:
        seed = int(args[args.index("--seed") + 1])
    if "--cases" in args:
        count = int(args[args.index("--cases") + 1])
    TOOL = args[0]
    fixed_cases()
    jobs = generated(seed, count)
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for f in [pool.submit(fn, *a) for fn, a in jobs]:
            f.result()
    if FAILURES:
        print(f"{len(FAILURES)} failures (seed {seed})")
        return 1
    print(f"ok: {count} generated expressions (seed {seed}) in {len(jobs)} runs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
