#!/usr/bin/env python3
"""Writes random decimal cases with their answers from Python's own decimal module, an implementation
independent of the core's: 20 significant digits, half away from zero, and a range wide enough that
no case comes near its ends (the ends are tested by hand).

Each line: operation, first operand, second operand, expected answer, separated by one space.
  + - * /  the rounded result in the core's text form
  q        the first operand rounded to (second operand) decimal places, half up, exactly otherwise
  c        the comparison: -1, 0 or 1
  t        the first operand's text form (making a decimal keeps every digit)

Usage: decimal_cases.py OUTPUT [COUNT]. The seed is fixed: the same file every time.
"""
import decimal
import random
import sys

CONTEXT = decimal.Context(prec=20, rounding=decimal.ROUND_HALF_UP, Emax=decimal.MAX_EMAX, Emin=decimal.MIN_EMIN,
                          traps=[decimal.InvalidOperation, decimal.DivisionByZero, decimal.Overflow])
EXACT = decimal.Context(prec=100000, rounding=decimal.ROUND_HALF_UP, Emax=decimal.MAX_EMAX, Emin=decimal.MIN_EMIN)


def text_form(value):
    """Plain notation without trailing zeros; exponent form when the leading digit's exponent is -7
    or lower, or 21 or higher."""
    if value.is_zero():
        return "0"
    sign, digits, exponent = value.as_tuple()
    digits = "".join(map(str, digits)).lstrip("0")
    stripped = digits.rstrip("0")
    exponent += len(digits) - len(stripped)
    digits = stripped
    leading = exponent + len(digits) - 1
    out = "-" if sign else ""
    if leading <= -7 or leading >= 21:
        out += digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        out += ("e-" if leading < 0 else "e+") + str(abs(leading))
    elif exponent >= 0:
        out += digits + "0" * exponent
    elif leading >= 0:
        out += digits[: leading + 1] + "." + digits[leading + 1 :]
    else:
        out += "0." + "0" * (-leading - 1) + digits
    return out


def numeral(rng, digits, exponent, negative):
    """A numeral in one of the forms the core reads: plain, with a point, or with an exponent."""
    body = str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(digits - 1))
    if rng.random() < 0.3:
        body = body[: rng.randint(1, len(body))] + "5" * rng.randint(0, 3)  # ties and near-ties
    sign = "-" if negative else rng.choice(["", "", "+"])
    form = rng.random()
    if form < 0.4:
        return f"{sign}{body}e{exponent}"
    point = len(body) + exponent
    if form < 0.8 and -30 <= exponent <= 30:
        if point <= 0:
            return f"{sign}0.{'0' * -point}{body}"
        if point >= len(body):
            return f"{sign}{body}{'0' * (point - len(body))}"
        return f"{sign}{body[:point]}.{body[point:]}"
    return f"{sign}{body[0]}.{body[1:]}E{'+' if point - 1 >= 0 else ''}{point - 1}"


def operand(rng):
    if rng.random() < 0.03:
        return rng.choice(["0", "-0", "0.000", "0e5"])
    digits = rng.choices([rng.randint(1, 5), rng.randint(6, 20), rng.randint(21, 38), rng.randint(39, 60)],
                         weights=[30, 40, 20, 10])[0]
    exponent = rng.randint(-30, 30) if rng.random() < 0.85 else rng.randint(-400, 400)
    return numeral(rng, digits, exponent - digits + 1 if rng.random() < 0.5 else exponent, rng.random() < 0.4)


def near(rng, text):
    """A second operand close to the first, for cancellation and long alignments."""
    value = decimal.Decimal(text)
    shift = rng.randint(-45, 3)
    delta = decimal.Decimal(rng.randint(-99, 99)).scaleb(value.adjusted() + shift, EXACT)
    other = EXACT.add(value, delta) if rng.random() < 0.5 else EXACT.minus(value)
    return str(other) if not other.is_zero() else "1"


def main():
    out_path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 6000
    rng = random.Random(20261213)
    lines = []
    for _ in range(count):
        a = operand(rng)
        operation = rng.choice("++--**//qct")
        b = near(rng, a) if operation in "+-c" and rng.random() < 0.4 else operand(rng)
        x, y = decimal.Decimal(a), decimal.Decimal(b)
        if operation == "+":
            answer = text_form(CONTEXT.add(x, y))
        elif operation == "-":
            answer = text_form(CONTEXT.subtract(x, y))
        elif operation == "*":
            answer = text_form(CONTEXT.multiply(x, y))
        elif operation == "/":
            if y.is_zero():
                continue
            answer = text_form(CONTEXT.divide(x, y))
        elif operation == "q":
            b = str(rng.randint(0, 12))
            answer = text_form(EXACT.quantize(x, decimal.Decimal(1).scaleb(-int(b)))) if x.adjusted() > -1000 else "0"
        elif operation == "c":
            answer = str(int(x.compare(y)))
        else:
            b = "-"
            answer = text_form(x)
        lines.append(f"{operation} {a} {b} {answer}\n")
    with open(out_path, "w", encoding="ascii") as out:
        out.writelines(lines)


if __name__ == "__main__":
    main()
