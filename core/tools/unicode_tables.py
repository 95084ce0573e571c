#!/usr/bin/env python3
"""Writes the C++ tables of the text rules (canonical decomposition, combining classes, case mappings,
space separators and the properties of the final-sigma rule) from the Unicode Character Database."""
import sys
from pathlib import Path


def parse_ranges(path, wanted):
    out = {name: [] for name in wanted}
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        cps, prop = (part.strip() for part in line.split(";")[:2])
        if prop not in out:
            continue
        first, _, last = cps.partition("..")
        out[prop].append((int(first, 16), int(last or first, 16)))
    return {name: merge(ranges) for name, ranges in out.items()}


def merge(ranges):
    merged = []
    for first, last in sorted(ranges):
        if merged and first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], last))
        else:
            merged.append((first, last))
    return merged


def main():
    ucd, out_path = Path(sys.argv[1]), Path(sys.argv[2])
    decomp, ccc, lower, upper, spaces = {}, {}, {}, {}, []
    for line in (ucd / "UnicodeData.txt").read_text(encoding="utf-8").splitlines():
        f = line.split(";")
        cp = int(f[0], 16)
        if f[3] != "0":
            ccc[cp] = int(f[3])
        if f[5] and not f[5].startswith("<"):
            decomp[cp] = [int(x, 16) for x in f[5].split()]
        if f[2] == "Zs":
            spaces.append(cp)
        if f[12]:
            upper[cp] = [int(f[12], 16)]
        if f[13]:
            lower[cp] = [int(f[13], 16)]
    for line in (ucd / "SpecialCasing.txt").read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        f = [part.strip() for part in line.split(";")]
        if len(f) > 4 and f[4]:
            continue  # conditional mappings are rules in code (final sigma) or locale-specific
        cp = int(f[0], 16)
        lower[cp] = [int(x, 16) for x in f[1].split()]
        upper[cp] = [int(x, 16) for x in f[3].split()]

    def full(cp):
        if cp not in decomp:
            return [cp]
        return [x for part in decomp[cp] for x in full(part)]

    props = parse_ranges(ucd / "DerivedCoreProperties.txt", ["Cased", "Case_Ignorable"])

    pool = []
    lines = ["// Generated from the Unicode Character Database by core/tools/unicode_tables.py. Do not edit.", ""]

    def mapping(name, table, expand=None):
        rows = []
        for cp in sorted(table):
            seq = expand(cp) if expand else table[cp]
            if seq == [cp]:
                continue
            rows.append(f"{{0x{cp:X}, {len(pool)}, {len(seq)}}}")
            pool.extend(seq)
        lines.append(f"inline constexpr Mapping k{name}[] = {{" + ", ".join(rows) + "};")

    mapping("Decomposition", decomp, full)
    mapping("Lower", lower)
    mapping("Upper", upper)
    lines.append("inline constexpr char32_t kPool[] = {" + ", ".join(f"0x{x:X}" for x in pool) + "};")
    lines.append("inline constexpr CombiningClass kCombiningClass[] = {"
                 + ", ".join(f"{{0x{cp:X}, {c}}}" for cp, c in sorted(ccc.items())) + "};")
    lines.append("inline constexpr char32_t kSpaceSeparators[] = {" + ", ".join(f"0x{cp:X}" for cp in spaces) + "};")
    for name, ranges in props.items():
        cname = name.replace("_", "")
        lines.append(f"inline constexpr Range k{cname}[] = {{"
                     + ", ".join(f"{{0x{a:X}, 0x{b:X}}}" for a, b in ranges) + "};")
    out_path.parent.mkdir(parents=True, exist_ok=True)
    text = "\n".join(lines) + "\n"
    if not out_path.exists() or out_path.read_text(encoding="utf-8") != text:
        out_path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
