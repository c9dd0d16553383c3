"""Measures Tarvik against its peers and the floor, and prints one table.

    bench/run [--rounds N] [--keep]

bench/run starts this once it has installed what is missing, python3 among it.

Builds the Release configuration in build-bench, and beside it in build-bench-portable the same
with the portable code that every machine but x86-64 runs (TARVIK_PORTABLE), makes images of
32 KiB, 512 KiB and 64 MiB from fixed seeds in a temporary folder, and measures:
  - instructions (valgrind --tool=callgrind, which repeat exactly) of every command on the 32 KiB
    and 512 KiB images, run under `env -i PATH=/usr/bin:/bin LC_ALL=C`;
  - wall time on the 64 MiB image, every command once per round, round after round, with each
    tool's median and the medians of the ratios taken within each round, beside the floor: a
    plain read and write loop (bench/floor.cpp) in the block size, of FLOOR_BLOCKS, whose median
    is the lowest;
  - both builds of Tarvik decoding the twins of its own hex file (TWINS: CR LF line ends, lower
    case, two spaces before every checksum, and the file unchanged, written alike): instructions
    at 32 KiB and 512 KiB, and at 64 MiB wall time in the same rounds, as ratios to the
    unchanged twin (the writer's layout) and to the floor;
  - peak memory (/usr/bin/time -f %M) of both directions at 32 KiB and 64 MiB;
  - a Pi-class cache estimate (valgrind --tool=cachegrind with a Raspberry Pi 2's caches: 32 KiB
    first-level, 256 KiB last-level) of both builds and cat, on the 32 KiB and 512 KiB images and
    on the first 512 KiB of a program file: instructions + 10 x first-level misses + 100 x
    last-level misses, as KCachegrind estimates cycles.
A tool that bench/run could not install shows as n/a.
The figures are only printed: this never fails a build.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(REPO, "build-bench")
BUILD_PORTABLE = os.path.join(REPO, "build-bench-portable")
CLEAN_ENV = ["env", "-i", "PATH=/usr/bin:/bin", "LC_ALL=C"]
SIZES = {"32 KiB": 32 << 10, "512 KiB": 512 << 10, "64 MiB": 64 << 20}
SEEDS = {"32 KiB": 32, "512 KiB": 512, "64 MiB": 64}
# The block sizes the floor is timed in; the fastest is the floor.
FLOOR_BLOCKS = [16 << 10, 64 << 10, 128 << 10, 256 << 10, 1 << 20, 4 << 20]
# A Raspberry Pi 2's caches (Cortex-A7): 32 KiB of first-level instruction and data cache, 256 KiB
# of second-level cache shared by both.
PI_CACHES = ["--I1=32768,4,64", "--D1=32768,4,64", "--LL=262144,8,64"]
# Real machine code, whose bytes are far from uniform: the first 512 KiB of a program that every
# machine running this has, since the build needs it.
PROGRAM_SIZE = 512 << 10
PROGRAM_CANDIDATES = ("cmake", "g++", "valgrind")


# Twins of Tarvik's hex file that other tools and systems write: their data lines changed, the
# header and the comment line as they are. Each is written alike, the unchanged one too, since how
# a file was written moves the time its reads take by more than the decoder does.
AS_WRITTEN = "as written"
TWINS = {AS_WRITTEN: bytes, "CR LF": lambda data: data.replace(b"\n", b"\r\n"),
         "lower case": bytes.lower, "two spaces": lambda data: data.replace(b" ", b"  ")}


def say(text):
    print(text, file=sys.stderr, flush=True)


def build():
    for folder, options in ((BUILD, []), (BUILD_PORTABLE, ["-DTARVIK_PORTABLE=ON"])):
        say(f"building the Release configuration in {os.path.basename(folder)}")
        configure = ["cmake", "-S", REPO, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                     "-DTARVIK_TESTS=OFF", "-DTARVIK_BENCHMARKS=ON", *options]
        for command in (configure, ["cmake", "--build", folder, "-j", str(os.cpu_count() or 2)]):
            if subprocess.run(command, stdout=subprocess.DEVNULL, check=False).returncode != 0:
                return False
    return True


class Command:
    """One measured command: argv with {in} and {out} in it, or output on standard output."""

    def __init__(self, name, argv, tool, stdout_output=False):
        self.name, self.argv, self.tool, self.stdout_output = name, argv, tool, stdout_output

    def available(self):
        return shutil.which(self.tool) is not None or os.path.exists(self.tool)

    def line(self, source, target):
        return [part.replace("{in}", source).replace("{out}", target) for part in self.argv]

    def run(self, source, target, prefix=()):
        """Runs the command once; returns the completed process, output not captured."""
        with open(target if self.stdout_output else os.devnull, "wb") as out:
            return subprocess.run([*prefix, *self.line(source, target)], stdout=out,
                                  stderr=subprocess.PIPE, check=False)


def commands(tarvik, portable, floor):
    encode = [
        ("floor", Command("cat image", ["cat", "{in}"], "cat", True)),
        ("tarvik", Command("Tarvik -p", [tarvik, "-p", "{in}", "{out}"], tarvik)),
        ("portable", Command("Tarvik -p, portable code", [portable, "-p", "{in}", "{out}"],
                             portable)),
        ("xxd", Command("xxd -p", ["xxd", "-p", "{in}"], "xxd", True)),
        ("objcopy", Command("objcopy -I binary -O ihex",
                            ["objcopy", "-I", "binary", "-O", "ihex", "{in}", "{out}"], "objcopy")),
        ("srec_cat", Command("srec_cat -binary -o -intel",
                             ["srec_cat", "{in}", "-binary", "-o", "{out}", "-intel"], "srec_cat")),
        ("base64", Command("base64", ["base64", "{in}"], "base64", True)),
    ]
    decode = [
        ("floor", Command("cat hex file", ["cat", "{in}"], "cat", True)),
        ("tarvik", Command("Tarvik -h", [tarvik, "-h", "{in}", "{out}"], tarvik)),
        ("portable", Command("Tarvik -h, portable code", [portable, "-h", "{in}", "{out}"],
                             portable)),
        ("xxd", Command("xxd -r -p", ["xxd", "-r", "-p", "{in}"], "xxd", True)),
        ("objcopy", Command("objcopy -I ihex -O binary",
                            ["objcopy", "-I", "ihex", "-O", "binary", "{in}", "{out}"], "objcopy")),
        ("srec_cat", Command("srec_cat -intel -o -binary",
                             ["srec_cat", "{in}", "-intel", "-o", "{out}", "-binary"], "srec_cat")),
        ("base64", Command("base64 -d", ["base64", "-d", "{in}"], "base64", True)),
    ]
    return encode, decode


def make_inputs(folder, encode):
    """Writes the images and, with each encoder, the file its decoder reads back."""
    inputs = {}
    for size_name, size in SIZES.items():
        image = os.path.join(folder, f"image-{size >> 10}k.binary")
        with open(image, "wb") as file:
            file.write(random.Random(SEEDS[size_name]).randbytes(size))
        inputs[size_name] = {"image": image}
        for key, command in encode:
            if key in ("floor", "portable") or not command.available():
                continue
            encoded = os.path.join(folder, f"image-{size >> 10}k.{key}")
            if command.run(image, encoded).returncode == 0:
                inputs[size_name][key] = encoded
        if "tarvik" in inputs[size_name]:
            with open(inputs[size_name]["tarvik"], "rb") as file:
                header, comment, data = file.read().split(b"\n", 2)
            for index, (twin, change) in enumerate(TWINS.items()):
                path = os.path.join(folder, f"image-{size >> 10}k.twin{index}")
                with open(path, "wb") as file:
                    file.write(header + b"\n" + comment + b"\n" + change(data))
                inputs[size_name][("twin", twin)] = path
    return inputs


def decode_input(inputs, size_name, key):
    # Each decoder reads what its own encoder wrote; the floors and the portable build read
    # Tarvik's hex file.
    return inputs[size_name].get("tarvik" if key in ("floor", "portable") else key)


def instructions(command, source, target):
    result = command.run(source, target, [*CLEAN_ENV, "valgrind", "--tool=callgrind",
                                          "--callgrind-out-file=/dev/null"])
    for line in result.stderr.decode(errors="replace").splitlines():
        if "Collected" in line:
            return int(line.split(":")[-1].strip().replace(",", ""))
    return None


def cache_estimate(command, source, target, folder):
    """Instructions + 10 x first-level misses + 100 x last-level misses with PI_CACHES."""
    events_file = os.path.join(folder, "cachegrind.out")
    command.run(source, target, [*CLEAN_ENV, "valgrind", "--tool=cachegrind", "--cache-sim=yes",
                                 *PI_CACHES, f"--cachegrind-out-file={events_file}"])
    names = totals = None
    try:
        with open(events_file, encoding="utf-8", errors="replace") as file:
            for line in file:
                if line.startswith("events:"):
                    names = line.split()[1:]
                elif line.startswith("summary:"):
                    totals = [int(value) for value in line.split()[1:]]
    except OSError:
        return None
    finally:
        if os.path.exists(events_file):
            os.unlink(events_file)
    if not names or not totals:
        return None
    event = dict(zip(names, totals))
    first_level = event["I1mr"] + event["D1mr"] + event["D1mw"]
    last_level = event["ILmr"] + event["DLmr"] + event["DLmw"]
    return {"estimate": event["Ir"] + 10 * first_level + 100 * last_level,
            "first_level": first_level}


def program_image(folder):
    """The first PROGRAM_SIZE bytes of a program file, or None when there is none that large."""
    for name in PROGRAM_CANDIDATES:
        found = shutil.which(name)
        if found and os.path.getsize(os.path.realpath(found)) >= PROGRAM_SIZE:
            image = os.path.join(folder, "program-512k.binary")
            with open(os.path.realpath(found), "rb") as source, open(image, "wb") as file:
                file.write(source.read(PROGRAM_SIZE))
            return image, os.path.basename(os.path.realpath(found))
    return None, None


def peak_kib(command, source, target):
    result = command.run(source, target, ["/usr/bin/time", "-f", "%M"])
    lines = result.stderr.decode(errors="replace").strip().splitlines()
    return int(lines[-1]) if result.returncode == 0 and lines and lines[-1].isdigit() else None


def timed(command, source, target):
    if os.path.exists(target):
        os.unlink(target)
    start = time.perf_counter()
    result = command.run(source, target)
    elapsed = time.perf_counter() - start
    return elapsed if result.returncode == 0 else None


def number(value, digits=0):
    if value is None:
        return "n/a"
    return f"{value:,.{digits}f}"


def main():
    parser = argparse.ArgumentParser(prog="bench/run", description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=7, help="rounds of the 64 MiB timing")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    options = parser.parse_args()

    if not build():
        say("the build failed: nothing measured")
        return 0
    tarvik = os.path.join(BUILD, "Tarvik")
    portable = os.path.join(BUILD_PORTABLE, "Tarvik")
    floor = os.path.join(BUILD, "bench", "tarvik_floor")
    encode, decode = commands(tarvik, portable, floor)
    has_valgrind = shutil.which("valgrind") is not None

    folder = tempfile.mkdtemp(prefix="tarvik-bench-")
    try:
        say(f"images and encoded files in {folder}")
        inputs = make_inputs(folder, encode)
        out = os.path.join(folder, "out")
        rows = []

        # Instructions at the two small sizes.
        say("counting instructions")
        counts = {}
        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                for size_name in ("32 KiB", "512 KiB"):
                    source = (inputs[size_name]["image"] if direction == "-p"
                              else decode_input(inputs, size_name, key))
                    value = None
                    if has_valgrind and command.available() and source:
                        value = instructions(command, source, out)
                    counts[direction, key, size_name] = value

        decoders = [(key, command) for key, command in decode if key in ("tarvik", "portable")]
        for key, command in decoders:
            for twin in TWINS:
                for size_name in ("32 KiB", "512 KiB"):
                    source = inputs[size_name].get(("twin", twin))
                    value = None
                    if has_valgrind and command.available() and source:
                        value = instructions(command, source, out)
                    counts["twin", key, twin, size_name] = value

        # Wall time at 64 MiB: every command once per round.
        say(f"timing {options.rounds} rounds at 64 MiB")
        big = "64 MiB"
        image_size = SIZES[big]
        hex_size = os.path.getsize(inputs[big]["tarvik"])
        plan = []
        for direction, table in (("-p", encode), ("-h", decode)):
            output_size = hex_size if direction == "-p" else image_size
            for key, command in table:
                source = (inputs[big]["image"] if direction == "-p"
                          else decode_input(inputs, big, key))
                if key == "floor":
                    for block in FLOOR_BLOCKS:
                        plan.append((direction, ("floor", block),
                                     Command("floor", [floor, "{in}", "{out}", str(output_size),
                                                       str(block)], floor), source))
                elif command.available() and source:
                    plan.append((direction, key, command, source))
        for key, command in decoders:
            for twin in TWINS:
                source = inputs[big].get(("twin", twin))
                if command.available() and source:
                    plan.append(("-h", ("twin", key, twin), command, source))
        times = {(direction, key): [] for direction, key, _, _ in plan}
        for round_number in range(options.rounds):
            # A different order each round, so that no tool always follows the same one.
            order = plan[round_number % len(plan):] + plan[:round_number % len(plan)]
            for direction, key, command, source in order:
                times[direction, key].append(timed(command, source, out))
            say(f"  round {round_number + 1} of {options.rounds}")

        def median_time(direction, key):
            values = [t for t in times.get((direction, key), []) if t is not None]
            return statistics.median(values) if values else None

        def median_ratio(direction, key, other):
            pairs = zip(times.get((direction, key), []), times.get((direction, other), []))
            ratios = [a / b for a, b in pairs if a and b]
            return statistics.median(ratios) if ratios else None

        # The floor is the fastest of the block sizes.
        floor_block = {}
        for direction in ("-p", "-h"):
            timed_blocks = [block for block in FLOOR_BLOCKS
                            if median_time(direction, ("floor", block)) is not None]
            if timed_blocks:
                floor_block[direction] = min(
                    timed_blocks, key=lambda block: median_time(direction, ("floor", block)))
                times[direction, "floor"] = times[direction, ("floor", floor_block[direction])]

        # Peak memory of both directions at 32 KiB and 64 MiB.
        say("peak memory")
        peaks = {}
        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                for size_name in ("32 KiB", "64 MiB"):
                    source = (inputs[size_name]["image"] if direction == "-p"
                              else decode_input(inputs, size_name, key))
                    value = None
                    if os.path.exists("/usr/bin/time") and command.available() and source:
                        value = peak_kib(command, source, out)
                    peaks[direction, key, size_name] = value

        # The Pi-class cache estimate: both builds and cat, each direction on three inputs.
        say("estimating the cost with a Raspberry Pi 2's caches")
        program, program_name = program_image(folder)
        pi_inputs = {"32 KiB": inputs["32 KiB"], "512 KiB": inputs["512 KiB"], "program": {}}
        if program:
            pi_inputs["program"]["image"] = program
            program_hex = os.path.join(folder, "program-512k.tarvik")
            if dict(encode)["tarvik"].run(program, program_hex).returncode == 0:
                pi_inputs["program"]["tarvik"] = program_hex
        estimates = {}
        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                if key not in ("floor", "tarvik", "portable"):
                    continue
                for input_name, files in pi_inputs.items():
                    source = files.get("image" if direction == "-p" else "tarvik")
                    value = None
                    if has_valgrind and command.available() and source:
                        value = cache_estimate(command, source, out, folder)
                    estimates[direction, key, input_name] = value

        # The tables.
        header = ("| command | instr 32 KiB | x cat | instr 512 KiB | x cat "
                  "| 64 MiB median s | x floor | x Tarvik | peak KiB 32 KiB | peak KiB 64 MiB |")
        print(f"Tarvik benchmark, {time.strftime('%Y-%m-%d', time.gmtime())}, "
              f"{os.cpu_count()} cores, command: bench/run --rounds {options.rounds}")
        print()
        print(header)
        print("|" + "---|" * (header.count("|") - 1))
        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                row = [command.name]
                for size_name in ("32 KiB", "512 KiB"):
                    value = counts[direction, key, size_name]
                    base = counts[direction, "floor", size_name]
                    row += [number(value), number(value / base, 2) if value and base else "n/a"]
                if key == "floor":
                    row += [number(median_time(direction, key), 3), "1.00", "n/a"]
                    block = floor_block.get(direction)
                    row[0] = (f"floor: {command.name} / read + write in "
                              f"{block >> 10 if block else 'n/a'} KiB blocks")
                else:
                    row += [number(median_time(direction, key), 3),
                            number(median_ratio(direction, key, "floor"), 2),
                            number(median_ratio(direction, key, "tarvik"), 2)]
                for size_name in ("32 KiB", "64 MiB"):
                    row.append(number(peaks[direction, key, size_name]))
                print("| " + " | ".join(row) + " |")
        print()
        print("instr: valgrind --tool=callgrind under env -i PATH=/usr/bin:/bin LC_ALL=C; x cat: "
              "against cat of the same input (the image for -p, Tarvik's hex file for -h).")
        print("64 MiB: wall time, median of the rounds; x floor and x Tarvik: medians of the "
              "ratios within each round (x Tarvik above 1: Tarvik is that many times faster).")
        print("floor: reads the input once and writes an output of Tarvik's output size with "
              "plain read and write calls (bench/floor.cpp), in the block size whose median was "
              "the lowest of these (64 MiB median s, -p and -h):")
        for block in FLOOR_BLOCKS:
            print(f"  {block >> 10} KiB: " + ", ".join(
                number(median_time(direction, ("floor", block)), 3) for direction in ("-p", "-h")))
        print("Each decoder reads its own encoder's file.")
        print()
        print("Twins of Tarvik's hex file, each written alike, decoded by both builds: x layout "
              "against the same build on the unchanged twin (in the same round at 64 MiB), "
              "x floor against the -h floor.")
        print()
        header = ("| decoder, hex file | instr 32 KiB | x layout | instr 512 KiB | x layout "
                  "| 64 MiB median s | x layout | x floor |")
        print(header)
        print("|" + "---|" * (header.count("|") - 1))
        for key, command in decoders:
            layout = ("twin", key, AS_WRITTEN)
            for twin in TWINS:
                row = [f"{command.name}, {twin}"]
                for size_name in ("32 KiB", "512 KiB"):
                    base = counts["twin", key, AS_WRITTEN, size_name]
                    value = counts["twin", key, twin, size_name]
                    row += [number(value), number(value / base, 2) if value and base else "n/a"]
                row += [number(median_time("-h", ("twin", key, twin)), 3),
                        number(median_ratio("-h", ("twin", key, twin), layout), 2),
                        number(median_ratio("-h", ("twin", key, twin), "floor"), 2)]
                print("| " + " | ".join(row) + " |")
        print()
        print("Pi-class cache estimate: instructions + 10 x first-level misses + 100 x last-level "
              "misses, valgrind --tool=cachegrind " + " ".join(PI_CACHES) + ".")
        print()
        header = ("| command | est 32 KiB | x cat | est 512 KiB | x Tarvik | L1 misses 512 KiB "
                  f"| est 512 KiB of {program_name or 'a program'} | x Tarvik |")
        print(header)
        print("|" + "---|" * (header.count("|") - 1))

        def estimate(direction, key, input_name, part="estimate"):
            value = estimates.get((direction, key, input_name))
            return value[part] if value else None

        def ratio(value, base):
            return number(value / base, 2) if value and base else "n/a"

        for direction, table in (("-p", encode), ("-h", decode)):
            for key, command in table:
                if key not in ("floor", "tarvik", "portable"):
                    continue
                small = estimate(direction, key, "32 KiB")
                large = estimate(direction, key, "512 KiB")
                real = estimate(direction, key, "program")
                row = [command.name, number(small),
                       ratio(small, estimate(direction, "floor", "32 KiB")), number(large),
                       ratio(large, estimate(direction, "tarvik", "512 KiB")),
                       number(estimate(direction, key, "512 KiB", "first_level")), number(real),
                       ratio(real, estimate(direction, "tarvik", "program"))]
                print("| " + " | ".join(row) + " |")
        print()
        print("est: the estimate; L1 misses: I1mr + D1mr + D1mw. x cat: against cat of the same "
              "input; x Tarvik: against Tarvik's SIMD build on the same input. The program's "
              "image is its first 512 KiB.")
    finally:
        if options.keep:
            say(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # figures only: a failure here must never fail a build
        say(f"bench/run stopped: {error}")
        sys.exit(0)
